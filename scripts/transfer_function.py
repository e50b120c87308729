#!/usr/bin/python3
"""Measures and draws the transfer function of the integral over scales.

For a few window sizes (P, F) it writes pure unit sines of periods from 6
samples to P/8, runs the built program on all of them once with the default
integral and once with --LOGINT, adds the strong and the weak result (together
the full reconstruction) and fits a sine of the same period, a cosine and a
constant to the middle half of the window. The amplitude of the fit is the
gain. It also measures switch Y (octave scales) with --LOGINT.

    /usr/bin/python3 scripts/transfer_function.py [build/kelvor] [doc/transfer_function.png]

Prints a table of the gains and writes the picture that the README shows.
It takes a few minutes (the largest size is 65536 points on 384 scales).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SIZES = [(1024, 256, 16), (8192, 256, 12), (65536, 384, 8)]  # P, F, periods per octave
OCTAVES = (8192, 12)  # switch Y: P, periods per octave


def periods(P, per_octave):
    top = P / 8.0
    count = int(np.ceil(np.log2(top / 6.0) * per_octave)) + 1
    return 6.0 * (top / 6.0) ** (np.arange(count) / (count - 1))


def gains(kelvor, P, switches, plist):
    """Gain of the full reconstruction for each period, from one run of the program."""
    with tempfile.TemporaryDirectory(prefix="kelvor-transfer-") as work:
        names = []
        t = np.arange(P)
        for i, p in enumerate(plist):
            name = "s%03d.dat" % i
            with open(os.path.join(work, name), "w") as f:
                f.write("%d\n" % P)
                f.write("".join("%.7f\n" % v for v in np.sin(2 * np.pi * t / p)))
            names.append(name)
        cmd = [kelvor, "-P%d" % P, "-V0.5", "-S", "-G", "-#3"] + switches + names
        subprocess.run(cmd, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mid = slice(P // 4, 3 * P // 4)
        out = []
        for name, p in zip(names, plist):
            base = os.path.join(work, name[:-4])
            full = np.loadtxt(base + ".sis", comments="!") + np.loadtxt(base + ".siw", comments="!")
            basis = np.stack([np.sin(2 * np.pi * t / p), np.cos(2 * np.pi * t / p), np.ones(P)], axis=1)
            coef = np.linalg.lstsq(basis[mid], full[mid], rcond=None)[0]
            out.append(float(np.hypot(coef[0], coef[1])))
        return np.array(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    kelvor = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "kelvor"))
    png = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "doc", "transfer_function.png")

    results = []
    for P, F, per_octave in SIZES:
        plist = periods(P, per_octave)
        default = gains(kelvor, P, ["-F%d" % F], plist)
        logint = gains(kelvor, P, ["-F%d" % F, "--LOGINT"], plist)
        results.append((P, F, plist, default, logint))
        print("P %d F %d: default %.3f to %.3f, --LOGINT %.4f to %.4f over periods 6 to %d"
              % (P, F, default.min(), default.max(), logint.min(), logint.max(), P // 8))
    P, per_octave = OCTAVES
    yperiods = periods(P, per_octave)
    ydefault = gains(kelvor, P, ["-Y"], yperiods)
    ylogint = gains(kelvor, P, ["-Y", "--LOGINT"], yperiods)
    print("switch Y, P %d: default %.3f to %.3f, --LOGINT %.3f to %.3f (mean %.3f)"
          % (P, ydefault.min(), ydefault.max(), ylogint.min(), ylogint.max(), ylogint.mean()))

    fig, axes = plt.subplots(2, 4, figsize=(16, 7.5), sharex="col",
                             gridspec_kw={"height_ratios": [3, 2]})
    panels = [(P, F, plist, d, g, "P %d, F %d" % (P, F)) for P, F, plist, d, g in results]
    panels.append((P, 0, yperiods, ydefault, ylogint, "switch Y (octaves), P %d" % P))
    for col, (P, F, plist, d, g, title) in enumerate(panels):
        top, zoom = axes[0][col], axes[1][col]
        for ax in (top, zoom):
            ax.axhline(1.0, color="0.6", lw=0.8)
            ax.plot(plist, d, "o-", ms=2.5, lw=1, color="tab:red", label="default (resampled, Boole)")
            ax.plot(plist, g, "o-", ms=2.5, lw=1, color="tab:blue", label="--LOGINT (ln s, own scales)")
            ax.set_xscale("log")
            ax.grid(True, which="both", color="0.92")
        top.set_title(title)
        top.set_ylim(-0.1, 3.0 if col < 3 else 3.0)
        if col < 3:
            zoom.axhspan(0.99, 1.01, color="tab:blue", alpha=0.12, lw=0)
            zoom.set_ylim(0.95, 1.10)
        else:
            zoom.set_ylim(0.5, 1.5)
        zoom.set_xlabel("period (samples)")
    axes[0][0].set_ylabel("gain of the full reconstruction")
    axes[1][0].set_ylabel("gain (detail)")
    axes[0][0].legend(loc="upper left", fontsize=8)
    fig.suptitle("Gain of strong + weak signal for a unit sine, middle half of the window "
                 "(shaded: within 1 %)")
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(png)), exist_ok=True)
    fig.savefig(png, dpi=80)
    print("wrote", png)


if __name__ == "__main__":
    main()
