#!/bin/sh
# The default build on the oldest x86-64: runs kelvor natively and under
# `qemu-x86_64 -cpu qemu64` (no SSE3, AVX or FMA, so the plain kernels run)
# on the same cases and requires byte-identical result files and streams;
# then the whole golden table under the emulator.
#
# usage: baseline_cpu.sh KELVOR QEMU GOLDEN_DIR E2E_RUNNER GOLDEN_TABLE
#
# Windows that are not powers of two are among the cases: there FFTW's
# planner, left alone, picks other algorithms without AVX (see
# src/wavelet/planning.h). 2155 = 5 * 431 brings in Rader's algorithm, whose
# plan runs a transform of its own while it is made ready.
set -eu
kelvor=$(readlink -f "$1")
qemu=$2
golden=$(readlink -f "$3")
runner=$(readlink -f "$4")
table=$(readlink -f "$5")
work=$(mktemp -d /tmp/kelvor_baseline_XXXXXX)
trap 'rm -rf "$work"' EXIT

# Larger input for the long runs of the column blocks.
awk 'BEGIN { srand(5); print 4096; x = 0;
             for (i = 0; i < 4096; i++) { x = 0.9 * x + rand() - 0.5; printf "%.6f\n", x + sin(i / 13.0) } }' \
    >"$work/long.dat"

failed=0
run_case() {
    name=$1
    shift
    for side in native qemu64; do
        d="$work/$name.$side"
        mkdir -p "$d"
        cp "$golden/series.dat" "$work/long.dat" "$d/"
        cp "$golden/mask.dat" "$d/MASK.DAT"  # the switch text is upper-cased
        # -C: the closing notice on both sides; without it the notice follows
        # the second the run ends in, and the two streams could differ by it.
        if [ "$side" = native ]; then
            (cd "$d" && "$kelvor" -C "$@" >stdout.txt 2>stderr.txt) || echo "status $?" >"$d/status.txt"
        else
            (cd "$d" && "$qemu" -cpu qemu64 "$kelvor" -C "$@" >stdout.txt 2>stderr.txt) || echo "status $?" >"$d/status.txt"
        fi
    done
    for f in "$work/$name.native"/*; do
        b=$(basename "$f")
        [ "$b" != logfile ] || continue  # it holds the time of the run
        if ! cmp -s "$f" "$work/$name.qemu64/$b"; then
            echo "FAIL $name: $b differs under qemu64 ($*)"
            cmp "$f" "$work/$name.qemu64/$b" | head -1
            diff "$f" "$work/$name.qemu64/$b" | head -6 | cut -c1-200
            failed=1
        fi
    done
    [ -z "$(ls "$work/$name.native"/status.txt 2>/dev/null)" ] || { echo "FAIL $name: native run failed"; failed=1; }
    [ -z "$(ls "$work/$name.qemu64"/status.txt 2>/dev/null)" ] || { echo "FAIL $name: qemu64 run failed"; cat "$work/$name.qemu64/stderr.txt"; failed=1; }
}

run_case plain -P64 -F8 -V0.3 -Q -B -S series.dat
run_case kurtosis -P128 -F16 -V0.3 -H -L -U -S series.dat
run_case bandstop_fill -P128 -F16 -V0.4 -W0.1 -J -N -S series.dat
run_case bandpass_2d -P128 -F16 -V0.4 -W0.15 -A -S series.dat
run_case xlist -P128 -F16 -V0.4 -W0.1 -N -X1-3 -U -S series.dat
run_case phase -P128 -F16 --MASKFN=mask.dat --ANGLE=30 -T -H -L -S series.dat
run_case dyadic -P128 -V0.3 -Y -B -Q -H -L -U -S series.dat
run_case sdev -P128 -F16 -V0.3 -Z2 -D -H -S series.dat
run_case long -P2048 -F64 -V0.3 -H -L -U -B -S long.dat
run_case long_fill -P1024 -F48 -V0.3 -W0.05 -N -A -S long.dat
run_case odd_window -P1100 -F24 -V0.3 -W0.1 -H -L -R2 -S long.dat
run_case rader -P2155 -F12 -V0.3 -H -L -S long.dat
run_case mirror_120 -P120 -F16 -V0.3 -K8 --MEAN --MIRROR -S series.dat

# The golden table, every case, with the emulated CPU in the program's place.
printf '#!/bin/sh\nexec "%s" -cpu qemu64 "%s" "$@"\n' "$qemu" "$kelvor" >"$work/kelvor-qemu64"
chmod +x "$work/kelvor-qemu64"
"$runner" "$work/kelvor-qemu64" "$table" >"$work/golden.log" 2>&1 ||
    { grep -E "FAILED|Failure|differ" "$work/golden.log" | head -20; echo "FAIL golden table under qemu64"; failed=1; }

[ "$failed" = 0 ] && echo "baseline CPU: every result byte-identical"
exit "$failed"
