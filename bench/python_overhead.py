#!/usr/bin/python3
"""The Python module against the program on the same series: one call of
kelvor.separate (planning included, array in, result out), one call of a
Separator planned before, and one kelvor.separate_file (read, separate, write)
against one whole run of the program. Prints the markdown section of
bench/results.md.

usage: python_overhead.py BUILD_DIR REPS DATAFILE...   (one file per P)
"""
import os
import subprocess
import sys
import time


def best(reps, fn):
    """Minimum wall seconds of reps calls (after one untimed call)."""
    fn()
    times = []
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    build, reps, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    print("## Python module: one `separate` call against the program")
    print()
    sys.path.insert(0, os.path.join(build, "python"))
    try:
        import kelvor
    except ImportError as e:
        print("Not measured: the module is not built (%s)." % e)
        return 0
    program = os.path.join(build, "kelvor")
    print("Same series, `-F256 -V0.3`; minimum wall time of %d calls each. The program: one whole process "
          "(start, read, separate, write). `separate`: array in, result out, planning included. "
          "`Separator` call: planned before. `separate_file`: read, separate, write, as the program." % reps)
    print()
    print("| P | program | `kelvor.separate` | `Separator` call | `separate_file` | separate − program |")
    print("|---:|---:|---:|---:|---:|---:|")
    for path in files:
        x = kelvor.read_data(path)
        P = len(x)
        sep = kelvor.Separator(P, v=0.3, scales=256)
        prog = best(reps, lambda: subprocess.run([program, "-P%d" % P, "-F256", "-V0.3", "-S", "-G", "-#3", path],
                                                 check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        one = best(reps, lambda: kelvor.separate(x, points=P, v=0.3, scales=256))
        planned = best(reps, lambda: sep(x))
        whole = best(reps, lambda: kelvor.separate_file(path, points=P, v=0.3, scales=256, overwrite=True))
        ms = lambda s: "%.2f ms" % (s * 1000)
        print("| %d | %s | %s | %s | %s | %+.2f ms |" % (P, ms(prog), ms(one), ms(planned), ms(whole),
                                                       (one - prog) * 1000))
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
