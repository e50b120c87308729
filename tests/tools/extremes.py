#!/usr/bin/python3
"""Property test: series of extreme values (near the float range, subnormal,
mixed signs, lone spikes) under assorted switches. A run either ends with a
PANIC (status 5) and leaves no result, or ends 0 with results that are all
finite and, for a window that is not constant, not all zero. Cases come from
a fixed seed, so a failure repeats; the failing command line is printed.

Usage: extremes.py <kelvor> [cases]
"""
import math
import os
import random
import subprocess
import sys
import tempfile

RESULT_EXTS = (".sis", ".siw", ".sdv", ".ts", ".frq", ".hw", ".kto", ".kts", ".ktw")


def value(rng, kind):
    sign = rng.choice((1.0, -1.0))
    if kind == "max":
        return sign * rng.uniform(1.0, 3.4028e38)
    if kind == "large":
        return sign * 10.0 ** rng.uniform(30, 38)
    if kind == "subnormal":
        return sign * rng.choice((1.4e-45, 2.8e-45, 1e-44, 1e-42, 1e-40, 1.1e-38))
    if kind == "tiny":
        return sign * 10.0 ** rng.uniform(-45, -36)
    if kind == "edge":  # the squared moduli near the top of the range
        return sign * 10.0 ** rng.uniform(15, 19.5)
    if kind == "small":  # the squared moduli near the bottom
        return sign * 10.0 ** rng.uniform(-30, -18)
    if kind == "zero":
        return 0.0
    return rng.gauss(0.0, 1.0)


def series(rng, n):
    kinds = ("max", "large", "edge", "small", "subnormal", "tiny", "zero", "normal")
    style = rng.randrange(4)
    if style == 0:  # one kind throughout
        kind = rng.choice(kinds)
        return [value(rng, kind) for _ in range(n)]
    if style == 1:  # a lone spike among zeros or small values
        base = rng.choice(("zero", "subnormal", "small", "normal"))
        out = [value(rng, base) for _ in range(n)]
        out[rng.randrange(n)] = value(rng, rng.choice(("max", "large", "edge")))
        return out
    if style == 2:  # everything near one huge value (the window's sum overflows)
        top = rng.uniform(1e37, 3.4e38)
        return [top * rng.uniform(0.9, 1.0) for _ in range(n)]
    return [value(rng, rng.choice(kinds)) for _ in range(n)]  # mixed


def write_series(path, values, count_line=True):
    with open(path, "w") as f:
        if count_line:
            f.write("%d\n" % len(values))
        for i, v in enumerate(values):
            f.write("%d %.9g\n" % (i + 1, v))


def numbers(path):
    out = []
    with open(path) as f:
        for line in f:
            if "!" in line or not line.strip():
                continue
            text = line.split()[-1]
            try:
                out.append(float(text))
            except ValueError:
                out.append(float("nan"))
    return out


def main():
    kelvor = os.path.abspath(sys.argv[1])
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    rng = random.Random(20261213)
    switch_sets = ([], ["-Z"], ["-Z2"], ["-H", "-L"], ["-N"], ["-W0.1"], ["-J", "-W0.1"], ["-R1"], ["--MIRROR"],
                   ["-A"], ["-Z", "-D", "-U"], ["--MEAN"], ["-Y"], ["mask"])
    failures = 0
    ended = {0: 0, 5: 0}
    with tempfile.TemporaryDirectory() as work:
        for case in range(cases):
            n = rng.choice((16, 32, 64))
            values = series(rng, n)
            data = os.path.join(work, "d%d.dat" % case)
            write_series(data, values)
            switches = list(rng.choice(switch_sets))
            if switches == ["mask"]:
                write_series(os.path.join(work, "M%d.DAT" % case), series(rng, n), count_line=False)
                switches = ["--MASKFN=M%d.DAT" % case]
            else:
                switches.append("-V%.2f" % rng.uniform(0.15, 0.9))
            scales = [] if "-Y" in switches else ["-F%d" % rng.choice((4, 8, 12))]
            args = [kelvor, "-P%d" % n] + scales + ["-G", "-#3"] + switches + [os.path.basename(data)]
            run = subprocess.run(args, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True)
            ended[run.returncode] = ended.get(run.returncode, 0) + 1
            stem = os.path.join(work, "d%d" % case)
            results = [stem + e for e in RESULT_EXTS if os.path.exists(stem + e)]
            problem = None
            if run.returncode not in (0, 5):
                problem = "status %d" % run.returncode
            elif run.returncode == 5:
                if "PANIC:" not in run.stderr:
                    problem = "status 5 without a PANIC"
                elif results:
                    problem = "results after a PANIC: %s" % results
            else:
                for r in results:
                    if not all(math.isfinite(v) for v in numbers(r)):
                        problem = "non-finite value in %s" % os.path.basename(r)
                signal = numbers(stem + ".sis") + numbers(stem + ".siw")
                window = [float("%.9g" % v) for v in values]
                if len(set(window)) > 1 and all(v == 0.0 for v in signal):
                    problem = "all-zero results from a series that is not constant"
            stray = [f for f in os.listdir(work) if f.startswith(".")]
            if stray:
                problem = "temporaries left: %s" % stray
            if problem:
                failures += 1
                print("case %d: %s\n  %s\n  stderr: %s" % (case, problem, " ".join(args[1:]), run.stderr.strip()))
                with open(data) as f:
                    print("  data: " + " ".join(f.read().split("\n")[1:9]) + " ...")
            for r in results:
                os.remove(r)
    print("%d of %d cases broke the property (%d ended 0, %d ended 5)" % (failures, cases, ended[0], ended[5]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
