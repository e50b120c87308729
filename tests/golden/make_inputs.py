#!/usr/bin/python3
"""Writes the input files of the golden result set (tests/golden/*.dat).

Run once; the files are kept in the repository, so the golden results never
depend on this script again. Rerunning it must not be part of a test: the
expected results in tests/golden/expected/ were made from the files as they
stand. Standard library only; the pseudo-random numbers come from a fixed seed.

  series.dat    comment line, count line, 136 rows "time value": a noisy,
                slowly rising level with two coherent bursts
  series2.dat   a second series of the same layout with one slower burst and
                a comment line between two data rows
  mask.dat      mask series for phase-sensitive runs: the bursts of series.dat
                with weaker, independent noise; a comment line first, no
                count line (mask files have none)
  nocount.dat   a comment line and 136 single-column values, no count line
                (read with switch O)
"""
import math
import os
import random

ROWS = 136          # P of 128 plus 8 spare rows; P of 64 ... 136 fit
HERE = os.path.dirname(os.path.abspath(__file__))


def burst(i, centre, width, period, amp, phase=0.0):
    env = math.exp(-((i - centre) / width) ** 2)
    return amp * env * math.cos(2 * math.pi * (i - centre) / period + phase)


def bursts_a(i):
    return burst(i, 40, 7.0, 8.0, 2.5) + burst(i, 96, 5.0, 4.5, 1.8, 0.3)


def write(name, lines):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("".join(line + "\n" for line in lines))


def main():
    rnd = random.Random(20240611)
    a = [10.0 + 0.01 * i + rnd.gauss(0.0, 0.4) + bursts_a(i) for i in range(ROWS)]
    write("series.dat",
          ["! Series A: noisy level with two coherent bursts, dt 0.5 s", str(ROWS)]
          + ["%.1f %.5f" % (0.5 * i, v) for i, v in enumerate(a)])

    rnd = random.Random(7)
    b = [-3.0 + rnd.gauss(0.0, 0.6) + burst(i, 70, 12.0, 12.0, 3.0, 1.0) for i in range(ROWS)]
    rows_b = ["%d %.5f" % (i + 1, v) for i, v in enumerate(b)]
    rows_b.insert(60, "! a remark between two data rows")
    write("series2.dat", ["! Series B: one slow burst", str(ROWS)] + rows_b)

    rnd = random.Random(99)
    m = [0.5 + rnd.gauss(0.0, 0.15) + bursts_a(i) for i in range(ROWS)]
    write("mask.dat",
          ["! Mask: the bursts of series A, weaker independent noise"]
          + ["%.1f %.5f" % (0.5 * i, v) for i, v in enumerate(m)])

    rnd = random.Random(3)
    c = [1.0 + rnd.gauss(0.0, 0.3) + burst(i, 64, 9.0, 10.0, 2.0) for i in range(ROWS)]
    write("nocount.dat", ["! Series C: no count line"] + ["%.5f" % v for v in c])


if __name__ == "__main__":
    main()

# long.dat (1100 rows, for windows longer than one pass of the column blocks)
# was written by this snippet, seed 7311:
#   r = random.Random(7311); n = 1100
#   rows: 0.4 * r.gauss(0, 1) plus bursts (300, 15.0, 2.0) and (820, 30.0, 1.3),
#   each a * exp(-0.5 * ((i - c) / w) ** 2) * cos(2 * pi * (i - c) / (0.9 * w)),
#   written "%d %.5f" after "! Long series: noise with two bursts" and the count.
