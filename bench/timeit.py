#!/usr/bin/env python3
"""Time a command: minimum wall and CPU seconds over several runs, and peak RSS.

usage: timeit.py REPS OUT ERR -- COMMAND [ARG ...]

Each run's standard output and error go to the files OUT and ERR (as a batch
script would keep them). CPU time is the child's user + system time from
wait4(), which on a shared machine is the program's own cost; wall time also
counts the waits for a processor. Prints "WALL CPU PEAK_MB" (seconds, seconds,
10^6 bytes), each the minimum over the runs (the peak: the largest).
Exits 1 if a run fails.
"""
import os
import sys
import time


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.stderr.write(__doc__)
        return 2
    reps = int(sys.argv[1])
    out, err = sys.argv[2], sys.argv[3]
    cmd = sys.argv[5:]
    best_wall = best_cpu = None
    peak_kb = 0
    for _ in range(reps):
        with open(out, "wb") as fo, open(err, "wb") as fe:
            t0 = time.monotonic()
            pid = os.fork()
            if pid == 0:
                os.dup2(fo.fileno(), 1)
                os.dup2(fe.fileno(), 2)
                try:
                    os.execvp(cmd[0], cmd)
                finally:
                    os._exit(127)
            _, status, ru = os.wait4(pid, 0)
            wall = time.monotonic() - t0
        if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
            sys.stderr.write("timeit: failed (%s): %s\n" % (status, " ".join(cmd)))
            return 1
        cpu = ru.ru_utime + ru.ru_stime
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        peak_kb = max(peak_kb, ru.ru_maxrss)
    print("%.6f %.6f %.1f" % (best_wall, best_cpu, peak_kb * 1024 / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
