#!/bin/sh
# GNU parallel over several data files gives every result byte for byte as
# one sequential run does, and the runs share the logfile line by line.
# Usage: parallel.sh KELVOR
set -eu
kelvor=$1
parallel --version 2>/dev/null | grep -q 'GNU parallel' || { echo "GNU parallel is not installed (scripts/setup.sh)"; exit 77; }
tmp=$(mktemp -d /tmp/kelvor_parallel_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Six series: a wave packet at a different place and period in each, over
# a deterministic ripple.
mkdir "$tmp/seq" "$tmp/par"
for i in 1 2 3 4 5 6; do
    awk -v i="$i" 'BEGIN {
        n = 512; print "! series " i; print n
        for (t = 0; t < n; t++) {
            c = 60 * i; w = 6 + 2 * i
            v = 1.5 * exp(-0.5 * ((t - c) / w) ^ 2) * cos(6.2831853 * (t - c) / (0.8 * w))
            v += 0.3 * sin(t * 0.37 * i) + 0.2 * sin(t * 1.91 + i)
            printf "%d %.6f\n", t + 1, v
        }
    }' > "$tmp/seq/s$i.dat"
    cp "$tmp/seq/s$i.dat" "$tmp/par/"
done
args="-P512 -F64 -V0.3 -H -L -Q -B -U -#3 --SCALOGRAM"

cd "$tmp/seq"
# shellcheck disable=SC2086
"$kelvor" s1.dat s2.dat s3.dat s4.dat s5.dat s6.dat $args || fail "sequential run: status $?"
cd "$tmp/par"
# shellcheck disable=SC2086
parallel --will-cite -j 6 "$kelvor" {} $args ::: s*.dat || fail "parallel run: status $?"

cd "$tmp"
[ "$(ls seq)" = "$(ls par)" ] || fail "different files: $(ls seq) / $(ls par)"
n=0
for f in seq/*; do
    name=${f#seq/}
    case $name in logfile | *.dat) continue ;; esac
    cmp -s "$f" "par/$name" || fail "$name differs between the sequential and the parallel run"
    n=$((n + 1))
done
[ "$n" -eq 60 ] || fail "expected 60 result files, compared $n"

# One whole stamp line per run, and the start-up check's line (P 512 is 8F:
# the run takes the log-scale rule), none torn by the concurrent appends.
lines=$(grep -c '' par/logfile)
good=$(grep -cE '^[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]+ s[1-6]\.dat -P512 -F64 -V0\.3 -H -L -Q -B -U -#3 --SCALOGRAM$' par/logfile)
notes=$(grep -cE '^File:  INFO: The resampled integral over scales rebuilds sines of period 6 to 64 samples with a gain of [0-9.]+ to [0-9.]+; this run uses the log-scale rule of --LOGINT \([0-9.]+ to [0-9.]+\) instead\. --SPLINEINT keeps the resampled integral\.$' par/logfile)
[ "$lines" -eq 12 ] && [ "$good" -eq 6 ] && [ "$notes" -eq 6 ] || fail "logfile of the parallel run:
$(cat par/logfile)"
echo "parallel: $n result files identical to the sequential run"
