#!/bin/sh
# kelvor benchmark: whole run against its FFT floor, peak memory, and
# instruction counts. Usage: sh bench/run.sh [BUILD_DIR]   (default: build)
#
# Environment overrides:
#   BENCH_REPS        timed kelvor runs per small size (default 5)
#   BENCH_REPS_LARGE  timed kelvor runs for P 65536 (default 3)
#   BENCH_FLOOR_REPS  repetitions inside fft_floor (default 20; 5 for P 65536)
#   BENCH_NO_CALLGRIND=1  skip the instruction counts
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
out="$root/bench/results.md"
work="$build/bench-scratch"

for b in "$kelvor" "$floor"; do
    [ -x "$b" ] || { echo "bench: $b not found; build first (make bench)" >&2; exit 1; }
done

# Tools: GNU time for the peak RSS, valgrind for the instruction counts.
if [ ! -x /usr/bin/time ]; then
    echo "bench: installing GNU time" >&2
    apt-get install -y time >/dev/null
fi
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

now_ns() { date +%s%N; }

EXTRA=""
# min_wall_kelvor P F REPS -> minimum wall seconds of REPS runs
min_wall_kelvor() {
    best=""
    i=0
    while [ "$i" -lt "$3" ]; do
        t0=$(now_ns)
        "$kelvor" -P"$1" -F"$2" -V0.3 -S -#3 $EXTRA data.dat >/dev/null 2>run.err || {
            echo "bench: kelvor failed (P=$1 F=$2):" >&2; cat run.err >&2; exit 1; }
        t1=$(now_ns)
        s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        best=$(awk -v x="$s" -v y="$best" 'BEGIN { if (y == "" || x < y) print x; else print y }')
        i=$((i + 1))
    done
    echo "$best"
}

# peak_rss_kb P F -> Maximum resident set size (kbytes) of one run
peak_rss_kb() {
    /usr/bin/time -v -o rss.txt "$kelvor" -P"$1" -F"$2" -V0.3 -S -#3 $EXTRA data.dat >/dev/null 2>&1
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' rss.txt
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

rows=""
large_ratio=""; large_rss_mb=""
for size in "1024 256" "8192 256" "65536 384"; do
    set -- $size
    P=$1; F=$2
    if [ "$P" -ge 65536 ]; then r=$reps_large; fr=$floor_reps_large; else r=$reps_small; fr=$floor_reps_small; fi
    echo "bench: P=$P F=$F: data, floor (min of $fr), kelvor (min of $r), peak RSS" >&2
    python3 "$root/bench/gen_series.py" "$P" data.dat
    fl=$("$floor" "$P" "$F" "$fr" | awk '{ print $1 }')
    wall=$(min_wall_kelvor "$P" "$F" "$r")
    kb=$(peak_rss_kb "$P" "$F")
    ratio=$(awk -v a="$wall" -v b="$fl" 'BEGIN { printf "%.1f", a / b }')
    mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
    nfft=$((3 * (1 + F)))
    rows="$rows| $P | $F | $nfft × $((2 * P)) | $(awk -v x="$fl" 'BEGIN{printf "%.4f", x}') | $wall | $ratio × | $mb |
"
    if [ "$P" -eq 65536 ]; then large_ratio=$ratio; large_rss_mb=$mb; fi
done

# For the record: the same largest run writing kurtosis files, so that both
# re-transforms are computed as well (no target; the run above skips them
# because nothing reads their result).
echo "bench: P=65536 F=384 with -H -L" >&2
EXTRA="-H -L"
hl_wall=$(min_wall_kelvor 65536 384 "$reps_large")
hl_kb=$(peak_rss_kb 65536 384)
EXTRA=""
hl_ratio=$(awk -v a="$hl_wall" -v b="$fl" 'BEGIN { printf "%.1f", a / b }')
hl_mb=$(awk -v k="$hl_kb" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')

ir_k=""; ir_f=""; ir_ratio=""
if [ "$have_cg" = 1 ]; then
    echo "bench: callgrind, P=1024 F=256 (kelvor, then floor)" >&2
    python3 "$root/bench/gen_series.py" 1024 data.dat
    ir_k=$(callgrind_ir "$kelvor" -P1024 -F256 -V0.3 -S -#3 data.dat)
    ir_f=$(callgrind_ir "$floor" 1024 256 1)
    if [ -n "$ir_k" ] && [ -n "$ir_f" ]; then
        ir_ratio=$(awk -v a="$ir_k" -v b="$ir_f" 'BEGIN { printf "%.2f", a / b }')
    else
        echo "bench: callgrind failed; instruction counts skipped" >&2
        have_cg=0
    fi
fi

verdict() { awk -v x="$1" -v lim="$2" 'BEGIN { if (x != "" && x + 0 <= lim + 0) print "PASS"; else print "FAIL" }'; }
t1=$(verdict "$large_ratio" 2)
t3=$(verdict "$large_rss_mb" 700)
if [ "$have_cg" = 1 ]; then t2=$(verdict "$ir_ratio" 3); ir_shown="$ir_ratio ×"; else t2="not measured"; ir_shown="–"; fi

{
    echo "# kelvor benchmark"
    echo
    echo "- date: $date_now"
    echo "- CPU: $cpu ($(nproc) cores)"
    echo "- FFTW (single): $fftw_ver; kelvor revision: $rev"
    echo "- kelvor runs: \`kelvor -P<P> -F<F> -V0.3 -S -#3 data.dat\`, min of $reps_small runs ($reps_large for P 65536)"
    echo "- floor: \`fft_floor P F\`, the 3·(1+F) FFTs of length 2P of one file, min of $floor_reps_small repetitions ($floor_reps_large for P 65536)"
    echo
    echo "## Wall time and peak memory"
    echo
    echo "| P | F | FFTs | floor (s) | kelvor (s) | run / floor | peak RSS (MB) |"
    echo "|---:|---:|---:|---:|---:|---:|---:|"
    printf '%s' "$rows"
    echo
    echo "With kurtosis files (\`-H -L\`), every re-transform computed: P 65536, F 384:"
    echo "$hl_wall s, $hl_ratio × floor, peak RSS $hl_mb MB (for the record; no target)."
    echo
    echo "## Instructions (callgrind, total Ir), P 1024, F 256"
    echo
    echo "| kelvor Ir | floor Ir | kelvor / floor |"
    echo "|---:|---:|---:|"
    if [ "$have_cg" = 1 ]; then echo "| $ir_k | $ir_f | $ir_ratio |"; else echo "| – | – | – |"; fi
    echo
    echo "## Targets"
    echo
    echo "| target | measured | result |"
    echo "|---|---:|:---:|"
    echo "| P 65536 / F 384: whole run ≤ 2 × floor | $large_ratio × | $t1 |"
    echo "| P 1024 / F 256: instructions ≤ 3 × floor instructions | $ir_shown | $t2 |"
    echo "| P 65536 / F 384: peak RSS ≤ 700 MB | $large_rss_mb MB | $t3 |"
    echo
    echo "MB = 10^6 bytes (GNU time reports kbytes of 1024 bytes)."
} > "$out"

cat "$out"
echo
echo "bench: written to $out" >&2
cd "$root"
rm -rf "$work"
