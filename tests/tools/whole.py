#!/usr/bin/python3
"""--WHOLE: tiled separation of records of any length.

- agreement: a record of 65536 samples tiled as 8 x 8192 against the
  one-window run over it with the same scales (-F chosen so that the tile's
  table is the start of the window's, the window's larger scales cut by -X,
  --LOGINT), plain and band modes: every sample within TOL of the results'
  rms, except where a coefficient lies so near a threshold (1e-5 relative,
  found in the one-window run's scalogram) that either side is right; no
  seam at the tile boundaries;
- a record of exactly P samples against the one-window run (default rule);
- a long record written through a FIFO (never stored): peak RSS under the
  stated bound, strong + weak + remainder = input;
- SIGTERM in the middle leaves no file; a bad row far down is named;
- kelvor-plot draws a long record, whole and over a range.

Usage: whole.py KELVOR [LONG [--sanitized]]
  LONG: samples of the long record (10**7); --sanitized: the program is built
  with the sanitizers, whose shadow memory no bound of the program's own covers,
  so the peak RSS is reported, not checked.
"""
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

KELVOR = os.path.abspath(sys.argv[1])
LONG = int(sys.argv[2]) if len(sys.argv) > 2 else 10**7
SANITIZED = "--sanitized" in sys.argv[3:]
TOL = 1e-4      # agreement, relative to the rms of the result
NEAR = 1e-5     # a modulus this close to a threshold may go either way
KURT_TOL = 3e-3  # kurtoses (the one-window run sums in single precision), relative to 1 + the largest
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


CHUNK = 1 << 16


def record(t0, m, seed=5, band_limited=False):
    """Samples t0 .. t0 + m - 1 of a test record (t0 a multiple of CHUNK and
    m at most CHUNK, or the noise differs): a modulated carrier, bursts,
    noise and a slow drift (periods far beyond any tile). band_limited: no
    drift, and the noise differenced, which leaves next to no power at
    periods of a thousand samples and more."""
    t = np.arange(t0, t0 + m, dtype=np.float64)
    rng = np.random.default_rng([seed, t0])
    noise = rng.standard_normal(m + 1)
    noise = np.diff(noise) / math.sqrt(2) if band_limited else noise[1:]
    drift = 0.0 if band_limited else np.sin(2 * np.pi * t / 300000.0)
    return (np.sin(2 * np.pi * t / 37.0) * (1 + 0.8 * np.sin(2 * np.pi * t / 3000.0)) ** 2
            + 0.5 * np.sin(2 * np.pi * t / 150.0 + 1) * ((t % 5000) < 2500) + 0.3 * noise + drift)


def write_record(f, n, bad=0):
    f.write("%d\n" % n)
    for t0 in range(0, n, CHUNK):
        m = min(CHUNK, n - t0)
        lines = ["%.5f\n" % v for v in record(t0, m)]
        if bad and t0 < bad <= t0 + m:
            lines[bad - 1 - t0] = "1.0x\n"
        f.write("".join(lines))


def read_values(path):
    """A result file of one value per row, read in slices (a long one too)."""
    parts = []
    with open(path) as f:
        while True:
            block = f.readlines(1 << 24)
            if not block:
                break
            parts.append(np.array([float(v) for v in block]))
    return np.concatenate(parts) if parts else np.zeros(0)


def run(args, cwd, check_rc=True, env=None):
    p = subprocess.run([KELVOR, "-#3", "-S"] + args, cwd=cwd, capture_output=True, text=True, env=env)
    if check_rc:
        check(p.returncode == 0, "%s: status %d: %s" % (" ".join(args), p.returncode, p.stderr[-500:]))
    return p


def near_threshold(scl, thresholds):
    m = scl.astype(np.float64)
    near = np.zeros(m.shape[1], dtype=bool)
    for thr in thresholds:
        near |= (np.abs(m / thr - 1.0) < NEAR).any(axis=0)
    return near


def agreement(d):
    n, p = 65536, 8192
    # The tile's largest scale is cut in both runs (-X61): the window run
    # would integrate across it as an inner point, the tile as its end
    # point. So both integrals are the same sums over scales 1 .. 60. The
    # record has little power at the window's larger scales, so the largest
    # modulus, and with it the thresholds, are the same.
    x = np.concatenate([record(t0, CHUNK, band_limited=True) for t0 in range(0, n, CHUNK)])
    for name in ("w", "o"):
        with open(os.path.join(d, name + ".dat"), "w") as f:
            f.write("%d\n" % n)
            f.writelines("%.6f\n" % v for v in x)
    x = np.loadtxt(os.path.join(d, "w.dat"), skiprows=1)
    # Geometric tables: s_k = s_0 r^(k/(F-1)), r = P/8. The 61 scales of
    # 8192 samples are the first 61 of 79 over 65536 (ratio 2^10 vs 2^13).
    for mode in (["-V0.3"], ["-V0.3", "-W0.05"]):
        label = " ".join(mode)
        run(["-P65536", "-F79", "-X61-79", "--LOGINT", "--SCALOGRAM", "-B", "-H", "-L"] + mode + ["o.dat"], d)
        run(["-P8192", "-F61", "-X61", "--LOGINT", "-B", "-H", "-L", "--WHOLE"] + mode + ["w.dat"], d)
        ts_o = np.loadtxt(os.path.join(d, "o.ts"))
        ts_w = np.loadtxt(os.path.join(d, "w.ts"))
        check(len(ts_w) == 61 and np.allclose(ts_o[:61], ts_w, rtol=1e-6), label + ": scale tables coincide")
        scl = np.load(os.path.join(d, "o.scl.npy"))[:61]
        wmax = float(np.load(os.path.join(d, "o.scl.npy")).max())
        thresholds = [0.3 * wmax] + ([0.05 * wmax] if "-W0.05" in mode else [])
        near = near_threshold(scl, thresholds)
        check(near.sum() < n // 1000, "%s: %d samples near a threshold" % (label, near.sum()))
        r = read_values(os.path.join(d, "w.sir"))
        for ext in (".sis", ".siw"):
            a = read_values(os.path.join(d, "o" + ext))
            b = read_values(os.path.join(d, "w" + ext))
            if not check(len(b) == n, "%s %s: %d values" % (label, ext, len(b))):
                continue
            rms = math.sqrt(float((a * a).mean()))
            diff = np.abs(a - b)
            worst = float(diff[~near].max()) / rms
            print("%s %s: largest difference %.2e of the rms (%d samples near a threshold left out)"
                  % (label, ext, worst, near.sum()))
            check(worst <= TOL, "%s %s: difference %.2e of the rms" % (label, ext, worst))
            steps = np.abs(np.diff(b))
            bounds = np.arange(p, n, p) - 1
            inner = np.delete(steps, bounds)
            check(steps[bounds].max() <= inner.max(), "%s %s: a seam at a tile boundary" % (label, ext))
            ref_steps = np.abs(np.diff(a))[bounds]
            check((steps[bounds] <= ref_steps + 2 * TOL * rms).all(), "%s %s: boundary steps" % (label, ext))
        s = read_values(os.path.join(d, "w.sis"))
        w = read_values(os.path.join(d, "w.siw"))
        check(np.abs(s + w + r - x).max() <= 1e-5 * (1 + np.abs(x).max()), label + ": strong + weak + remainder")
        # Kurtoses over the whole record, from sums across the tiles.
        for ext in (".kto", ".kts", ".ktw"):
            a = read_values(os.path.join(d, "o" + ext))[:60]
            b = read_values(os.path.join(d, "w" + ext))[:60]
            worst = float(np.abs(a - b).max() / (1 + np.abs(a).max()))
            print("%s %s: largest difference %.2e" % (label, ext, worst))
            check(worst <= KURT_TOL, "%s %s: kurtosis off by %.2e" % (label, ext, worst))


def one_window(d):
    """A record of P samples: the one-window run's results (spline rule)."""
    n = 4096
    x = record(0, n)
    for name in ("a", "b"):
        with open(os.path.join(d, name + ".dat"), "w") as f:
            f.write("! one window\n%d\n" % n)
            f.writelines("%.6f\n" % v for v in x)
    per_scale = ["-Z", "-D", "-H", "-L", "-U", "-Q", "-B", "--SCALOGRAM"]
    run(["-P4096", "-F48", "-V0.25", "a.dat"] + per_scale, d)
    run(["-P4096", "-F48", "-V0.25", "--WHOLE", "b.dat"] + per_scale, d)
    scl = np.load(os.path.join(d, "a.scl.npy"))
    scl_w = np.load(os.path.join(d, "b.scl.npy"))
    check(scl_w.shape == scl.shape and np.abs(scl_w - scl).max() <= 1e-5 * scl.max(), "record of P: scalogram")
    meta = json.load(open(os.path.join(d, "b.scl.json")))
    check(meta["whole"] and meta["shape"] == [48, n] and len(meta["coi"]) == n, "record of P: .scl.json")
    for ext in (".sdv", ".frq", ".ts", ".hw", ".kto", ".kts", ".ktw"):
        a = read_values(os.path.join(d, "a" + ext))
        b = read_values(os.path.join(d, "b" + ext))
        tol = 2.0 if ext == ".hw" else KURT_TOL * (1 + np.abs(a).max())
        check(len(a) == len(b) and np.abs(a - b).max() <= tol, "record of P %s: %s" % (ext, np.abs(a - b).max()))
    near = near_threshold(scl, [0.25 * float(scl.max())])
    for ext in (".sis", ".siw"):
        a = read_values(os.path.join(d, "a" + ext))
        b = read_values(os.path.join(d, "b" + ext))
        rms = math.sqrt(float((a * a).mean()))
        worst = float(np.abs(a - b)[~near].max()) / rms
        print("record of P %s: largest difference %.2e of the rms" % (ext, worst))
        check(worst <= TOL, "record of P %s: %.2e of the rms" % (ext, worst))
    # The phase-sensitive mode with the record as its own mask: every phase
    # difference is 0, so it keeps what the plain mode keeps at V 0.01 (the
    # mask's threshold); the mask is tiled alongside the data, here in 4 tiles.
    with open(os.path.join(d, "MASK.DAT"), "w") as f:
        f.writelines("%.6f\n" % v for v in x)
    run(["-P1024", "-F32", "--MASKFN=MASK.DAT", "--WHOLE", "b.dat"], d)
    masked = [read_values(os.path.join(d, "b" + e)) for e in (".sis", ".siw")]
    run(["-P1024", "-F32", "-V0.01", "--WHOLE", "b.dat"], d)
    plain = [read_values(os.path.join(d, "b" + e)) for e in (".sis", ".siw")]
    for m, q, e in zip(masked, plain, (".sis", ".siw")):
        off = np.abs(m - q) > TOL * math.sqrt(float((q * q).mean()))
        check(len(m) == n and off.sum() <= 2, "mask as its own record %s: %d samples differ" % (e, off.sum()))
    # A mask shorter than the record ends the run, naming it.
    with open(os.path.join(d, "MASK.DAT"), "w") as f:
        f.writelines("%.6f\n" % v for v in x[:3000])
    p = run(["-P1024", "-F32", "--MASKFN=MASK.DAT", "--WHOLE", "b.dat"], d, check_rc=False)
    check(p.returncode == 5 and "maskFile: MASK.DAT" in p.stderr, "short mask: %s" % p.stderr[-200:])
    # -K: the record starts after K rows.
    run(["-P4096", "-F48", "-V0.25", "-K5", "--WHOLE", "b.dat"], d)
    xs = np.loadtxt(os.path.join(d, "b.dat"), skiprows=2)[5:]
    s, w, r = (read_values(os.path.join(d, "b" + e)) for e in (".sis", ".siw", ".sir"))
    check(len(s) == n - 5 and len(r) == n - 5, "-K: %d rows" % len(s))
    check(np.abs(s + w + r - xs).max() <= 1e-5 * (1 + np.abs(xs).max()), "-K: strong + weak + remainder")


def fifo_writer(path, n, bad=0):
    def work():
        try:
            with open(path, "w") as f:
                write_record(f, n, bad)
        except BrokenPipeError:
            pass
    th = threading.Thread(target=work)
    th.start()
    return th


def smooth(n):
    for f in (2, 3, 5, 7):
        while n % f == 0:
            n //= f
    return n == 1


def memory_bound(p, f, sigma=1.0, w0=5.0):
    """The stated bound: 8 MiB + 8 F P + 4 F N + 64 N bytes, N the transform
    length of a tile (P and margins of 5 sigma times the largest scale)."""
    g = w0 / (2 * math.pi)
    smax = p * g / 4.0
    n = p + 2 * math.ceil(5 * sigma * smax * (1 + 1e-6))
    while not smooth(n):
        n += 1
    return 8 * 2**20 + 8 * f * p + 4 * f * n + 64 * n


def long_record(d):
    path = os.path.join(d, "long.dat")
    os.mkfifo(path)
    th = fifo_writer(path, LONG)
    p = subprocess.Popen([KELVOR, "-#3", "-S", "-P8192", "-F32", "-V0.3", "--WHOLE", "long.dat"], cwd=d)
    # The peak resident set of the program's own memory (the rusage of a
    # child also counts what it shared with this process before exec).
    peak = 0
    while p.poll() is None:
        try:
            with open("/proc/%d/status" % p.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
        time.sleep(0.05)
    th.join()
    check(p.returncode == 0, "long record: status %d" % p.returncode)
    bound = memory_bound(8192, 32)
    print("record of %d samples: peak RSS %.1f MB, bound %.1f MB" % (LONG, peak / 1e6, bound / 1e6))
    check(SANITIZED or peak <= bound, "peak RSS %d above the bound %d" % (peak, bound))
    worst, count = 0.0, 0
    files = [open(os.path.join(d, "long" + e)) for e in (".sis", ".siw", ".sir")]
    for t0 in range(0, LONG, CHUNK):
        m = min(CHUNK, LONG - t0)
        x = np.array(["%.5f" % v for v in record(t0, m)], dtype=np.float64)
        got = [np.array([float(next(fp)) for _ in range(m)]) for fp in files]
        worst = max(worst, float(np.abs(got[0] + got[1] + got[2] - x).max()))
        count += m
    check(all(fp.readline() == "" for fp in files), "long record: more values than samples")
    check(worst <= 1e-5 * 4, "long record: strong + weak + remainder off by %g" % worst)
    for fp in files:
        fp.close()
    for e in (".sis", ".siw", ".sir"):
        os.unlink(os.path.join(d, "long" + e))


def faults(d):
    # SIGTERM in the middle: nothing of the set, no temporary.
    path = os.path.join(d, "term.dat")
    with open(path, "w") as f:
        write_record(f, 2 * 10**6)
    p = subprocess.Popen([KELVOR, "-#3", "-P8192", "-F256", "-V0.3", "--WHOLE", "term.dat"], cwd=d,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    running = p.poll() is None
    p.send_signal(signal.SIGTERM)
    rc = p.wait()
    check(running and rc == -signal.SIGTERM, "SIGTERM: status %d (running %s)" % (rc, running))
    left = [e for e in os.listdir(d) if e.startswith(".term") or e.startswith("term.")]
    check(left == ["term.dat"], "SIGTERM left %s" % left)
    # A bad row at 5 000 000 of a record never stored.
    path = os.path.join(d, "bad.dat")
    os.mkfifo(path)
    th = fifo_writer(path, 5 * 10**6 + 1000, bad=5 * 10**6)
    r = run(["-P8192", "-F8", "-V0.3", "--WHOLE", "bad.dat"], d, check_rc=False)
    th.join()
    check(r.returncode == 5, "bad row: status %d" % r.returncode)
    check("PANIC: Bad datafile: bad.dat  Datarow:5000000" in r.stderr, "bad row not named: %s" % r.stderr[-300:])
    check("Data character error." in r.stderr, "bad row: no character message")
    left = [e for e in os.listdir(d) if "bad." in e and e != "bad.dat"]
    check(not left, "bad row left %s" % left)


def refusals(d):
    with open(os.path.join(d, "r.dat"), "w") as f:
        f.write("%d\n" % 64)
        f.writelines("%.6f\n" % v for v in record(0, 64))
    for sw in ("-R", "--MIRROR", "--MEAN", "-A", "-N", "--CHECKSIZE", "--SIGNIF=0.95"):
        p = run(["-P32", "--WHOLE", sw, "r.dat"] + ([] if "SIGNIF" in sw else ["-V0.3"]), d, check_rc=False)
        check(p.returncode == 4 and "can not be used with --WHOLE" in p.stderr, "%s with --WHOLE accepted" % sw)
    check(not os.path.exists(os.path.join(d, "r.sis")), "refused run left a result")
    # The samples' temporary file goes to TMPDIR; where it cannot be made, nothing is left.
    p = run(["-P32", "-V0.3", "--WHOLE", "r.dat"], d, check_rc=False, env=dict(os.environ, TMPDIR="/nonexistent"))
    check(p.returncode == 5 and "Can not write temporary file" in p.stderr, "TMPDIR missing: %s" % p.stderr[-200:])
    check(not [e for e in os.listdir(d) if e.startswith("r.s") or e.startswith(".r.")], "TMPDIR missing left files")
    # The scalogram's limit is named, at once, from the declared count.
    with open(os.path.join(d, "r.dat"), "w") as f:
        f.write("10000000\n1\n2\n3\n")
    p = run(["-P64", "-V0.3", "--WHOLE", "--SCALOGRAM", "r.dat"], d, check_rc=False)
    check(p.returncode == 5 and "above the limit of 2147483648 bytes" in p.stderr, "scalogram limit: %s" % p.stderr)
    check(not [e for e in os.listdir(d) if e.startswith("r.s") or e.startswith(".r.")], "scalogram limit left files")


def plot(d):
    """kelvor-plot on a long record: decimated, whole and over a range."""
    plotter = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "plot", "kelvor-plot")
    n = 20000
    with open(os.path.join(d, "pl.dat"), "w") as f:
        f.write("%d\n" % n)
        f.writelines("%.6f\n" % v for v in record(0, n))
    run(["-P2048", "-F32", "-V0.3", "-H", "-L", "--SCALOGRAM", "--WHOLE", "pl.dat"], d)
    for extra, out in (([], "all.png"), (["--range", "5000:7000"], "part.png"), (["--range", ":100"], "start.png")):
        p = subprocess.run([sys.executable, plotter, "pl.dat", "-o", out] + extra, cwd=d, capture_output=True, text=True)
        check(p.returncode == 0 and os.path.getsize(os.path.join(d, out)) > 0,
              "kelvor-plot %s: %s" % (" ".join(extra), p.stderr[-300:]))
    p = subprocess.run([sys.executable, plotter, "pl.dat", "--range", "9:3"], cwd=d, capture_output=True, text=True)
    check(p.returncode == 1 and "A must be below B" in p.stderr, "kelvor-plot took --range 9:3")
    # The phase-sensitive mode: the mask's selection is worked out and outlined.
    with open(os.path.join(d, "PLMASK.DAT"), "w") as f:
        f.writelines("%.6f\n" % v for v in record(0, n, seed=6))
    run(["-P2048", "-F32", "--MASKFN=PLMASK.DAT", "--SCALOGRAM", "--WHOLE", "pl.dat"], d)
    p = subprocess.run([sys.executable, plotter, "pl.dat", "-o", "mask.png"], cwd=d, capture_output=True, text=True)
    check(p.returncode == 0 and "not found" not in p.stderr and os.path.getsize(os.path.join(d, "mask.png")) > 0,
          "kelvor-plot, phase-sensitive: %s" % p.stderr[-300:])


def main():
    d = tempfile.mkdtemp(prefix="kelvor-whole-")
    try:
        agreement(d)
        one_window(d)
        refusals(d)
        plot(d)
        faults(d)
        long_record(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("whole: all checks passed")


main()
