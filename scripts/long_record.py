#!/usr/bin/python3
"""The README's picture of a long record: the ECG that SciPy ships (lead
MLII, 360 Hz, 5 minutes, 108000 samples: scipy.misc.electrocardiogram)
separated by `kelvor --WHOLE --LOGINT` in tiles of 8192 samples (the unit
gain of --LOGINT leaves in the remainder little but the periods beyond the
largest scale, 5.7 s here).

Usage: long_record.py KELVOR OUT.png
"""
import os
import subprocess
import sys
import tempfile
import warnings

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    from scipy.misc import electrocardiogram  # noqa: E402

KELVOR, OUT = os.path.abspath(sys.argv[1]), sys.argv[2]
FS, P = 360.0, 8192


def envelope(t, y, width):
    """Min/max of y over columns of `width` samples: every spike stays visible."""
    n = len(y) // width * width
    lo = y[:n].reshape(-1, width).min(axis=1)
    hi = y[:n].reshape(-1, width).max(axis=1)
    return t[:n:width], lo, hi


def main():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x = electrocardiogram()
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "ecg.dat"), "w") as f:
            f.write("%d\n" % len(x))
            f.writelines("%.3f\n" % v for v in x)
        subprocess.run([KELVOR, "-P%d" % P, "-F64", "-V0.2", "-I%.8f" % (1 / FS), "--LOGINT", "-#3", "--WHOLE", "ecg.dat"],
                       cwd=d, check=True)
        parts = [np.loadtxt(os.path.join(d, "ecg" + e)) for e in (".sis", ".siw", ".sir")]
    x = np.loadtxt(np.array(["%.3f" % v for v in x]))
    t = np.arange(len(x)) / FS
    names = ["ECG (input), mV", "strong (.sis)", "weak (.siw)", "remainder (.sir)"]
    fig, axes = plt.subplots(4, 2, figsize=(12, 8), sharex="col", gridspec_kw={"width_ratios": [3, 1]})
    zoom = (t >= 66) & (t < 71)
    for row, (name, y) in enumerate(zip(names, [x] + parts)):
        tt, lo, hi = envelope(t, y, 60)
        ax = axes[row, 0]
        ax.fill_between(tt, lo, hi, color="k", lw=0)
        ax.set_ylabel(name, fontsize=8)
        for b in np.arange(P, len(x), P) / FS:
            ax.axvline(b, color="tab:red", lw=0.5, alpha=0.5)
        az = axes[row, 1]
        az.plot(t[zoom], y[zoom], color="k", lw=0.7)
        for b in np.arange(P, len(x), P) / FS:
            if 66 <= b < 71:
                az.axvline(b, color="tab:red", lw=0.8)
    axes[0, 0].set_title("5 minutes, 108000 samples: 14 tiles of 8192 (red lines: tile boundaries)", fontsize=9)
    axes[0, 1].set_title("5 s around a tile boundary", fontsize=9)
    axes[-1, 0].set_xlabel("time (s)")
    axes[-1, 1].set_xlabel("time (s)")
    fig.suptitle("kelvor --WHOLE -P8192 -F64 -V0.2 --LOGINT: strong + weak + remainder = input", fontsize=10)
    fig.tight_layout()
    fig.savefig(OUT, dpi=90)
    err = np.abs(parts[0] + parts[1] + parts[2] - x).max()
    print("%s: %d samples, largest |strong + weak + remainder - input| %.2g" % (OUT, len(x), err))


main()
