#!/usr/bin/env python3
"""Write a deterministic noisy test series of P rows in kelvor's input format.

usage: gen_series.py P OUTFILE

The signal is red noise (AR(1), fixed seed) plus a few Gaussian-windowed wave
packets, so the transform sees a broad spectrum and the threshold finds both
strong and weak coefficients. The same P always gives the same file.
"""
import math
import random
import sys


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: gen_series.py P OUTFILE\n")
        return 2
    p = int(sys.argv[1])
    rng = random.Random(20240613 + p)
    packets = [(0.2, 0.05, 3.0), (0.55, 0.02, 6.0), (0.8, 0.1, 1.5)]
    x = 0.0
    with open(sys.argv[2], "w") as f:
        f.write("! Benchmark series: red noise with three wave packets\n")
        f.write("%d\n" % p)
        for i in range(p):
            t = i / p
            x = 0.9 * x + rng.gauss(0.0, 0.3)
            v = x
            for centre, width, amp in packets:
                d = (t - centre) / width
                v += amp * math.exp(-0.5 * d * d) * math.cos(2.0 * math.pi * (p / 40.0) * t * (1.0 + centre))
            f.write("%d %.5f\n" % (i + 1, v))
    return 0


if __name__ == "__main__":
    sys.exit(main())
