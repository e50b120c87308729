#!/usr/bin/python3
"""--SCALOGRAM on small cases: numpy.load reads the .scl.npy as it is, its
moduli are those of an independent recomputation of the transform (mirror
padding and switch Z included), .scl.json agrees with the program's other
result files, and no other result changes with the switch.

Usage: scalogram.py KELVOR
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
f32 = np.float32
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def write_series(path, values, count=True):
    with open(path, "w") as f:
        f.write("! test series\n")
        if count:
            f.write("%d\n" % len(values))
        for i, v in enumerate(values):
            f.write("%d %.6f\n" % (i + 1, v))


def series(n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    v = 1.2 * np.exp(-0.5 * ((t - n * 0.4) / 5.0) ** 2) * np.cos(2 * np.pi * (t - n * 0.4) / 6.0)
    v += 0.4 * np.sin(2 * np.pi * t / 23.0) + 0.3 * rng.standard_normal(n)
    return v


# ---------------------------------------------------------------- recomputation

def read_window(values, K, P):
    """The samples as the "%f" scan gives them, from offset K."""
    x = np.array([float("%.6f" % v) for v in values], dtype=f32)
    return x[K:K + P].astype(float)


def mirror_pad(w, nmir):
    """Tapered reflection of the ends, the end samples not repeated."""
    P = len(w)
    out = np.zeros(P + 2 * nmir)
    out[nmir:nmir + P] = w
    for d in range(1, nmir + 1):
        wt = (nmir - d) / nmir
        out[nmir - d] = out[nmir + d] * wt
        out[nmir + P - 1 + d] = out[nmir + P - 1 - d] * wt
    return out


def moduli(window, scales, w0, sigma):
    """|coefficients| of the window columns, by numpy's FFT in double."""
    n = len(window)
    N = 2 * n
    h = n // 2
    w = window - window.mean()
    sig = np.zeros(N)
    sig[h:h + n] = w
    sig[:h] = w[h - 1::-1][:h]
    sig[n + h:n + 2 * h] = w[::-1][:h]
    spectrum = np.fft.fft(sig)
    omega = 2 * np.pi * np.arange(N) / N
    out = np.empty((len(scales), n))
    for k, s in enumerate(scales):
        filt = math.sqrt(2 * math.pi) * sigma * np.exp(-0.5 * (sigma * (omega * s - w0)) ** 2)
        filt[0] = 0.0
        out[k] = np.abs(np.fft.ifft(spectrum * filt))[h:h + n]
    return out


def geometric_scales(N, F, w0):
    g = w0 / 6.2831855
    s0 = 2.0 * g
    base = (((N * 0.5) * g) / 4.0 / s0) ** (1.0 / (F - 1))
    return s0 * base ** np.arange(F)


def npy_header(path):
    raw = open(path, "rb").read(12)
    hlen = raw[8] | raw[9] << 8
    text = open(path, "rb").read(10 + hlen)[10:].decode("latin-1")
    return raw[:8], hlen, text


def values_of(path):
    return [l.strip() for l in open(path) if "!" not in l]


def kurtosis(x):
    r = x - x.mean()
    sd = math.sqrt((r * r).sum() / (len(x) - 1))
    return (r ** 4).sum() / (len(x) * sd ** 4) - 3.0


# ---------------------------------------------------------------- cases

# name, arguments, expected mode, dyadic, mirror margin, normalise, zeroed
CASES = [
    ("plain", "-P64 -F12 -V0.3 -H -L -B -Q", "plain", False, 0, 0, []),
    ("band-pass, Z1, X list", "-P64 -F12 -V0.5 -W0.1 -Z1 -X2,5 -H -B -Q", "band-pass", False, 0, 1, [2, 5]),
    ("mirror, offset", "-P64 -F12 -K10 -V0.3 -B -Q --MIRROR", "plain", False, 12, 0, []),
    ("band-stop, dyadic", "-P64 -V0.4 -W0.1 -J -Y -B -Q -H", "band-stop", True, 0, 0, []),
    ("phase-sensitive", "-P64 -F12 -V0.05 --MASKFN=MASK.DAT --ANGLE=30 -B -Q", "phase-sensitive", False, 0, 0, []),
]

data = series(96, 1)
mask = series(96, 2)


def run(workdir, args, scalogram):
    os.makedirs(workdir)
    write_series(os.path.join(workdir, "d.dat"), data)
    write_series(os.path.join(workdir, "MASK.DAT"), mask, count=False)
    cmd = [KELVOR, "d.dat", "-#3"] + args.split() + (["--SCALOGRAM"] if scalogram else [])
    r = subprocess.run(cmd, cwd=workdir, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return r


tmp = tempfile.mkdtemp(prefix="kelvor_scalogram_")
try:
    for i, (name, args, mode, dyadic, nmir, norm, zeroed) in enumerate(CASES):
        where = "case %s: " % name
        with_dir = os.path.join(tmp, "%d-with" % i)
        without_dir = os.path.join(tmp, "%d-without" % i)
        r = run(with_dir, args, True)
        if not check(r.returncode == 0, where + "status %d: %s" % (r.returncode, r.stderr)):
            continue
        run(without_dir, args, False)

        # Nothing else changes with the switch.
        results = sorted(f for f in os.listdir(without_dir) if f not in ("logfile", "d.dat", "MASK.DAT"))
        check(sorted(os.listdir(with_dir)) == sorted(results + ["d.scl.npy", "d.scl.json", "logfile", "d.dat", "MASK.DAT"]),
              where + "files %s" % sorted(os.listdir(with_dir)))
        for f in results:
            check(open(os.path.join(with_dir, f), "rb").read() == open(os.path.join(without_dir, f), "rb").read(),
                  where + "%s differs with --SCALOGRAM" % f)

        npy = os.path.join(with_dir, "d.scl.npy")
        meta = json.load(open(os.path.join(with_dir, "d.scl.json")))
        magic, hlen, header = npy_header(npy)
        check(magic == b"\x93NUMPY\x01\x00", where + "npy magic/version %r" % magic)
        check((10 + hlen) % 64 == 0 and header.endswith("\n"), where + "npy header not padded to 64 bytes")
        a = np.load(npy)
        F = len(meta["scales"])
        P = 64 + 2 * nmir
        check(a.dtype == np.dtype("<f4") and a.flags["C_CONTIGUOUS"] and not np.isfortran(a),
              where + "dtype %s, C order %s" % (a.dtype, a.flags["C_CONTIGUOUS"]))
        check(a.shape == (F, P) and meta["shape"] == [F, P] and meta["P"] == P, where + "shape %s / %s" % (a.shape, meta["shape"]))
        check(meta["P_requested"] == 64 and meta["nmir"] == nmir, where + "P_requested/nmir")
        check(meta["K"] == (10 if "-K10" in args else 0), where + "K")
        check(meta["mode"] == mode and meta["dyadic"] == dyadic and meta["normalise"] == norm,
              where + "mode %s dyadic %s normalise %s" % (meta["mode"], meta["dyadic"], meta["normalise"]))
        check(meta["zeroed_dilations"] == zeroed, where + "zeroed %s" % meta["zeroed_dilations"])
        check(meta["file"] == "d.dat" and "--SCALOGRAM" in meta["switches"], where + "file/switches")

        # The scales: dyadic 2 .. 2P, or the geometric table.
        scales = np.array(meta["scales"])
        if dyadic:
            check(list(scales) == [2.0 ** (k + 1) for k in range(int(math.log2(2 * P)))], where + "dyadic scales %s" % scales)
        else:
            check(np.allclose(scales, geometric_scales(2 * P, F, 5.0), rtol=2e-6), where + "geometric scales")

        # Against the .ts and .frq files, digit for digit.
        ts = values_of(os.path.join(with_dir, "d.ts"))
        frq = values_of(os.path.join(with_dir, "d.frq"))
        check(ts == ["%.7G" % f32(v) for v in meta["time_scales"]], where + ".ts and time_scales differ")
        check(frq == ["%.7G" % f32(v) for v in meta["frequencies"]], where + ".frq and frequencies differ")
        check(np.allclose(np.array(meta["periods"]) * np.array(meta["frequencies"]), 1.0, rtol=1e-6), where + "periods")

        # Thresholds as the selections form them, in single precision.
        wmax = f32(meta["wmax"])
        check(wmax == a.max(), where + "wmax %r, largest modulus %r" % (wmax, a.max()))
        check(f32(meta["thr_high"]) == f32(wmax * f32(meta["V"])), where + "thr_high")
        check(f32(meta["thr_low"]) == f32(wmax * f32(meta["W"])), where + "thr_low")
        if mode == "phase-sensitive":
            mw = mirror_pad(read_window(mask, 0, 64), nmir) if nmir else read_window(mask, 0, 64)
            maskmax = moduli(mw, scales, 5.0, 1.0).max()
            check(meta["thr_mask"] is not None and abs(meta["thr_mask"] - 0.05 * maskmax) <= 1e-5 * maskmax,
                  where + "thr_mask %s, recomputed %s" % (meta["thr_mask"], 0.05 * maskmax))
        else:
            check(meta["thr_mask"] is None, where + "thr_mask should be null")

        # The moduli themselves, recomputed.
        w = read_window(data, meta["K"], 64)
        if nmir:
            w = mirror_pad(w, nmir)
        ref = moduli(w, scales, 5.0, 1.0)
        if norm == 1:
            ref = ref / ref.std(axis=1, ddof=1)[:, None]
        err = np.abs(a - ref).max() / ref.max()
        check(err < 2e-5, where + "moduli differ from the recomputation by %.2e of the largest" % err)

        # The kurtosis of the original signal comes from the same moduli.
        kto = os.path.join(with_dir, "d.kto")
        if os.path.exists(kto):
            amp = a.astype(float) / 2.274864912 * np.sqrt(scales)[:, None]
            mine = np.array([kurtosis(row) for row in amp])
            theirs = np.array([float(v) for v in values_of(kto)])
            # A row of nearly equal moduli (a scale longer than the window)
            # has a kurtosis of rounding noise: compared only where they vary.
            varies = amp.std(axis=1) > 1e-3 * amp.mean(axis=1)
            check(varies.sum() >= F - 1 and np.allclose(mine[varies], theirs[varies], rtol=1e-4, atol=1e-4),
                  where + ".kto differs from the scalogram's kurtosis: %s / %s" % (mine, theirs))

        # Cone of influence: e-folding time sqrt(2) sigma s from the reflection,
        # half a sample out for the symmetric extension, at the end samples
        # of the data for --MIRROR.
        coi = np.array(meta["coi"])
        t = np.arange(P)
        if nmir:
            d = np.maximum(0.0, np.minimum(t - nmir, nmir + 63 - t))
        else:
            d = np.minimum(t + 0.5, P - t - 0.5)
        check(len(coi) == P and np.allclose(coi, 2 * np.pi * d / (math.sqrt(2) * 5.0), rtol=1e-7),
              where + "coi")
        check(abs(meta["efold_per_scale"] - math.sqrt(2)) < 1e-7, where + "efold_per_scale")

    # Any bytes in a name: the .scl.json is still strict UTF-8 JSON; UTF-8
    # stays as it is, a byte that is no part of it reads as U+0080..U+00FF.
    where = "odd file name: "
    odd = os.path.join(tmp, "odd").encode()
    os.makedirs(odd)
    name = b'a\n"q\\\xe9\xc3\xbc\x7f.dat'
    write_series(os.path.join(odd, name), data)
    r = subprocess.run([KELVOR, name, "-#3", "-P64", "-F12", "-V0.3", "--SCALOGRAM", "-X2", b"--MEAN\xe4\xff"],
                       cwd=odd, capture_output=True, stdin=subprocess.DEVNULL)
    if check(r.returncode == 0, where + "status %d: %r" % (r.returncode, r.stderr)):
        raw = open(os.path.join(odd, name[:-4] + b".scl.json"), "rb").read()
        try:
            meta = json.loads(raw.decode("utf-8"))
            check(meta["file"] == 'a\n"q\\\u00e9\u00fc\x7f.dat', where + "file %r" % meta["file"])
            check("--MEAN\u00c4\u00ff" in meta["switches"], where + "switches %r" % meta["switches"])
        except ValueError as e:
            check(False, where + "%s in %r" % (e, raw[:120]))
finally:
    shutil.rmtree(tmp)

for f in failures:
    print("FAIL:", f)
print("scalogram: %d cases, %d failures" % (len(CASES), len(failures)))
sys.exit(1 if failures else 0)
