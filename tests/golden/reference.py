#!/usr/bin/python3
"""Independent check of the golden case "plain" (tests/e2e/golden.test).

The case runs   kelvor -P64 -F8 -V0.3 -Q -B series.dat   and its expected
result files tests/golden/expected/plain/series.{sis,siw,ts,frq} were written
by the program itself. This script recomputes those four files from the
documented formulas, in plain Python, sharing no code with the program:

  * the data file: comment and count lines skipped, the last number of every
    row, each rounded to single precision as the "%f" scan does;
  * the window of P values, its mean (single-precision running sum) removed,
    the symmetric extension to N = 2P with the edge samples repeated;
  * the geometric scale table and the Morlet filter bank (zero-frequency bin
    cleared), exactly as the single/double mix of the program prescribes;
  * the transform by a direct DFT in double precision (no FFT): the forward
    spectrum rounded to single, the per-scale product with the filter and the
    division by N in single, the inverse DFT of every scale at the window
    columns, rounded to single;
  * moduli (square of the imaginary part, then a fused multiply-add, root in
    double), the threshold epss * wmax, the strong selection (modulus above it)
    and the weak selection (0 <= modulus <= threshold), each kept coefficient
    scaled as ((1 / scale) * c) / 0.62665707;
  * per time point the integral over the scales: natural cubic spline resampled
    onto segs + 1 points (segs = F - 1 raised to a multiple of 4) and summed by
    Boole's rule, every step in single precision with the fused steps rounded
    once (emulated exactly with fractions);
  * the time-scale file (scale * dt) and the frequency file
    (((w0 / 2pi * 1000) / scale) / dt / 1000), each value as "%-15.7G".

Single precision is emulated by rounding to float32 (struct) after every
operation that the program performs in single precision. Bit agreement is not
expected for the signals, because an FFT rounds differently from a direct sum;
the check therefore is:

  * layout exact: 64 lines in .sis and .siw, 8 in .ts and .frq, every line 15
    characters plus the line feed;
  * .ts and .frq exact, character for character (no transform is involved);
  * .sis and .siw values within a relative tolerance of 1e-5 of the largest
    magnitude of the file (the printed 7 digits allow about 5e-8);
  * no coefficient's modulus lies so close to the threshold that the FFT's
    rounding could move it to the other side (reported if it does).

Usage: reference.py [expected-folder [data-file]]; defaults are the files
beside this script. Exits 0 when every check passes, 1 otherwise, and prints
the largest deviation found.
"""
import math
import os
import struct
import sys
from decimal import Decimal
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))

# The case.
P = 64
F = 8
EPSS_TEXT = "0.3"
W0 = 5.0
SIGMA = 1.0
DT = 1.0
TOLERANCE = 1e-5

# ---------------------------------------------------------------------------
# single precision


def f32(x):
    """Round a double to the nearest float32 (ties to even)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def _bits(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


def _from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def _neighbours(f):
    b = _bits(f)
    out = [f]
    if f == 0.0:
        return [f, _from_bits(1), -_from_bits(1)]
    out.append(_from_bits(b + 1))
    out.append(_from_bits(b - 1))
    return [v for v in out if math.isfinite(v)]


def rnd(q):
    """Round an exact rational to the nearest float32, ties to even."""
    q = Fraction(q)
    best = None
    for c in _neighbours(f32(float(q))):
        d = abs(Fraction(c) - q)
        key = (d, _bits(c) & 1)
        if best is None or key < best[0]:
            best = (key, c)
    return best[1]


def fma(a, b, c):
    """a * b + c rounded once to single."""
    return rnd(Fraction(a) * Fraction(b) + Fraction(c))


# +, -, *, / and sqrt of float32 values done in double and rounded to float32
# are correctly rounded single operations, so f32(a + b) etc. emulate them.

TWOPI = f32(6.2831855)
RECON = f32(math.sqrt(2.0 * math.pi) * 0.25)
AMPDIV = f32(2.274864912)


def cmag(c):
    re, im = c
    return f32(math.sqrt(fma(re, re, f32(im * im))))


# ---------------------------------------------------------------------------
# data file


def read_samples(path):
    """The last number of every data row; comment lines and the count line skipped."""
    samples = []
    count_seen = False
    with open(path) as f:
        for line in f:
            if "!" in line:
                continue
            if not count_seen:
                count_seen = True
                continue
            fields = line.replace(",", " ").split()
            if not fields:
                break
            samples.append(rnd(Fraction(Decimal(fields[-1]))))
    return samples


# ---------------------------------------------------------------------------
# transform


def scale_table(N):
    g = f32(f32(W0) / TWOPI)
    s_first = f32(2.0 * g)
    ratio = f32(f32(f32(f32(N * 0.5) * g) / 4.0) / s_first)
    expo = f32(1.0 / (F - 1))
    base = f32(math.pow(ratio, expo))
    return g, [f32(s_first * f32(math.pow(base, float(k)))) for k in range(F)]


def filter_row(N, scale):
    root = math.sqrt(TWOPI) * SIGMA
    row = []
    for j in range(N):
        x = f32(f32(TWOPI * float(j)) / float(N))
        a = f32(SIGMA * fma(x, scale, -f32(W0)))
        row.append(f32(root * math.exp(-0.5 * a * a)))
    row[0] = 0.0
    return row


def transform_window(sig, scales, columns):
    """Coefficients of every scale at the given positions, by direct DFT."""
    N = len(sig)
    cosv = [math.cos(2.0 * math.pi * m / N) for m in range(N)]
    sinv = [math.sin(2.0 * math.pi * m / N) for m in range(N)]
    spectrum = []
    for j in range(N):
        re = math.fsum(sig[k] * cosv[(j * k) % N] for k in range(N))
        im = math.fsum(-sig[k] * sinv[(j * k) % N] for k in range(N))
        spectrum.append((f32(re), f32(im)))
    rows = []
    for s in scales:
        morl = filter_row(N, s)
        fin = [(f32(f32(re * m) / float(N)), f32(f32(im * m) / float(N))) for (re, im), m in zip(spectrum, morl)]
        row = []
        for k in columns:
            re = math.fsum(a * cosv[(j * k) % N] - b * sinv[(j * k) % N] for j, (a, b) in enumerate(fin))
            im = math.fsum(a * sinv[(j * k) % N] + b * cosv[(j * k) % N] for j, (a, b) in enumerate(fin))
            row.append((f32(re), f32(im)))
        rows.append(row)
    return rows


# ---------------------------------------------------------------------------
# spline and integration


def spl_init(x, y):
    n = len(x)
    u = [0.0] * (n - 1)
    y2 = [0.0] * n
    for i in range(1, n - 1):
        sig = f32(f32(x[i] - x[i - 1]) / f32(x[i + 1] - x[i - 1]))
        p = fma(sig, y2[i - 1], 2.0)
        y2[i] = f32(f32(sig - 1.0) / p)
        d = f32(f32(f32(y[i + 1] - y[i]) / f32(x[i + 1] - x[i])) - f32(f32(y[i] - y[i - 1]) / f32(x[i] - x[i - 1])))
        q = f32(f32(6.0 * d) / f32(x[i + 1] - x[i - 1]))
        u[i] = f32(fma(-sig, u[i - 1], q) / p)
    y2[n - 1] = 0.0
    for k in range(n - 2, -1, -1):
        y2[k] = fma(y2[k], y2[k + 1], u[k])
    return y2


def cube_less(t):
    return fma(f32(t * t), t, -t)


def spl_inter(xa, ya, y2a, xs):
    n = len(xa)
    out = []
    for x in xs:
        lo, hi = 0, n - 1
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if xa[mid] > x:
                hi = mid
            else:
                lo = mid
        h = f32(xa[hi] - xa[lo])
        a = f32(f32(xa[hi] - x) / h)
        b = f32(f32(x - xa[lo]) / h)
        lin = fma(a, ya[lo], f32(b * ya[hi]))
        curv = fma(cube_less(a), y2a[lo], f32(cube_less(b) * y2a[hi]))
        out.append(f32(lin + f32(f32(curv * f32(h * h)) / 6.0)))
    return out


def int_tabulated(x, y):
    n = len(x)
    segs = n - 1
    if segs % 4:
        segs += 4 - segs % 4
    xmax, xmin = max(x), min(x)
    h = f32(f32(xmax - xmin) / float(segs))
    grid = [fma(h, float(k), xmin) for k in range(segs + 1)]
    z = spl_inter(x, y, spl_init(x, y), grid)
    total = 0.0
    h2 = f32(h + h)
    for i in range(4, segs + 1, 4):
        br = f32(f32(z[i - 3] + z[i - 1]) * 32.0)
        br = fma(7.0, f32(z[i - 4] + z[i]), br)
        br = fma(12.0, z[i - 2], br)
        total = f32(total + f32(f32(h2 * br) / 45.0))
    return total


# ---------------------------------------------------------------------------
# the case


def compute(data_path):
    samples = read_samples(data_path)
    window = samples[:P]
    total = 0.0
    for v in window:
        total = f32(total + v)
    mean = f32(total / float(P))
    w = [f32(v - mean) for v in window]

    n, h, N = P, P // 2, 2 * P
    sig = [0.0] * N
    for i in range(n):
        sig[h + i] = w[i]
    for i in range(h):
        sig[i] = w[h - 1 - i]
        sig[n + h + i] = w[n - 1 - i]

    g, scales = scale_table(N)
    siga = transform_window(sig, scales, range(h, h + n))

    mods = [[cmag(c) for c in row] for row in siga]
    wmax = max(max(r) for r in mods)
    thr_high = f32(wmax * f32(float(EPSS_TEXT)))
    closest = min(abs(m - thr_high) / thr_high for r in mods for m in r)

    def kept(k, c):
        return f32(f32(f32(1.0 / scales[k]) * c[0]) / RECON)

    strong, weak = [], []
    for t in range(n):
        ivs = [kept(k, siga[k][t]) if mods[k][t] > thr_high else 0.0 for k in range(F)]
        ivw = [kept(k, siga[k][t]) if 0.0 <= mods[k][t] <= thr_high else 0.0 for k in range(F)]
        strong.append(int_tabulated(scales, ivs))
        weak.append(int_tabulated(scales, ivw))

    g1000 = f32(g * 1000.0)
    wfreq = [f32(f32(g1000 / s) / f32(DT)) for s in scales]
    files = {
        "series.sis": strong,
        "series.siw": weak,
        "series.ts": [f32(s * f32(DT)) for s in scales],
        "series.frq": [f32(v / 1000.0) for v in wfreq],
    }
    return files, closest


def fmt(v):
    return "%-15.7G" % v


def check(expected_dir, files, closest):
    ok = True
    worst = 0.0
    for name, values in files.items():
        with open(os.path.join(expected_dir, name)) as f:
            lines = f.read().split("\n")
        if lines[-1] != "":
            print("%s: no line feed after the last value" % name)
            ok = False
        lines = lines[:-1]
        if len(lines) != len(values):
            print("%s: %d lines, reference %d" % (name, len(lines), len(values)))
            ok = False
            continue
        bad_width = [i + 1 for i, l in enumerate(lines) if len(l) != 15 or len(fmt(values[i])) != 15]
        if bad_width:
            print("%s: lines not 15 characters wide: %s" % (name, bad_width[:5]))
            ok = False
        scale = max(abs(v) for v in values) or 1.0
        dev = max(abs(float(l) - v) for l, v in zip(lines, values)) / scale
        same = sum(1 for l, v in zip(lines, values) if l == fmt(v))
        worst = max(worst, dev)
        exact = name.endswith((".ts", ".frq"))
        status = "ok"
        if exact and same != len(lines):
            status = "FAIL (must match exactly)"
            ok = False
        elif dev > TOLERANCE:
            status = "FAIL (tolerance %g)" % TOLERANCE
            ok = False
        print("%-11s %3d lines, %3d identical, max deviation %.2e of the largest magnitude %.4g: %s"
              % (name, len(lines), same, dev, scale, status))
    print("closest modulus to the threshold: %.2e relative" % closest)
    if closest < 1e-5:
        print("a modulus lies within 1e-5 of the threshold: the selection may depend on rounding")
        ok = False
    print("largest deviation: %.2e (tolerance %g): %s" % (worst, TOLERANCE, "PASS" if ok else "FAIL"))
    return ok


def main(argv):
    expected_dir = argv[1] if len(argv) > 1 else os.path.join(HERE, "expected", "plain")
    data_path = argv[2] if len(argv) > 2 else os.path.join(HERE, "series.dat")
    files, closest = compute(data_path)
    return 0 if check(expected_dir, files, closest) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
