#!/usr/bin/python3
"""Writes examples/bursts.dat: background noise with three short coherent bursts.

Run once; the file it writes is shipped in the repository. The seed is fixed,
so running it again reproduces the same file.
"""
import math
import random

N = 1024
rng = random.Random(20261212)
bursts = [(200, 12.0, 1.6), (520, 24.0, 1.2), (800, 8.0, 2.0)]  # centre, width, amplitude

lines = ["! Turbulence-like record: red noise with three coherent wave packets",
         str(N)]
red = 0.0
for i in range(N):
    red = 0.8 * red + rng.gauss(0.0, 0.35)
    v = red
    for centre, width, amp in bursts:
        env = math.exp(-0.5 * ((i - centre) / width) ** 2)
        v += amp * env * math.cos(2.0 * math.pi * (i - centre) / (0.8 * width))
    lines.append("%d %.5f" % (i + 1, v))
with open("examples/bursts.dat", "w") as f:
    f.write("\n".join(lines) + "\n")
