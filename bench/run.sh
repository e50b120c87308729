#!/bin/sh
# kelvor benchmark: each run against the FFTs it needs, peak memory,
# instruction counts, the baseline-CPU check, the Python module's calls
# against the program and the target table.
# Usage: sh bench/run.sh [BUILD_DIR]   (default: build)
#
# Environment overrides:
#   BENCH_REPS        timed runs of each small case (default 5)
#   BENCH_REPS_LARGE  timed runs of each P 65536 case (default 3)
#   BENCH_FLOOR_REPS  repetitions inside fft_floor (default 20; 5 for P 65536)
#   BENCH_BATCH       files in the batch case (default 100)
#   BENCH_NO_CALLGRIND=1  skip the instruction counts
#   BENCH_NO_QEMU=1       skip the baseline-CPU run
#   BENCH_NO_WHOLE=1      skip the long records of --WHOLE
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build="$root/$build" ;; esac
kelvor="$build/kelvor"
floor="$build/bench/fft_floor"
reps_small=${BENCH_REPS:-5}
reps_large=${BENCH_REPS_LARGE:-3}
floor_reps_small=${BENCH_FLOOR_REPS:-20}
floor_reps_large=${BENCH_FLOOR_REPS:-5}
nbatch=${BENCH_BATCH:-100}
out="$root/bench/results.md"
work="$build/bench-scratch"

for b in "$kelvor" "$floor"; do
    [ -x "$b" ] || { echo "bench: $b not found; build first (make bench)" >&2; exit 1; }
done

# Tools: valgrind for the instruction counts.
have_cg=1
if [ "${BENCH_NO_CALLGRIND:-0}" = 1 ]; then
    have_cg=0
elif ! command -v valgrind >/dev/null 2>&1; then
    echo "bench: installing valgrind" >&2
    apt-get install -y valgrind >/dev/null 2>&1 || have_cg=0
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"

fmt() { awk -v x="$1" -v f="$2" 'BEGIN { printf f, x }'; }

# measure REPS CMD... -> "WALL CPU PEAK_MB": minimum wall and CPU seconds of
# REPS runs and their largest peak RSS. The program's own output goes to
# files, as a batch script would keep it.
measure() {
    n=$1
    shift
    python3 "$root/bench/timeit.py" "$n" run.out run.err -- "$@" ||
        { echo "bench: failed: $*" >&2; tail -5 run.err >&2; exit 1; }
}

# floor_of P F TRANSFORMS -> "WALL CPU": minimum seconds of that many transforms' FFTs
floor_of() {
    if [ "$1" -ge 65536 ]; then fr=$floor_reps_large; else fr=$floor_reps_small; fi
    "$floor" "$1" "$2" "$fr" --transforms "$3" | awk '{ print $1, $3 }'
}

# callgrind_ir CMD... -> total Ir
callgrind_ir() {
    rm -f cg.out
    valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.err || true
    [ -s cg.out ] && awk '/^(summary|totals):/ { print $2; exit }' cg.out || true
}

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/^model name[[:space:]]*:[[:space:]]*//')
date_now=$(date '+%Y-%m-%d %H:%M:%S %Z')
fftw_ver=$(pkg-config --modversion fftw3f 2>/dev/null || echo unknown)
rev=$(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo none)
if [ -n "$(cd "$root" && git status --porcelain -- src 2>/dev/null)" ]; then rev="$rev (src modified)"; fi

python3 "$root/bench/gen_series.py" 1024 p1024.dat
python3 "$root/bench/gen_series.py" 8192 p8192.dat
python3 "$root/bench/gen_series.py" 65536 p65536.dat

# Does this build know --LOGINT? An unknown word switch is reported on stderr.
"$kelvor" -P1024 -F16 -V0.3 -S --LOGINT p1024.dat >/dev/null 2>logint.err || true
if grep -q "LOGINT not found" logint.err; then have_logint=0; else have_logint=1; fi

rows=""
# row NAME "KELVOR_WALL KELVOR_CPU PEAK" "FLOOR_WALL FLOOR_CPU" FFT_LABEL DIVISOR
# -> one table line (per file when DIVISOR > 1); sets last_ratio (CPU) and last_mb
row() {
    set -- "$1" $2 $3 "$4" "$5"
    last_ratio=$(awk -v a="$3" -v b="$6" -v n="$8" 'BEGIN { printf "%.2f", a / n / b }')
    wall_ratio=$(awk -v a="$2" -v b="$5" -v n="$8" 'BEGIN { printf "%.2f", a / n / b }')
    last_mb=$4
    rows="$rows| $1 | $(awk -v s="$2" -v n="$8" 'BEGIN { printf "%.2f", s * 1000 / n }') ms | $(awk -v s="$3" -v n="$8" 'BEGIN { printf "%.2f", s * 1000 / n }') ms | $(awk -v s="$6" 'BEGIN { printf "%.2f", s * 1000 }') ms ($7) | $last_ratio | $wall_ratio | $4 |
"
}

# One case: NAME P F TRANSFORMS FFT_LABEL REPS kelvor arguments...
run_case() {
    name=$1 P=$2 F=$3 T=$4 label=$5 reps=$6
    shift 6
    echo "bench: $name (floor, kelvor min of $reps)" >&2
    fl=$(floor_of "$P" "$F" "$T")
    k=$(measure "$reps" "$kelvor" "$@")
    row "$name" "$k" "$fl" "$label" 1
}

run_case "P 65536, F 384, plain" 65536 384 1 "F+1" "$reps_large" -P65536 -F384 -V0.3 -S p65536.dat
r_large=$last_ratio
run_case "P 65536, F 384, \`-H -L\`" 65536 384 3 "3(F+1)" "$reps_large" -P65536 -F384 -V0.3 -S -H -L p65536.dat
r_hl=$last_ratio
mb_hl=$last_mb
if [ "$have_logint" = 1 ]; then
    run_case "P 65536, F 384, \`--LOGINT\`" 65536 384 1 "F+1" "$reps_large" -P65536 -F384 -V0.3 -S --LOGINT p65536.dat
else
    echo "bench: --LOGINT not in this build; its row is skipped" >&2
fi
run_case "P 8192, F 256, plain" 8192 256 1 "F+1" "$reps_small" -P8192 -F256 -V0.3 -S p8192.dat

# The batch: nbatch copies of the P 1024 series in one invocation, per file.
echo "bench: $nbatch files of P 1024 in one invocation" >&2
i=1
files=""
while [ "$i" -le "$nbatch" ]; do
    f=$(printf 'b%03d.dat' "$i")
    cp p1024.dat "$f"
    files="$files $f"
    i=$((i + 1))
done
fl1024=$(floor_of 1024 256 1)
# shellcheck disable=SC2086
k=$(measure "$reps_small" "$kelvor" -P1024 -F256 -V0.3 -S $files)
row "$nbatch files of P 1024, F 256, one invocation, per file" "$k" "$fl1024" "F+1" "$nbatch"
r_batch=$last_ratio
rm -f b[0-9][0-9][0-9].*

echo "bench: one file of P 1024, whole process" >&2
k=$(measure "$reps_small" "$kelvor" -P1024 -F256 -V0.3 -S p1024.dat)
row "one file of P 1024, F 256, whole process" "$k" "$fl1024" "F+1" 1

# Threads: --THREADS=1 against 2 (wall and CPU) at P 65536 and 8192, the
# batch of P 1024 files, and the peak memory of -H -L with two threads.
echo "bench: --THREADS=1 and 2" >&2
thread_rows=""
# thread_case NAME REPS kelvor arguments... -> a row; sets t_ratio (wall 2 / wall 1)
thread_case() {
    name=$1 reps=$2
    shift 2
    t1=$(measure "$reps" "$kelvor" --THREADS=1 "$@")
    t2=$(measure "$reps" "$kelvor" --THREADS=2 "$@")
    set -- $t1 $t2
    t_ratio=$(awk -v a="$4" -v b="$1" 'BEGIN { printf "%.2f", a / b }')
    thread_rows="$thread_rows| $name | $(fmt "$1" %.3f) s | $(fmt "$2" %.3f) s | $(fmt "$4" %.3f) s | $(fmt "$5" %.3f) s | $t_ratio | $6 |
"
}
thread_case "P 65536, F 384, plain" "$reps_large" -P65536 -F384 -V0.3 -S p65536.dat
t_large=$t_ratio
thread_case "P 8192, F 256, plain" "$reps_small" -P8192 -F256 -V0.3 -S p8192.dat
t_8192=$t_ratio
i=1
files=""
while [ "$i" -le "$nbatch" ]; do
    f=$(printf 'b%03d.dat' "$i")
    cp p1024.dat "$f"
    files="$files $f"
    i=$((i + 1))
done
# shellcheck disable=SC2086
thread_case "$nbatch files of P 1024, F 256, one invocation" "$reps_small" -P1024 -F256 -V0.3 -S $files
t_batch=$t_ratio
rm -f b[0-9][0-9][0-9].*
set -- $(measure 1 "$kelvor" --THREADS=2 -P65536 -F384 -V0.3 -S -H -L p65536.dat)
mb_hl2=$3

# Start-up: one file as its own process against a file of a batch (CPU).
echo "bench: one file against a file of a batch" >&2
set -- $(measure "$reps_small" "$kelvor" -P1024 -F256 -V0.3 -S p1024.dat)
one_cpu=$2
for i in 01 02 03 04 05 06 07 08 09 10 11; do cp p1024.dat "s$i.dat"; done
set -- $(measure "$reps_small" "$kelvor" -P1024 -F256 -V0.3 -S s01.dat)
s1_cpu=$2
set -- $(measure "$reps_small" "$kelvor" -P1024 -F256 -V0.3 -S s01.dat s02.dat s03.dat s04.dat s05.dat s06.dat s07.dat s08.dat s09.dat s10.dat s11.dat)
s11_cpu=$2
file_cpu=$(awk -v a="$s11_cpu" -v b="$s1_cpu" 'BEGIN { printf "%.6f", (a - b) / 10 }')
startup_ratio=$(awk -v a="$one_cpu" -v b="$file_cpu" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "" }')

# Instructions: repeatable to a fraction of a per cent, unlike wall time.
# Per file of a batch: (Ir of 11 files - Ir of 1 file) / 10, against the
# floor's (Ir of 11 repetitions - Ir of 1) / 10.
ir_one=""; ir_floor1=""; ir_file=""; ir_floor_file=""
if [ "$have_cg" = 1 ]; then
    echo "bench: callgrind, P 1024, F 256" >&2
    for i in 01 02 03 04 05 06 07 08 09 10 11; do cp p1024.dat "c$i.dat"; done
    ir_one=$(callgrind_ir "$kelvor" -P1024 -F256 -V0.3 -S c01.dat)
    ir_11=$(callgrind_ir "$kelvor" -P1024 -F256 -V0.3 -S c01.dat c02.dat c03.dat c04.dat c05.dat c06.dat c07.dat c08.dat c09.dat c10.dat c11.dat)
    ir_floor1=$(callgrind_ir "$floor" 1024 256 1 --transforms 1)
    ir_floor11=$(callgrind_ir "$floor" 1024 256 11 --transforms 1)
    if [ -n "$ir_one" ] && [ -n "$ir_11" ] && [ -n "$ir_floor1" ] && [ -n "$ir_floor11" ]; then
        ir_file=$(awk -v a="$ir_11" -v b="$ir_one" 'BEGIN { printf "%.0f", (a - b) / 10 }')
        ir_floor_file=$(awk -v a="$ir_floor11" -v b="$ir_floor1" 'BEGIN { printf "%.0f", (a - b) / 10 }')
    else
        echo "bench: callgrind failed; instruction counts skipped" >&2
        have_cg=0
    fi
fi

# Baseline x86-64: the default build under an emulated CPU without AVX must
# write the same result bytes as natively.
qemu_result="not measured (qemu-x86_64 not installed)"
if [ "${BENCH_NO_QEMU:-0}" = 1 ]; then
    qemu_result="not measured (BENCH_NO_QEMU=1)"
elif command -v qemu-x86_64 >/dev/null 2>&1; then
    echo "bench: baseline CPU (qemu64)" >&2
    qemu_result="same bytes"
    # A power of two and a window that is not one (transform length 2000).
    for p in 1024 1000; do
        rm -rf native emulated
        mkdir -p native emulated
        cp p1024.dat native/d.dat
        cp p1024.dat emulated/d.dat
        (cd native && "$kelvor" -P$p -F64 -V0.3 -S -H -L d.dat >/dev/null 2>&1) || true
        if ! { (cd emulated && qemu-x86_64 -cpu qemu64 "$kelvor" -P$p -F64 -V0.3 -S -H -L d.dat >/dev/null 2>&1) &&
            [ -s native/d.sis ] && cmp -s native/d.sis emulated/d.sis && cmp -s native/d.siw emulated/d.siw &&
            cmp -s native/d.kts emulated/d.kts && cmp -s native/d.ktw emulated/d.ktw; }; then
            qemu_result="differs or fails"
        fi
    done
fi

# Long records: --WHOLE at P 8192, F 256 (BENCH_NO_WHOLE=1 skips them).
whole_rows=""
if [ "${BENCH_NO_WHOLE:-0}" != 1 ]; then
    echo "bench: --WHOLE, 10^6 and 10^7 samples" >&2
    whole_rows=$(/usr/bin/python3 "$root/bench/whole.py" "$kelvor" "$work" 1000000 10000000)
fi
# The Python module's calls against the program on the same series.
echo "bench: the Python module against the program, P 1024 and P 65536" >&2
/usr/bin/python3 "$root/bench/python_overhead.py" "$build" "$reps_small" p1024.dat p65536.dat >python.md ||
    echo "Not measured: python_overhead.py failed." >python.md

verdict() { awk -v x="$1" -v lim="$2" 'BEGIN { if (x != "" && x + 0 <= lim + 0) print "PASS"; else print "FAIL" }'; }
if [ "$qemu_result" = "same bytes" ]; then t_qemu=PASS; elif [ "$qemu_result" = "differs or fails" ]; then t_qemu=FAIL; else t_qemu="–"; fi

{
    echo "# kelvor benchmark"
    echo
    echo "- date: $date_now"
    echo "- CPU: $cpu ($(nproc) cores)"
    echo "- FFTW (single): $fftw_ver; kelvor revision: $rev"
    echo "- kelvor: \`kelvor -P<P> -F<F> -V0.3 -S [switches] <files>\`, output to files, minimum wall and CPU (user + system) time of $reps_small runs ($reps_large for P 65536), peak RSS"
    echo "- FFTs it needs: \`fft_floor P F --transforms T\`, the T·(F+1) FFTs of length 2P with the program's plans, minimum of $floor_reps_small repetitions ($floor_reps_large for P 65536); T = 1 without kurtosis files (the re-transforms are skipped), T = 3 with \`-H -L\`"
    echo "- ratio: kelvor's CPU time over the FFTs' CPU time (what each costs itself on a shared machine); the wall-time ratio beside it"
    echo
    echo "## Runs"
    echo
    echo "| run | kelvor wall | kelvor CPU | FFTs it needs (CPU) | ratio (CPU) | ratio (wall) | peak RSS (MB) |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    printf '%s' "$rows"
    if [ "$have_logint" = 0 ]; then
        echo
        echo "\`--LOGINT\` is not in this build: its row is left out."
    fi
    echo
    echo "## Long records (\`--WHOLE\`), P 8192, F 256"
    echo
    if [ -n "$whole_rows" ]; then
        echo "\`kelvor -P8192 -F256 -V0.3 -S --WHOLE\`, one run each; throughput = samples / CPU seconds (one core);"
        echo "the bound: 8 MiB + 8FP + 4FN + 64N bytes (N the tile's transform length)."
        echo
        echo "| samples | wall | CPU | samples/s per core | peak RSS (MB) | bound (MB) |"
        echo "|---:|---:|---:|---:|---:|---:|"
        echo "$whole_rows"
    else
        echo "Not measured (BENCH_NO_WHOLE=1)."
    fi
    echo
    echo "## Threads (\`--THREADS=\`)"
    echo
    echo "Minimum of the runs; wall ratio = wall time with 2 threads over wall time with 1. One data file is"
    echo "worked on by one thread (the switch overlaps the files of a batch); the FFTs each run needs are in the table above."
    echo
    echo "| run | wall, 1 thread | CPU, 1 thread | wall, 2 threads | CPU, 2 threads | wall ratio | peak RSS, 2 threads (MB) |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    printf '%s' "$thread_rows"
    echo
    echo "One file of P 1024, F 256 as its own process: $(fmt "$one_cpu" %.4f) s CPU; a file of a batch"
    echo "(11 files less 1, per file): $(fmt "$file_cpu" %.4f) s CPU; ratio $startup_ratio."
    echo
    echo "## Instructions (callgrind, total Ir), P 1024, F 256"
    echo
    if [ "$have_cg" = 1 ]; then
        echo "| case | kelvor Ir | FFTs it needs, Ir | ratio |"
        echo "|---|---:|---:|---:|"
        echo "| one file, whole process | $ir_one | $ir_floor1 | $(awk -v a="$ir_one" -v b="$ir_floor1" 'BEGIN { printf "%.2f", a / b }') |"
        echo "| per file of a batch (11 files less 1) | $ir_file | $ir_floor_file | $(awk -v a="$ir_file" -v b="$ir_floor_file" 'BEGIN { printf "%.2f", a / b }') |"
    else
        echo "Not measured."
    fi
    echo
    cat python.md
    echo "## Targets"
    echo
    echo "| target | measured | result |"
    echo "|---|---:|:---:|"
    echo "| P 65536, F 384 plain: ≤ 2.5 × its F+1 FFTs | $r_large × | $(verdict "$r_large" 2.5) |"
    echo "| P 65536, F 384 \`-H -L\`: ≤ 2.5 × its 3(F+1) FFTs | $r_hl × | $(verdict "$r_hl" 2.5) |"
    echo "| P 65536, F 384 \`-H -L\`: peak RSS ≤ 300 MB | $mb_hl MB | $(verdict "$mb_hl" 300) |"
    echo "| a batch of $nbatch files of P 1024 in one invocation: ≤ 4 × the per-file floor | $r_batch × | $(verdict "$r_batch" 4) |"
    echo "| P 65536, F 384 plain, \`--THREADS=2\`: wall ≤ 0.62 × one thread | $t_large × | $(verdict "$t_large" 0.62) |"
    echo "| P 8192, F 256 plain, \`--THREADS=2\`: wall ≤ 0.7 × one thread | $t_8192 × | $(verdict "$t_8192" 0.7) |"
    echo "| $nbatch files of P 1024, \`--THREADS=2\`: wall ≤ 0.65 × one thread | $t_batch × | $(verdict "$t_batch" 0.65) |"
    echo "| one file of P 1024 as its own process: CPU ≤ 1.5 × a file of a batch | $startup_ratio × | $(verdict "$startup_ratio" 1.5) |"
    echo "| P 65536, F 384 \`-H -L\`, \`--THREADS=2\`: peak RSS ≤ 280 MB | $mb_hl2 MB | $(verdict "$mb_hl2" 280) |"
    echo "| the default build under \`qemu-x86_64 -cpu qemu64\` writes the native result bytes | $qemu_result | $t_qemu |"
    echo
    echo "MB = 10^6 bytes. Ratios are of minima, taken on a shared machine: compare them rather"
    echo "than the milliseconds."
} > "$out"

cat "$out"
echo
echo "bench: written to $out" >&2
cd "$root"
rm -rf "$work"
