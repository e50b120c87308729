#!/bin/sh
# Batches with --THREADS=n against the same batch on one thread: stdout,
# stderr, the exit status, the logfile (less its stamp line) and every file of
# the folder byte for byte, for switch sets that use every kind of output, a
# batch that fails in its middle (a bad row, an existing result, a result not
# finite) and a batch that stays on one thread (a result is read as data).
# Usage: threads.sh KELVOR [COUNTS]   (COUNTS default "2 3 8")
set -eu
kelvor=$(realpath "$1")
counts=${2:-"2 3 8"}
tmp=$(mktemp -d /tmp/kelvor_threads_XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$tmp"' EXIT
failures=0

# Nine series of different waves over a deterministic ripple, one with a
# first comment line and one of three columns.
mkdir "$tmp/src"
for i in 1 2 3 4 5 6 7 8 9; do
    awk -v i="$i" 'BEGIN {
        n = 600; if (i == 2) print "! series " i; print n
        for (t = 0; t < n; t++) {
            c = 50 * i; w = 5 + 2 * i
            v = 1.5 * exp(-0.5 * ((t - c) / w) ^ 2) * cos(6.2831853 * (t - c) / (0.8 * w))
            v += 0.3 * sin(t * 0.37 * i) + 0.2 * sin(t * 1.91 + i)
            if (i == 5) printf "%d %d %.6f\n", t, t, v; else printf "%d %.6f\n", t + 1, v
        }
    }' > "$tmp/src/s$i.dat"
done

# run NAME SWITCHES [PREPARE]: the batch s*.dat once without the switch and
# once per count with it, in fresh copies of src (PREPARE runs in each copy).
run() {
    name=$1 switches=$2 prepare=${3:-true}
    for n in 1 $counts; do
        d="$tmp/run$n"
        rm -rf "$d"
        cp -r "$tmp/src" "$d"
        (cd "$d" && eval "$prepare")
        extra=""
        [ "$n" = 1 ] || extra="--THREADS=$n"
        # shellcheck disable=SC2086
        (cd "$d" && set +e; "$kelvor" $switches $extra s*.dat > ../out$n 2> ../err$n; echo $? > ../status$n)
        [ -f "$d/logfile" ] && sed -i '/^[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9] [0-9:]* /d' "$d/logfile"
        # The closing line depends on the clock (a notice every 19th second).
        sed -i '/^Copyright (C) the Kelvor developers\.$/,$d' "$tmp/err$n"
        sed -i '$d' "$tmp/err$n"
        if [ "$n" != 1 ]; then
            for what in out err status; do
                cmp "$tmp/${what}1" "$tmp/$what$n" || { echo "FAIL $name, --THREADS=$n: $what differs"; failures=$((failures + 1)); }
            done
            diff -r "$tmp/run1" "$d" > /dev/null || { echo "FAIL $name, --THREADS=$n: files differ"; diff -r "$tmp/run1" "$d" | head -5; failures=$((failures + 1)); }
        fi
    done
    echo "ok $name (status $(cat "$tmp/status1"))"
}

run "plain" "-P512 -F64 -V0.3"
run "every file" "-P512 -F64 -V0.3 -W0.05 -H -L -D -B -Q -U -T -G --SCALOGRAM"
run "A, R, Z, mean, mirror" "-P500 -F48 -V0.2 -A -R2 -Z1 --MEAN --MIRROR2 -G"
run "dyadic, band-stop, N, X" "-P512 -Y -V0.3 -W0.1 -J -N -X2,4 -G"
run "significance" "-P512 -F64 --SIGNIF=0.2 -W0.05 -U -G"
run "mask" "-P256 -F32 -V0.3 --MASKFN=M.DAT --ANGLE=30 -G" "(head -1 s1.dat; tail -n +2 s1.dat | cut -d' ' -f2) > M.DAT"
run "quiet 1, skip" "-P256 -F40 -V0.3 -#1 -K30 -G"
run "bad row in the middle" "-P256 -F32 -V0.3 -G" "sed -i '100s/.*/12 4x5/' s4.dat"
run "existing result in the middle" "-P256 -F32 -V0.3 -G" "echo old > s6.sis"
run "too few rows in the middle" "-P256 -F32 -V0.3 -G -H" "head -50 s3.dat > s3.tmp && mv s3.tmp s3.dat"
run "a data file read twice" "-P256 -F32 -V0.3 -G -S s2.dat"
run "result named data" "-P256 -F32 -V0.3 -D -G" "cp s1.dat s1.sdv"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
