"""The kelvor module against the program: the golden cases, the keyword
options' switches, the error classes, threads, reading and writing result
sets, pickling."""
import os
import pickle
import resource
import subprocess
import sys
import threading

import numpy as np
import pytest

import kelvor
from kelvor import _core
from conftest import GOLDEN, SOURCE, golden_copy, run_program


# ---------------------------------------------------------------- golden cases

def golden_cases():
    """The cases of tests/e2e/golden.test: name, copies, last args, folder."""
    cases, case = [], None
    with open(os.path.join(SOURCE, "tests", "e2e", "golden.test")) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("=== "):
                case = {"name": line[4:], "copies": [], "args": None, "dir": None}
                cases.append(case)
            elif case and line.startswith("copy: "):
                case["copies"].append(line[6:].split()[0])
            elif case and line.startswith("args: "):
                case["args"] = line[6:].split()
            elif case and line.startswith("expect-dir: "):
                case["dir"] = os.path.normpath(os.path.join(SOURCE, "tests", "e2e", line[12:].strip()))
    return cases


def value_lines(path):
    """A result file's values: its lines less the comment and header lines."""
    with open(path, "rb") as f:
        return b"".join(line for line in f if not line.startswith(b"!"))


def separate_like_program(args, folder):
    """Each data file of a command line, separated by the module with the same
    switches; yields the data file and its result."""
    switches = [a for a in args if a.startswith("-")]
    files = [a for a in args if not a.startswith("-")]
    upper = " ".join(switches).upper()
    mask = None
    for a in switches:
        if a.upper().startswith("--MASKFN="):
            mask = kelvor.read_data(os.path.join(GOLDEN, a[9:].lower()), headerless=True)
    headerless = kelvor._flag_given(kelvor._letters(" ".join(switches)), "O")
    for name in files:
        x = kelvor.read_data(os.path.join(folder, name), headerless)
        text = " ".join(switches)
        if "--CHECKSIZE" in upper:
            text = "-P%d %s" % (len(x), text)  # the first P counts: the file's length, as --CHECKSIZE makes it
        yield name, kelvor.separate(x, switches=text, mask=mask, statistics=True, scalogram=True)


@pytest.mark.parametrize("case", golden_cases(), ids=lambda c: c["name"])
def test_golden_case_through_module(case, tmp_path):
    for src in case["copies"]:
        golden_copy(os.path.basename(src), tmp_path)
    expected = case["dir"]
    checked = 0
    for name, r in separate_like_program(case["args"], tmp_path):
        stem = os.path.splitext(name)[0]
        files = {".sis": (r.strong, "sis"), ".siw": (r.weak, "siw"), ".ts": (r.time_scales, "ts"),
                 ".frq": (r.frequencies, "frq"), ".sdv": (r.deviations, "sdv")}
        for key, ext in (("series", ".kto"), ("strong", ".kts"), ("weak", ".ktw")):
            files[ext] = (r.kurtosis[key], ext)
        for ext, (values, _label) in files.items():
            path = os.path.join(expected, stem + ext)
            if not os.path.exists(path):
                continue
            assert _core.value_text(values, path) == value_lines(path), "%s differs" % (stem + ext)
            checked += 1
    assert checked >= 2


# ------------------------------------------------------- keywords and switches

# keyword, value, the switch it stands for, the library's option, its value.
KEYWORD_CASES = [
    ("points", 128, "-P128", "points", 128),
    ("scales", 16, "-F16", "scales", 16),
    ("v", 0.3, "-V0.3", "threshold", np.float32(0.3)),
    ("w", 0.1, "-W0.1", "low_threshold", np.float32(0.1)),
    ("band_stop", True, "-J", "bandstop", True),
    ("w0", 6, "-E6", "w0", 6.0),
    ("sigma", 0.7, "-M0.7", "sigma", np.float32(0.7)),
    ("dt", 1e-5, "-I0.00001", "dt", np.float32(1e-5)),
    ("dyadic", True, "-Y", "dyadic", True),
    ("zero_dilations", [1, 3, 4], "-X1,3,4", "zeroed", [1, 3, 4]),
    ("zero_dilations", "2-4", "-X2-4", "zeroed", [2, 3, 4]),
    ("two_stage", True, "-A", "two_stage", True),
    ("normalise", "divide", "-Z1", "normalise", 1),
    ("normalise", "multiply", "-Z2", "normalise", 2),
    ("smooth", "threshold", "-R1", "output_filter", 1),
    ("smooth", "butterworth", "-R2", "output_filter", 2),
    ("smooth", 3, "-R3", "output_filter", 3),
    ("fill", "smallest", "-N", "smallest_fill", True),
    ("fill", "zero", None, "smallest_fill", False),
    ("mirror", True, "--MIRROR", "mirror", 1),
    ("mirror", "plain", "--MIRROR2", "mirror", 2),
    ("add_mean", True, "--MEAN", "add_mean", True),
    ("rule", "log", "--LOGINT", "log_integral", True),
    ("rule", "spline", "--SPLINEINT", "spline_integral", True),
    ("rule", "auto", None, "log_integral", False),
    ("angle", 30, "--ANGLE=30", "angle", 30.0),
    ("phase_sensitive", True, "--MASKFN=mask", "phase_sensitive", True),
    ("signif", 0.95, "--SIGNIF=0.95", "significance", np.float32(0.95)),
    ("noise", "white", "--NOISE=WHITE", "white_noise", True),
    ("alpha", 0.7, "--ALPHA=0.7", "alpha", np.float32(0.7)),
]


@pytest.mark.parametrize("keyword,value,switch,option,expected", KEYWORD_CASES,
                         ids=["%s=%r" % (c[0], c[1]) for c in KEYWORD_CASES])
def test_keyword_stands_for_its_switch(keyword, value, switch, option, expected):
    base = {"points": 64, "v": 0.3}
    if keyword == "w":
        base["v"] = 0.4
    if keyword in ("signif", "noise", "alpha"):
        base = {"points": 64, "signif": 0.9}
    kw = dict(base, **{keyword: value})
    text = kelvor.switch_text(**kw)
    args = text.split()
    if switch is None:
        assert not any(a.startswith(("-N", "--LOGINT", "--SPLINEINT")) for a in args), text
    else:
        assert switch in args, text
    got = kelvor.Separator(**kw)._core.options[option]
    assert got == expected
    # The switch text the library gives back reads as the same options.
    again = kelvor.Separator(switches=text)._core.options
    assert again == kelvor.Separator(**kw)._core.options


def test_every_keyword_has_a_case_and_its_help():
    assert {name for name, *_ in kelvor.OPTIONS} <= {c[0] for c in KEYWORD_CASES}
    doc = kelvor.separate.__doc__
    for section in ("Parameters", "Returns", "Raises", "Examples"):
        assert "\n    %s\n    ---" % section in doc
    for name, switch, _kind, _doc in kelvor.OPTIONS:
        assert "    %s : " % name in doc and "``%s``" % switch in doc, name


def test_keywords_and_switches_give_the_same_numbers():
    x = kelvor.read_data(os.path.join(GOLDEN, "series.dat"))
    a = kelvor.separate(x, points=128, scales=16, v=0.4, w=0.1, band_stop=True, zero_dilations=[2, 5], w0=6,
                        smooth="butterworth")
    b = kelvor.separate(x, switches="-P128F16 -V0.4 -W0.1 -J -X2,5 -E6 -R2")
    assert a.strong.tobytes() == b.strong.tobytes() and a.weak.tobytes() == b.weak.tobytes()


def test_offset_picks_the_window_as_switch_K():
    x = kelvor.read_data(os.path.join(GOLDEN, "series.dat"))
    a = kelvor.separate(x, points=100, offset=20, scales=16, v=0.3)
    b = kelvor.separate(x, switches="-P100 -F16 -V0.3 -K20")
    c = kelvor.separate(x[20:120], scales=16, v=0.3)
    assert a.strong.tobytes() == b.strong.tobytes() == c.strong.tobytes()
    assert np.array_equal(a.series, x[20:120])


def test_scalogram_fields():
    x = kelvor.read_data(os.path.join(GOLDEN, "series.dat"))
    r = kelvor.separate(x, points=120, scales=16, v=0.3, mirror=True, scalogram=True)
    F, C = r.modulus.shape
    assert F == 16 and C == 120 + 2 * r.margin and r.margin > 0
    assert len(r.periods) == len(r.scales) == len(r.frequencies) == F and len(r.coi) == C
    assert r.modulus.max() == pytest.approx(r.largest_modulus)
    assert r.thresholds["high"] == pytest.approx(0.3 * r.largest_modulus, rel=1e-6)


# ---------------------------------------------------------------- error classes

def program_stderr(program, args, tmp_path, status):
    golden_copy("series.dat", tmp_path)
    return run_program(program, args + ["series.dat"], tmp_path, status)


@pytest.mark.parametrize("options,args,status", [
    ({"v": 1.5}, ["-V1.5"], 4),
    ({"v": 0.3, "scales": 500}, ["-V0.3", "-F500"], 4),
    ({"v": 0.3, "w": 0.5}, ["-V0.3", "-W0.5"], 4),
    ({"v": 0.3, "points": 1}, ["-V0.3", "-P1"], 4),
    ({"v": 0.3, "zero_dilations": "3-1"}, ["-V0.3", "-X3-1"], 1),
], ids=["threshold", "scales", "low threshold", "points", "dilation range"])
def test_refused_option_raises_the_programs_message(options, args, status, program, tmp_path):
    x = np.zeros(136, dtype=np.float32)
    with pytest.raises(kelvor.OptionError) as e:
        kelvor.separate(x, **options)
    assert isinstance(e.value, ValueError) and isinstance(e.value, kelvor.Error)
    assert e.value.status == status
    assert e.value.message.startswith("PANIC:")
    assert e.value.message in program_stderr(program, args, tmp_path, status)


def test_bad_data_raises_data_error(program, tmp_path, monkeypatch):
    x = np.ones(64, dtype=np.float32)
    x[5] = np.nan
    with pytest.raises(kelvor.DataError) as e:
        kelvor.separate(x, v=0.3)
    assert isinstance(e.value, ValueError) and e.value.status == 5
    with pytest.raises(kelvor.DataError) as e:
        kelvor.separate(np.ones(50), points=64, v=0.3)
    assert e.value.status == 5 and "Too few datapoints: 50" in e.value.message
    # A row the reader refuses: the program's message and status.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "bad.dat").write_text("3\n1.0\n2.0x\n3.0\n")
    with pytest.raises(kelvor.DataError) as e:
        kelvor.read_data("bad.dat")
    assert "\n" + e.value.message == run_program(program, ["-V0.3", "-P3", "bad.dat"], tmp_path, e.value.status)


def test_missing_file_raises_file_error(program, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(kelvor.FileError) as e:
        kelvor.read_data("none.dat")
    assert isinstance(e.value, OSError) and e.value.status == 4
    assert "\n" + e.value.message == run_program(program, ["-V0.3", "none.dat"], tmp_path, 4)


def test_out_of_memory_raises_memory_error():
    # In a process of its own, under an address-space limit that the work
    # memory of P 65536 and 384 scales exceeds.
    code = """
import resource, kelvor
resource.setrlimit(resource.RLIMIT_AS, (600 << 20, 600 << 20))
try:
    kelvor.Separator(65536, scales=384, v=0.3)
except kelvor.OutOfMemoryError as e:
    assert isinstance(e, MemoryError) and e.status == 2, e
    print("status", e.status, e.message.splitlines()[0])
"""
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith("status 2 PANIC:"), p.stdout + p.stderr


def test_errors_pickle():
    e = kelvor._errors.error_for("PANIC: Result not finite: a.sis\n", 5)
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is kelvor.DataError and back.message == e.message and back.status == 5


def test_nothing_is_printed(tmp_path, capfd, monkeypatch):
    monkeypatch.chdir(tmp_path)
    kelvor.separate(np.sin(np.arange(256) / 3.0), v=0.3, scales=16, smooth=1, two_stage=True, w=0.1)
    kelvor.separate(np.sin(np.arange(256) / 3.0), v=0.3, scales=16, mirror="plain")
    with pytest.raises(kelvor.Error):
        kelvor.separate(np.zeros(64), v=2.0)
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    assert not os.path.exists(tmp_path / "logfile")


# ----------------------------------------------------------------------- threads

def test_threads_separate_at_once_with_the_gil_released():
    P = 65536
    rng = np.random.default_rng(3)
    series = [np.cumsum(rng.standard_normal(P)).astype(np.float32) for _ in range(2)]
    alone = [kelvor.separate(x, v=0.2, scales=64) for x in series]
    results = [None, None]
    inside = [0, 0]

    def work(i):
        sep = kelvor.Separator(P, v=0.2, scales=64)
        inside[i] = 1
        results[i] = sep(series[i])
        inside[i] = 2

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    # While a worker is inside its call, this thread runs Python code: with
    # the GIL held through the call it could not see one inside more than
    # once, between setting the mark and entering the call.
    seen_inside = 0
    while any(t.is_alive() for t in threads):
        seen_inside += 1 in inside
        threading.Event().wait(0.001)
    for t in threads:
        t.join()
    for r, a in zip(results, alone):
        assert r.strong.tobytes() == a.strong.tobytes() and r.weak.tobytes() == a.weak.tobytes()
    assert seen_inside > 2


# ----------------------------------------------------- result sets and pickling

def test_read_round_trips_a_result_set(program, tmp_path):
    data = golden_copy("series.dat", tmp_path)
    run_program(program, ["-P128", "-F16", "-V0.3", "-Z", "-D", "-H", "-L", "-Q", "-B", "-K4", "--SCALOGRAM",
                          "series.dat"], tmp_path)
    r = kelvor.read(data)
    stem = str(tmp_path / "series")
    assert _core.value_text(r.strong, "x") == open(stem + ".sis", "rb").read()
    assert _core.value_text(r.weak, "x") == open(stem + ".siw", "rb").read()
    for values, ext in ((r.deviations, ".sdv"), (r.time_scales, ".ts"), (r.frequencies, ".frq"),
                        (r.kurtosis["series"], ".kto"), (r.kurtosis["weak"], ".ktw")):
        assert _core.value_text(values, "x") == open(stem + ext, "rb").read(), ext
    assert np.array_equal(r.modulus, np.load(stem + ".scl.npy"))
    assert r.offset == 4 and np.array_equal(r.series, kelvor.read_data(data)[4:132])
    # The module's own separation of the same window matches what was read.
    mine = kelvor.separate(kelvor.read_data(data), switches="-P128 -F16 -V0.3 -Z -K4", scalogram=True)
    assert np.array_equal(mine.modulus, r.modulus)
    assert _core.value_text(mine.deviations, "x") == _core.value_text(r.deviations, "x")
    # Written again by the module under another name, read back the same.
    copy = str(tmp_path / "copy.dat")
    assert kelvor.write(r, copy) == [str(tmp_path / "copy.sis"), str(tmp_path / "copy.siw")]
    back = kelvor.read(copy)
    assert back.strong.tobytes() == r.strong.tobytes() and back.weak.tobytes() == r.weak.tobytes()


def test_write_is_whole_or_nothing_and_keeps_existing(tmp_path):
    r = kelvor.separate(np.sin(np.arange(64) / 2.0), v=0.3, scales=8)
    data = str(tmp_path / "a.dat")
    kelvor.write(r, data)
    before = open(tmp_path / "a.sis", "rb").read()
    with pytest.raises(kelvor.DataError) as e:
        kelvor.write(r, data)
    assert "alredy exists" in e.value.message and e.value.status == 5
    # A result that is not finite writes nothing, not even the strong file.
    bad = pickle.loads(pickle.dumps(r))
    bad.weak = bad.weak.copy()
    bad.weak[3] = np.inf
    os.remove(tmp_path / "a.siw")
    with pytest.raises(kelvor.DataError):
        kelvor.write(bad, data, overwrite=True)
    assert open(tmp_path / "a.sis", "rb").read() == before
    assert not os.path.exists(tmp_path / "a.siw")
    assert sorted(os.listdir(tmp_path)) == ["a.sis"]


def test_separate_file_writes_the_programs_bytes(program, tmp_path):
    mine = tmp_path / "mine"
    theirs = tmp_path / "theirs"
    for d in (mine, theirs):
        d.mkdir()
        golden_copy("series.dat", d)
        golden_copy("nocount.dat", d)
    run_program(program, ["-P100", "-F16", "-V0.3", "-K8", "series.dat"], theirs)
    run_program(program, ["-P128", "-F16", "-V0.3", "-O", "nocount.dat"], theirs)
    golden_copy("long.dat", theirs)
    golden_copy("long.dat", mine)
    run_program(program, ["-P1024", "-F24", "--SIGNIF=0.9", "--NOISE=WHITE", "long.dat"], theirs)
    kelvor.separate_file(str(mine / "series.dat"), points=100, scales=16, v=0.3, offset=8)
    kelvor.separate_file(str(mine / "nocount.dat"), switches="-P128 -F16 -V0.3 -O")
    kelvor.separate_file(str(mine / "long.dat"), points=1024, scales=24, signif=0.9, noise="white")
    for name in ("series.sis", "series.siw", "nocount.sis", "nocount.siw", "long.sis", "long.siw"):
        assert open(mine / name, "rb").read() == open(theirs / name, "rb").read(), name
    with pytest.raises(kelvor.OptionError):
        kelvor.separate_file(str(mine / "series.dat"), switches="-P100 -V0.3 -H -S")


def test_objects_pickle():
    x = np.sin(np.arange(128) / 3.0)
    sep = kelvor.Separator(128, v=0.3, scales=16)
    again = pickle.loads(pickle.dumps(sep))
    assert again.length == 128
    assert again(x).strong.tobytes() == sep(x).strong.tobytes()
    r = pickle.loads(pickle.dumps(sep(x, scalogram=True)))
    assert r.modulus.shape == (16, 128)
    assert pickle.loads(pickle.dumps(kelvor.separate)) is kelvor.separate
    assert pickle.loads(pickle.dumps(kelvor.Options(v=0.3))) == kelvor.Options(v=0.3)


def test_plot_draws_a_result_object(tmp_path):
    x = kelvor.read_data(os.path.join(GOLDEN, "series.dat"))
    r = kelvor.separate(x, points=128, scales=16, v=0.3, scalogram=True, statistics=True)
    out = kelvor.plot(r, str(tmp_path / "r.png"))
    with open(out, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"


def test_stub_names_every_public_name():
    with open(os.path.join(os.path.dirname(kelvor.__file__), "__init__.pyi")) as f:
        stub = f.read()
    for name in kelvor.__all__:
        assert ("def %s(" % name) in stub or ("class %s(" % name) in stub or ("class %s:" % name) in stub \
            or ("%s:" % name) in stub, name
