#!/bin/sh
# Runs every fuzz target of a fuzz build for a bounded time:
#   sh scripts/fuzz.sh <build-dir> <seconds per target>
# Each target starts from its seed corpus in tests/fuzz/corpus and keeps what
# it finds in <build-dir>/corpus; a crash ends with a non-zero status and
# leaves the input in <build-dir>/crash-*.
set -e
build=$(cd "$1" && pwd)
seconds=${2:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in reader switches; do
    corpus="$build/corpus/$target"
    work="$build/fuzz-work/$target"   # the working directory (messages may go to a logfile)
    mkdir -p "$corpus" "$work"
    rm -f "$build"/crash-$target-*
    echo "fuzz_$target: $seconds s"
    # The run state keeps strings whose blocks outlive one input (the mask
    # name, the switch text): a leak check after every input would take most
    # of the time. Leaks are still checked when each target ends.
    (cd "$work" && "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -close_fd_mask=3 -detect_leaks=0 \
        -print_final_stats=0 -artifact_prefix="$build/crash-$target-" "$corpus" "$src/tests/fuzz/corpus/$target" 2>&1 |
        grep -E '^(Done [0-9]+ runs|==[0-9]+==ERROR|SUMMARY)' || true)
    # A crash leaves its input behind.
    if ls "$build"/crash-$target-* >/dev/null 2>&1; then
        echo "fuzz_$target found a crash: $(ls "$build"/crash-$target-*)"
        exit 1
    fi
done
