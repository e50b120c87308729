#!/usr/bin/python3
"""--WHOLE on long records: throughput and peak memory.

usage: whole.py KELVOR WORKDIR N [N ...]

For each N a record of N samples (the test series of tests/tools/whole.py:
carrier, bursts, noise, drift) is written into WORKDIR, then separated once
with `kelvor -P8192 -F256 -V0.3 -S -#3 --WHOLE`. Prints one markdown table
row per N: samples, wall and CPU seconds, samples per second per core (CPU
time: the program runs on one core) and the peak RSS, read from VmHWM while
it runs (wait4's figure would count the memory this script shared with the
child before exec), against the stated bound.
"""
import math
import os
import sys
import time

import numpy as np

P, F = 8192, 256


def write_record(path, n, chunk=1 << 16):
    with open(path, "w") as f:
        f.write("%d\n" % n)
        for t0 in range(0, n, chunk):
            m = min(chunk, n - t0)
            t = np.arange(t0, t0 + m, dtype=np.float64)
            rng = np.random.default_rng([5, t0])
            x = (np.sin(2 * np.pi * t / 37.0) * (1 + 0.8 * np.sin(2 * np.pi * t / 3000.0)) ** 2
                 + 0.5 * np.sin(2 * np.pi * t / 150.0 + 1) * ((t % 5000) < 2500)
                 + 0.3 * rng.standard_normal(m) + np.sin(2 * np.pi * t / 300000.0))
            f.write("".join("%.5f\n" % v for v in x))


def bound(p, f):
    """8 MiB + 8 F P + 4 F N + 64 N bytes, N the tile's transform length."""
    smax = p * (5.0 / (2 * math.pi)) / 4.0
    n = p + 2 * math.ceil(5 * smax * (1 + 1e-6))

    def smooth(k):
        for q in (2, 3, 5, 7):
            while k % q == 0:
                k //= q
        return k == 1
    while not smooth(n):
        n += 1
    return 8 * 2**20 + 8 * f * p + 4 * f * n + 64 * n


def run(kelvor, d, name):
    cmd = [kelvor, "-P%d" % P, "-F%d" % F, "-V0.3", "-S", "-#3", "--WHOLE", name]
    t0 = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.chdir(d)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        try:
            os.execv(cmd[0], cmd)
        finally:
            os._exit(127)
    peak = 0
    while True:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
        done, status, ru = os.wait4(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.02)
    wall = time.monotonic() - t0
    if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
        sys.exit("whole.py: kelvor failed on %s" % name)
    return wall, ru.ru_utime + ru.ru_stime, peak


def main():
    kelvor, d = os.path.abspath(sys.argv[1]), sys.argv[2]
    limit = bound(P, F)
    for n in (int(v) for v in sys.argv[3:]):
        name = "whole%d.dat" % n
        write_record(os.path.join(d, name), n)
        wall, cpu, peak = run(kelvor, d, name)
        print("| %d | %.1f s | %.1f s | %.0f | %.1f | %.1f |"
              % (n, wall, cpu, n / cpu, peak / 1e6, limit / 1e6))
        for ext in (".dat", ".sis", ".siw", ".sir"):
            os.unlink(os.path.join(d, name[:-4] + ext))


main()
