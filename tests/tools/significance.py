#!/usr/bin/python3
"""--SIGNIF= end to end on first-order autoregressive noise.

Calibration: with the lag-1 coefficient given, the share of coefficients at
or above their scale's level (outside the cone of influence, periods up to
P/16, pooled over realisations) is 1 - p within three standard deviations
of a pooled share. Those come from the number of independent coefficients:
a coefficient's squared modulus decorrelates over sqrt(2 pi) sigma s samples
in time, and over scales s' with exp(-(ln s'/s)^2 (sigma w0)^2 / 2) (its
coherence with white noise); an exceedance is correlated less than its
squared modulus, so the tolerance errs on the wide side. With the
coefficient estimated from each window its scatter moves every scale of a
realisation together: the tolerance is widened by half.

Detection: wave packets in red noise come out in the strong part, and pure
red noise leaves little in it; kelvor-plot draws such a run.

Usage: significance.py KELVOR
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

KELVOR = os.path.abspath(sys.argv[1])
P = 4096
F = 32
REALISATIONS = 24
W0, SIGMA = 5.0, 1.0
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def ar1(n, alpha, rng):
    """Unit-innovation AR(1), started in its stationary state."""
    e = rng.standard_normal(n)
    x = np.empty(n)
    x[0] = e[0] / math.sqrt(1.0 - alpha * alpha)
    for i in range(1, n):
        x[i] = alpha * x[i - 1] + e[i]
    return x


def write_series(path, values):
    with open(path, "w") as f:
        f.write("%d\n" % len(values))
        f.write("".join("%.6f\n" % v for v in values))


def run(workdir, values, args):
    write_series(os.path.join(workdir, "s.dat"), values)
    cmd = [KELVOR, "s.dat", "-S", "-#3", "-P%d" % len(values)] + args
    r = subprocess.run(cmd, cwd=workdir, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise RuntimeError("%s: status %d: %s" % (" ".join(args), r.returncode, r.stderr))


def load(workdir, name):
    return np.array([float(l) for l in open(os.path.join(workdir, name)) if "!" not in l])


def exceedances(workdir):
    """Per level: hits, count and the variance term of one realisation."""
    meta = json.load(open(os.path.join(workdir, "s.scl.json")))
    a = np.load(os.path.join(workdir, "s.scl.npy"))
    periods = np.array(meta["periods"])
    scales = np.array(meta["scales"])
    rows = periods <= P / 16
    outside = (periods[:, None] < np.array(meta["coi"])[None, :]) & rows[:, None]
    n_k = outside.sum(axis=1)
    ln_s = np.log(scales)
    coherence = np.exp(-((ln_s[:, None] - ln_s[None, :]) ** 2) * (SIGMA * W0) ** 2 / 2.0)[:, rows].sum(axis=1)
    spread = (n_k * math.sqrt(2 * math.pi) * SIGMA * scales * coherence).sum()
    out = {}
    for p, key in ((meta["signif"], "thr_scale"), (meta["W"], "thr_scale_low")):
        thr = np.array(meta[key], dtype=np.float32)
        out[round(p, 4)] = ((a >= thr[:, None])[outside].sum(), outside.sum(), spread)
    return out, meta["alpha"]


tmp = tempfile.mkdtemp(prefix="kelvor_significance_")
try:
    # ---------------------------------------------------------------- calibration
    # alpha, given: (hits, count, spread) summed per level; estimated alike.
    for alpha in (0.0, 0.5, 0.9):
        pooled = {True: {}, False: {}}
        estimates = []
        for r in range(REALISATIONS):
            x = ar1(P, alpha, np.random.default_rng(7919 * r + int(alpha * 100)))
            for given in (True, False):
                args = ["-F%d" % F, "--SIGNIF=0.95", "-W0.9", "--SCALOGRAM"]
                if given:
                    args.append("--ALPHA=%g" % alpha)
                run(tmp, x, args)
                levels, used = exceedances(tmp)
                if not given:
                    estimates.append(used)
                for p, (hits, count, spread) in levels.items():
                    acc = pooled[given].setdefault(p, [0, 0, 0.0, 0.0])
                    acc[0] += hits
                    acc[1] += count
                    acc[2] += spread
                    acc[3] += count * count
        for given in (True, False):
            for p, (hits, count, spread, _) in sorted(pooled[given].items()):
                share = hits / count
                sd = math.sqrt(p * (1 - p) * spread) / count
                tol = 3.0 * sd * (1.0 if given else 1.5)
                what = "alpha %.1f %s, p %.2f" % (alpha, "given" if given else "estimated", p)
                print("calibration %s: share %.4f (expected %.2f, tolerance %.4f)" % (what, share, 1 - p, tol))
                check(abs(share - (1 - p)) <= tol, "%s: share %.4f outside %.2f +- %.4f" % (what, share, 1 - p, tol))
        print("  estimated alpha: mean %.4f, sd %.4f" % (np.mean(estimates), np.std(estimates)))
        check(abs(np.mean(estimates) - alpha) < 0.02, "alpha %.1f estimated as %.4f" % (alpha, np.mean(estimates)))

    # ---------------------------------------------------------------- detection
    # Three packets, peaks 2 to 3 times the noise's standard deviation (1.4),
    # at p = 0.99. Pure noise keeps the coefficients above the level, whose
    # share of the power is (1 - p)(1 - ln(1 - p)) = 0.056 on average.
    rng = np.random.default_rng(2718)
    t = np.arange(P)
    packets = np.zeros(P)
    for centre, period, amp in ((700, 12.0, 3.0), (1800, 40.0, 3.75), (3000, 110.0, 4.5)):
        packets += amp * np.exp(-0.5 * ((t - centre) / (2.0 * period)) ** 2) * np.cos(2 * np.pi * (t - centre) / period)
    noise = ar1(P, 0.7, rng)
    run(tmp, noise + packets, ["--SIGNIF=0.99", "-W0.9", "--SCALOGRAM"])
    strong = load(tmp, "s.sis")
    # kelvor-plot draws the levels of such a run.
    plot = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "plot", "kelvor-plot")
    r = subprocess.run(["/usr/bin/python3", plot, "s.dat", "-o", "s.png"], cwd=tmp, capture_output=True, text=True)
    check(r.returncode == 0 and os.path.getsize(os.path.join(tmp, "s.png")) > 0,
          "kelvor-plot on a --SIGNIF run: status %d: %s" % (r.returncode, r.stderr))
    corr = np.corrcoef(strong, packets)[0, 1]
    print("detection: correlation of the strong part with the packets %.3f" % corr)
    check(corr > 0.88, "packets: correlation %.3f of the strong part with them" % corr)
    run(tmp, noise, ["--SIGNIF=0.99", "-W0.9"])
    strong = load(tmp, "s.sis")
    share = strong.var() / noise.var()
    print("detection: pure noise, strong part's share of the variance %.3f" % share)
    check(share < 0.08, "pure noise: strong part holds %.3f of the variance" % share)
finally:
    shutil.rmtree(tmp)

for f in failures:
    print("FAIL:", f)
print("significance: %d failures" % len(failures))
sys.exit(1 if failures else 0)
