#!/usr/bin/python3
"""Independent check of three golden cases (tests/e2e/golden.test):

  plain    kelvor -P64 -F8 -V0.3 -Q -B series.dat
           -> series.{sis,siw,ts,frq}
  mask     kelvor -P128 -F16 --MASKFN=mask.dat --ANGLE=30 -T -H -L series.dat
           -> series.{sis,siw} (phase-sensitive selection against the mask)
  dyadic   kelvor -P128 -V0.3 -Y -B -Q -H -L -U series.dat
           -> series.{sis,siw,ts,frq,hw} (dyadic scales, weak counts)

Their expected result files in tests/golden/expected/<case>/ were written by
the program itself. This script recomputes them from the documented formulas,
in plain Python, sharing no code with the program:

  * the data file: comment and count lines skipped, the last number of every
    row, each rounded to single precision as the "%f" scan does;
  * the window of P values, its mean (single-precision running sum) removed,
    the symmetric extension to N = 2P with the edge samples repeated;
  * the geometric (or dyadic: 2, 4, ... 2^floor(log2 N)) scale table and the
    Morlet filter bank (zero-frequency bin
    cleared), exactly as the single/double mix of the program prescribes;
  * the transform by a direct DFT in double precision (no FFT): the forward
    spectrum rounded to single, the per-scale product with the filter and the
    division by N in single, the inverse DFT of every scale at the window
    columns, rounded to single;
  * moduli (square of the imaginary part, then a fused multiply-add, root in
    double), the threshold epss * wmax, the strong selection (modulus above it)
    and the weak selection (0 <= modulus <= threshold), each kept coefficient
    scaled as ((1 / scale) * c) / 0.62665707; with a mask, the strong
    selection is: mask modulus above 0.01 * the largest mask modulus and the
    phases (degrees) of data and mask coefficient less than ANGLE apart, and
    the weak one its complement;
  * per time point the integral over the scales: natural cubic spline resampled
    onto segs + 1 points (segs = F - 1 raised to a multiple of 4) and summed by
    Boole's rule, every step in single precision with the fused steps rounded
    once (emulated exactly with fractions);
  * the time-scale file (scale * dt) and the frequency file
    (((w0 / 2pi * 1000) / scale) / dt / 1000), each value as "%-15.7G";
    the weak counts per scale (.hw) as integers.

Single precision is emulated by rounding to float32 (struct) after every
operation that the program performs in single precision. Bit agreement is not
expected for the signals, because an FFT rounds differently from a direct sum;
the check therefore is:

  * layout exact: P lines in .sis and .siw, one per scale in .ts, .frq and
    .hw, every value line 15 characters plus the line feed (comment lines,
    holding "!", are skipped);
  * .ts and .frq exact, character for character (no transform is involved);
    .hw exact (the counts are far from any threshold, as the next check says);
  * .sis and .siw values within a relative tolerance of 1e-5 of the largest
    magnitude of the file (the printed 7 digits allow about 5e-8);
  * no coefficient's modulus (or phase difference) lies so close to its
    threshold that the FFT's rounding could move it to the other side
    (reported if it does). One kind of position is left to rounding on
    purpose: the smallest scale sits on the Nyquist bin, whose coefficients
    are real up to rounding, so a phase on the negative real axis reads +180
    or -180 by the sign of that rounding. At a point holding such a
    coefficient (a strong mask there) every choice is computed and the one
    nearest the expected values is taken; the others are still checked.

Usage: reference.py [case ...]; without arguments every case. Exits 0 when
every check passes, 1 otherwise, and prints the largest deviation found.
"""
import math
import os
import struct
import sys
from decimal import Decimal
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))

# The cases: switches as the program reads them. F is None for dyadic scales;
# a mask file makes the selection phase-sensitive (V then defaults to 0.01).
CASES = {
    "plain": dict(P=64, F=8, epss="0.3", mask=None, angle=None, files=("sis", "siw", "ts", "frq")),
    "mask": dict(P=128, F=16, epss="0.01", mask="mask.dat", angle=30.0, files=("sis", "siw")),
    "dyadic": dict(P=128, F=None, epss="0.3", mask=None, angle=None, files=("sis", "siw", "ts", "frq", "hw")),
}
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


def read_samples(path, count_line=True):
    """The last number of every data row; comment lines and the count line skipped."""
    samples = []
    count_seen = not count_line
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


def scale_table(N, F):
    g = f32(f32(W0) / TWOPI)
    if F is None:
        count = int(math.log10(N) / math.log10(2.0))
        return g, [float(2 ** (k + 1)) for k in range(count)]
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


def window_coefficients(samples, P, scales):
    """The de-meaned window of P samples, extended symmetrically to N = 2P, transformed."""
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
    return transform_window(sig, scales, range(h, h + n))


def phase_deg(c):
    return f32(math.atan2(c[1], c[0]) * 180.0 / 3.141592653589793)


def compute(case, data_path, mask_path):
    P, epss = case["P"], f32(float(case["epss"]))
    g, scales = scale_table(2 * P, case["F"])
    F = len(scales)
    siga = window_coefficients(read_samples(data_path), P, scales)
    mods = [[cmag(c) for c in row] for row in siga]

    # Positions whose selection rounding decides: a phase on the negative real
    # axis with an imaginary part that is only rounding (the smallest scale sits
    # on the Nyquist bin, whose coefficients are real) reads +180 or -180 by
    # the sign of that rounding. Either choice is accepted there.
    undecided = [[False] * P for _ in range(F)]
    if case["mask"]:
        # Strong: the mask is strong there and the phases agree within the angle.
        sigm = window_coefficients(read_samples(mask_path, count_line=False), P, scales)
        mmods = [[cmag(c) for c in row] for row in sigm]
        thr_mask = f32(max(max(r) for r in mmods) * epss)
        angle = f32(case["angle"])

        def on_cut(c):
            return c[0] < 0.0 and abs(c[1]) <= 1e-4 * abs(c[0])

        diff = [[f32(abs(f32(phase_deg(siga[k][t]) - phase_deg(sigm[k][t])))) for t in range(P)] for k in range(F)]
        strong_at = [[mmods[k][t] > thr_mask and diff[k][t] < angle for t in range(P)] for k in range(F)]
        weak_at = [[not s for s in row] for row in strong_at]
        undecided = [[mmods[k][t] > thr_mask and (on_cut(siga[k][t]) or on_cut(sigm[k][t])) for t in range(P)]
                     for k in range(F)]
        closest = min(min(abs(m - thr_mask) / thr_mask for r in mmods for m in r),
                      min(abs(diff[k][t] - angle) / angle for k in range(F) for t in range(P) if not undecided[k][t]))
    else:
        wmax = max(max(r) for r in mods)
        thr_high = f32(wmax * epss)
        strong_at = [[m > thr_high for m in row] for row in mods]
        weak_at = [[0.0 <= m <= thr_high for m in row] for row in mods]
        closest = min(abs(m - thr_high) / thr_high for r in mods for m in r)

    def kept(k, c):
        return f32(f32(f32(1.0 / scales[k]) * c[0]) / RECON)

    # Per point the (strong, weak) pairs of every choice at its undecided positions.
    choices = []
    for t in range(P):
        open_rows = [k for k in range(F) if undecided[k][t]]
        pairs = []
        for flips in range(2 ** len(open_rows)):
            flipped = {k for i, k in enumerate(open_rows) if flips >> i & 1}
            is_strong = [strong_at[k][t] != (k in flipped) for k in range(F)]
            ivs = [kept(k, siga[k][t]) if is_strong[k] else 0.0 for k in range(F)]
            ivw = [kept(k, siga[k][t]) if weak_at[k][t] != (k in flipped) else 0.0 for k in range(F)]
            pairs.append((int_tabulated(scales, ivs), int_tabulated(scales, ivw)))
        choices.append(pairs)

    g1000 = f32(g * 1000.0)
    wfreq = [f32(f32(g1000 / s) / f32(DT)) for s in scales]
    files = {
        "sis": [pairs[0][0] for pairs in choices],
        "siw": [pairs[0][1] for pairs in choices],
        "ts": [f32(s * f32(DT)) for s in scales],
        "frq": [f32(v / 1000.0) for v in wfreq],
        "hw": [sum(1 for w in row if w) for row in weak_at],
    }
    return {"series." + ext: files[ext] for ext in case["files"]}, closest, choices


def fmt(v):
    return "%-15.7G" % v


def values_in(path):
    with open(path) as f:
        return [float(l) for l in f.read().split("\n")[:-1] if "!" not in l]


def settle(expected_dir, files, choices):
    """At points with undecided positions, the choice closest to the expected pair."""
    if all(len(pairs) == 1 for pairs in choices):
        return
    sis, siw = values_in(os.path.join(expected_dir, "series.sis")), values_in(os.path.join(expected_dir, "series.siw"))
    if len(sis) != len(choices) or len(siw) != len(choices):
        return  # the layout check reports it
    settled = 0
    for t, pairs in enumerate(choices):
        best = min(pairs, key=lambda p: abs(p[0] - sis[t]) + abs(p[1] - siw[t]))
        files["series.sis"][t], files["series.siw"][t] = best
        settled += len(pairs) > 1
    print("%d points hold a phase that rounding puts at +180 or -180: either choice accepted" % settled)


def check(expected_dir, files, closest):
    ok = True
    worst = 0.0
    for name, values in files.items():
        with open(os.path.join(expected_dir, name)) as f:
            lines = f.read().split("\n")
        if lines[-1] != "":
            print("%s: no line feed after the last value" % name)
            ok = False
        lines = [l for l in lines[:-1] if "!" not in l]
        if len(lines) != len(values):
            print("%s: %d lines, reference %d" % (name, len(lines), len(values)))
            ok = False
            continue
        if name.endswith(".hw"):
            same = sum(1 for l, v in zip(lines, values) if l == "%d" % v)
            status = "ok" if same == len(lines) else "FAIL (must match exactly)"
            ok = ok and same == len(lines)
            print("%-11s %3d lines, %3d identical: %s" % (name, len(lines), same, status))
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
    print("closest to a threshold: %.2e relative" % closest)
    if closest < 1e-5:
        print("a modulus or phase difference lies within 1e-5 of its threshold: the selection may depend on rounding")
        ok = False
    print("largest deviation: %.2e (tolerance %g): %s" % (worst, TOLERANCE, "PASS" if ok else "FAIL"))
    return ok


def main(argv):
    names = argv[1:] or list(CASES)
    ok = True
    for name in names:
        if name not in CASES:
            print("no case %s (cases: %s)" % (name, ", ".join(CASES)))
            return 1
        print("case %s" % name)
        files, closest, choices = compute(CASES[name], os.path.join(HERE, "series.dat"),
                                          os.path.join(HERE, "mask.dat"))
        expected_dir = os.path.join(HERE, "expected", name)
        settle(expected_dir, files, choices)
        ok = check(expected_dir, files, closest) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
