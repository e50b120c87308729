"""Kelvor from Python: separates a time series into its strong (coherent) and
weak parts by thresholding its Morlet wavelet coefficients.

The numbers are the program's: for the same float32 samples and switches,
``separate(...).strong`` and ``.weak`` print with the program's format to
exactly the text of its ``.sis`` and ``.siw`` files.

Functions
---------
separate(x, **options)
    Separates one series.
Separator(points, **options)
    Plans once, separates many series of one length.
read(datafile)
    Loads the result set the program (or `write`) wrote beside a data file.
read_data(datafile)
    A data file's samples, as the program reads them.
write(result, datafile)
    Writes a result's ``.sis`` and ``.siw`` beside a data file, whole or not at all.
separate_file(datafile, **options)
    `read_data`, `separate` and `write` in one: what ``kelvor datafile`` does.
switch_text(**options)
    The command line's switches for keyword options.
plot(result, out)
    Draws a result as ``kelvor-plot`` draws a data file's results.

Every failure raises `Error` (see `OptionError`, `DataError`, `FileError`,
`OutOfMemoryError`) with the program's message and exit status; nothing is
printed and no ``logfile`` is written. The batch on Dask is in `kelvor.batch`.
"""
import math
import os
import textwrap

import numpy as np

from ._errors import DataError, Error, FileError, OptionError, OutOfMemoryError
from . import _core

__version__ = _core.version
__all__ = [
    "separate", "Separator", "Result", "Options", "read", "read_data", "write", "separate_file", "switch_text", "plot",
    "Error", "OptionError", "DataError", "FileError", "OutOfMemoryError", "OPTIONS",
]

# Keyword options: name, switch, kind, what it means. Kinds: int, float,
# flag (True gives the switch), and the choices listed in _CHOICES.
OPTIONS = (
    ("points", "-P", "int", "samples of the analysed window, 2 .. 65536 (default: the series' length less `offset`)"),
    ("scales", "-F", "int", "number of scales of the geometric transform, 2 .. 384 (default 256)"),
    ("v", "-V", "float", "threshold, a fraction (0 .. 1) of the largest modulus: coefficients above it "
                         "form the strong signal; required except with `mask` (then 0.01)"),
    ("w", "-W", "float", "low threshold below `v`: the weak signal keeps only the band between the two"),
    ("band_stop", "-J", "flag", "with `w`, the weak band becomes a band-stop"),
    ("w0", "-E", "float", "omega constant of the Morlet wavelet (default 5)"),
    ("sigma", "-M", "float", "time-frequency width of the wavelet (default 1)"),
    ("dt", "-I", "float", "time step of the samples (default 1)"),
    ("dyadic", "-Y", "flag", "dyadic scales 2, 4, 8, ... instead of `scales` geometric ones"),
    ("zero_dilations", "-X", "list", "dilations (1-based) set to zero: a list of ints or text like \"1,3-5\""),
    ("two_stage", "-A", "flag", "weak signal integrated over the scales, then smoothed over time"),
    ("normalise", "-Z", "choice", "per-scale standard deviation: \"divide\" (or 1), \"multiply\" (or 2)"),
    ("smooth", "-R", "choice", "smooth both results: \"threshold\" (or 1), \"butterworth\" (2), \"maximum\" (3)"),
    ("fill", "-N", "choice", "what rejected coefficients become: \"zero\" (default) or \"smallest\" "
                             "(the candidate of smallest modulus)"),
    ("mirror", "--MIRROR", "choice", "mirrored margins around the window: True or \"taper\" (tapered), "
                                     "\"plain\" (untapered)"),
    ("add_mean", "--MEAN", "flag", "the series' mean added back into both results"),
    ("rule", "--LOGINT", "choice", "integral over the scales: \"auto\" (default: Boole's rule on a spline, or "
                                   "where that fails its check the one in ln s), \"log\" (in ln s on the "
                                   "transform's own scales, at unit gain), \"spline\" (``--SPLINEINT``: "
                                   "Boole's rule on a spline whatever its check says)"),
    ("angle", "--ANGLE=", "float", "with `mask`: largest phase difference in degrees, 0 .. 180 (default 5)"),
    ("signif", "--SIGNIF=", "float", "significance level p (0 .. 1): each scale's thresholds from a noise "
                                     "background instead of `v`; `w` is then the weak band's lower level"),
    ("noise", "--NOISE=", "choice", "the background of `signif`: \"red\" (default) or \"white\""),
    ("alpha", "--ALPHA=", "float", "lag-1 coefficient of the red background (default: estimated from each series)"),
    ("phase_sensitive", "--MASKFN=", "flag", "the phase-sensitive mode, whose calls take a `mask` series "
                                             "(`separate` sets it when given a mask)"),
)
_CHOICES = {
    "normalise": {"divide": "1", "multiply": "2"},
    "smooth": {"threshold": "1", "butterworth": "2", "maximum": "3"},
    "fill": {"zero": None, "smallest": ""},
    "mirror": {"taper": "", "plain": "2"},
    "rule": {"auto": None, "log": "--LOGINT", "spline": "--SPLINEINT"},
    "noise": {"red": "RED", "white": "WHITE"},
}
_SWITCH_OF = {name: switch for name, switch, _kind, _doc in OPTIONS}
_KIND_OF = {name: kind for name, _switch, kind, _doc in OPTIONS}
# Result files a file run writes only on request: a file run of this module
# writes .sis and .siw, so it refuses the switches that ask for more.
_FILE_LETTERS = "DQHLUBT"


def _number(name, value):
    """A float as the command line takes it: fixed notation (an exponent's E
    would read as switch E), the shortest text that reads back the same."""
    try:
        v = float(value)
    except (TypeError, ValueError):
        raise OptionError("PANIC: Option %s is not a number: %r\n" % (name, value), 4) from None
    if math.isnan(v):
        raise OptionError("PANIC: Option %s is not a number.\n" % name, 4)
    if math.isinf(v):
        return ("-1" if v < 0 else "1") + "0" * 400
    return np.format_float_positional(v, trim="-")


def _integer(name, value):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise OptionError("PANIC: Option %s must be an integer: %r\n" % (name, value), 4)
    return str(int(value))


def _dilations(value):
    if isinstance(value, str):
        text = value.strip()
    else:
        text = ",".join(_integer("zero_dilations", d) for d in value)
    if not text:
        raise OptionError("PANIC: Option zero_dilations names no dilation.\n", 4)
    return text


def _choice(name, value):
    table = _CHOICES[name]
    if isinstance(value, str):
        key = value.lower()
        if key not in table:
            raise OptionError("PANIC: Option %s must be one of %s: %r\n"
                              % (name, ", ".join('"%s"' % k for k in table), value), 4)
        return table[key]
    if value is False or value is None or (not isinstance(value, bool) and value == 0):
        return None
    if value is True:
        return "" if name in ("fill", "mirror") else "1"
    if name in ("normalise", "smooth", "mirror"):
        return _integer(name, value)
    raise OptionError("PANIC: Option %s must be one of %s: %r\n"
                      % (name, ", ".join('"%s"' % k for k in table), value), 4)


def switch_text(**options):
    """The command line's switches that stand for keyword options.

    Parameters
    ----------
    **options
        The keyword options of `separate` (see `OPTIONS`); None leaves one out.

    Returns
    -------
    str
        Switch arguments separated by blanks, ``-E`` first (in the run-together
        letters a number followed by E would read it as its exponent).

    Raises
    ------
    OptionError
        For a name that is no option or a value of the wrong kind.

    Examples
    --------
    >>> kelvor.switch_text(points=512, scales=128, v=0.3, mirror=True)
    '-P512 -F128 -V0.3 --MIRROR'
    """
    args = []
    for name, value in options.items():
        if name not in _SWITCH_OF:
            raise OptionError("PANIC: Unknown option: %s\n" % name, 4)
        if value is None:
            continue
        switch, kind = _SWITCH_OF[name], _KIND_OF[name]
        if kind == "int":
            arg = switch + _integer(name, value)
        elif kind == "float":
            arg = switch + _number(name, value)
        elif kind == "flag":
            if not isinstance(value, (bool, np.bool_)):
                raise OptionError("PANIC: Option %s must be True or False: %r\n" % (name, value), 4)
            arg = (switch + "mask" if switch.endswith("=") else switch) if value else None
        elif kind == "list":
            arg = switch + _dilations(value)
        else:
            tail = _choice(name, value)
            arg = None if tail is None else tail if tail.startswith("--") else switch + tail
        if arg is not None:
            args.append(arg)
    args.sort(key=lambda a: not a.startswith("-E"))
    return " ".join(args)


def _letters(switches):
    """The letter switches of switch text run together, upper-cased, as the
    program collects them (word switches and -X lists apart)."""
    return "".join(a[1:].upper() for a in switches.split()
                   if a.startswith("-") and not a.startswith("--") and not a.upper().startswith("-X"))


def _flag_given(letters, c):
    i = letters.find(c)
    return i >= 0 and not letters[i + 1:i + 2] == "-"


def _int_after(letters, c):
    """A letter's integer value with strtol's reading (0 when none)."""
    i = letters.find(c)
    if i < 0:
        return None
    j = i + 1
    k = j + (1 if letters[j:j + 1] in ("+", "-") else 0)
    while k < len(letters) and letters[k].isdigit():
        k += 1
    try:
        return int(letters[j:k])
    except ValueError:
        return 0


class Options:
    """Options of a separation, by keyword or as switch text; they pickle.

    Parameters
    ----------
    switches : str, optional
        Switch text exactly as the command line reads it (``"-P512F128 -V0.3"``);
        not together with keyword options.
    **options
        The keyword options of `separate`.

    Attributes
    ----------
    switches : str
        The switch text the options stand for.
    keywords : dict
        The keyword options as given (empty with `switches`).
    """

    def __init__(self, switches=None, **options):
        if switches is not None and options:
            raise OptionError("PANIC: Give either switches or keyword options, not both: %s\n"
                              % ", ".join(sorted(options)), 4)
        if switches is not None and not isinstance(switches, str):
            raise OptionError("PANIC: switches must be text: %r\n" % (switches,), 4)
        self.keywords = dict(options)
        self.switches = switches if switches is not None else switch_text(**options)

    def __repr__(self):
        return "kelvor.Options(%r)" % self.switches

    def __eq__(self, other):
        return isinstance(other, Options) and other.switches == self.switches

    def __hash__(self):
        return hash(self.switches)


class Result:
    """One separated series.

    Attributes
    ----------
    strong, weak : numpy.ndarray of float32, shape (P,)
        The strong (coherent) and weak parts: what ``.sis`` and ``.siw`` hold.
    series : numpy.ndarray of float32, shape (P,) or None
        The analysed window of the input (``x[offset:offset + P]``).
    offset : int
        Where the window starts in the input (switch K).
    mean : float
        The mean of the analysed columns, removed before the transform.
    largest_modulus : float
        The largest coefficient modulus, the thresholds' reference.
    thresholds : dict
        ``high`` (v times the largest modulus), ``low`` (w times it), ``mask``
        (the mask's threshold, phase-sensitive mode only), ``scale_high`` and
        ``scale_low`` (each scale's thresholds: the same on every scale, or
        with `signif` its own levels), and with `signif` the noise background's
        ``background_variance`` and ``background_alpha``.
    modulus : numpy.ndarray of float32, shape (F, C) or None
        With ``scalogram=True``: the coefficients' moduli, row k scale k; C is P,
        or P plus both mirrored margins.
    scales, time_scales, frequencies, periods : numpy.ndarray or None
        With ``scalogram=True``: per scale, in samples, in time (as ``.ts``), as
        frequency (as ``.frq``) and period.
    coi : numpy.ndarray of float64, shape (C,) or None
        With ``scalogram=True``: the cone of influence per column, the period
        above which a coefficient lies within one e-folding time of a window end.
    deviations : numpy.ndarray or None
        With `normalise`: the per-scale standard deviations (as ``.sdv``).
    kurtosis : dict or None
        With ``statistics=True``: per-scale kurtoses of the ``series``, the
        ``strong`` and the ``weak`` signal (as ``.kto``, ``.kts``, ``.ktw``).
    histogram : numpy.ndarray or None
        With ``statistics=True``: per scale, the count of coefficients the weak
        selection kept.
    margin : int
        Mirrored columns on each side of the window (0 without `mirror`).
    switches : str
        The switch text the separation ran with.
    options : dict
        The separation's options as the library read them.
    notices : list of str
        The INFO texts the program would have printed.
    """

    _FIELDS = ("strong", "weak", "series", "offset", "mean", "largest_modulus", "smallest_modulus", "thresholds",
               "modulus", "scales", "time_scales", "frequencies", "periods", "coi", "deviations", "kurtosis",
               "histogram", "margin", "switches", "options", "notices", "datafile")

    def __init__(self, **fields):
        unknown = set(fields) - set(self._FIELDS)
        if unknown:
            raise TypeError("Result has no fields %s" % ", ".join(sorted(unknown)))
        for name in self._FIELDS:
            setattr(self, name, fields.get(name))

    def __repr__(self):
        p = None if self.strong is None else len(self.strong)
        return "<kelvor.Result P=%s switches=%r%s>" % (
            p, self.switches, "" if self.modulus is None else " scalogram %dx%d" % self.modulus.shape)


def _too_few(rows, offset, points, where=""):
    return DataError("PANIC: Too few datapoints: %d  Start: %d  Number: %d%s\a\n"
                     % (rows, offset, points, "  File: " + where if where else ""), 5)


def _as_series(x, name):
    a = np.asarray(x)
    if a.dtype.kind not in "biuf":
        raise OptionError("PANIC: %s must hold real numbers, not %s\n" % (name, a.dtype), 4)
    a = np.ascontiguousarray(a, dtype=np.float32)
    if a.ndim != 1:
        raise OptionError("PANIC: %s must be one-dimensional, not of shape %s\n" % (name, a.shape), 4)
    return a


class Separator:
    """Plans once and separates any number of series of one length.

    Parameters
    ----------
    points : int, optional
        P, the samples each series' window holds (switch P). Without it the
        switches' P (1024 unless given).
    switches : str, optional
        Switch text exactly as the command line reads it; not together with
        keyword options.
    **options
        The keyword options of `separate` (``v``, ``scales``, ...).

    Raises
    ------
    OptionError, OutOfMemoryError
        As the program refuses the options, or when memory runs out.

    Examples
    --------
    >>> sep = kelvor.Separator(1024, v=0.3, scales=128)
    >>> results = [sep(record) for record in records]

    Notes
    -----
    Made once, it holds the work memory and the transform plans. Calls on one
    separator are taken one at a time; separators in different threads work
    at once (the GIL is released while a series is separated). A separator
    pickles as its options and is planned again where it is unpickled.
    """

    def __init__(self, points=None, *, switches=None, **options):
        if points is not None:
            _integer("points", points)
            if switches is None:
                if options.get("points", points) != points:
                    raise OptionError("PANIC: points given twice: %r and %r\n" % (points, options["points"]), 4)
                options["points"] = points
        self.options = Options(switches, **options)
        self.points = points
        self._core = None
        self._plan()

    def _plan(self):
        text = self.options.switches
        if self.points is not None and "points" not in self.options.keywords:
            # The first P of the switch letters counts: this one.
            text = "-P%d %s" % (self.points, text)
        self._core = _core.Separator(text, -1)

    @property
    def length(self):
        """P: the samples of each window."""
        return self._core.length

    def __getstate__(self):
        return {"options": self.options, "points": self.points}

    def __setstate__(self, state):
        self.options = state["options"]
        self.points = state["points"]
        self._plan()

    def __repr__(self):
        return "kelvor.Separator(%d, switches=%r)" % (self.length, self.options.switches)

    def __call__(self, x, *, mask=None, offset=None, scalogram=False, statistics=False):
        """Separates one series.

        Parameters
        ----------
        x : array_like of real numbers, 1-D
            The series, converted to float32 once; at least ``offset + P`` long.
        mask : array_like, optional
            The mask series of the phase-sensitive mode (``--MASKFN=``).
        offset : int, optional
            Where the window starts (switch K; the switches' K, else 0).
        scalogram : bool
            Also return the moduli, scales, periods and cone of influence.
        statistics : bool
            Also return the per-scale kurtoses and the weak selection's histogram.

        Returns
        -------
        Result
        """
        return self._separate(x, mask, offset, scalogram, statistics)

    separate = __call__

    def _separate(self, x, mask, offset, scalogram, statistics):
        if offset is None:
            offset = _int_after(_letters(self.options.switches), "K") or 0
        _integer("offset", offset)
        if offset < 0:
            raise OptionError("PANIC: Wrong value on offset. Must be >= 0: Value=%d\n" % offset, 4)
        P = self._core.length
        a = _as_series(x, "x")
        if len(a) < offset + P:
            raise _too_few(len(a), offset, P)
        window = a[offset:offset + P]
        m = None
        if mask is not None:
            mk = _as_series(mask, "mask")
            if len(mk) < offset + P:
                raise _too_few(len(mk), offset, P, "mask")
            m = np.ascontiguousarray(mk[offset:offset + P])
        r = self._core.separate(np.ascontiguousarray(window), m, bool(scalogram), bool(scalogram),
                                bool(statistics))
        notices = list(self._core.notices) + list(r["notices"])
        kurtosis = None
        if statistics:
            kurtosis = {"series": r["kurtosis_series"], "strong": r["kurtosis_strong"], "weak": r["kurtosis_weak"]}
        thresholds = {"high": r["threshold_high"], "low": r["threshold_low"],
                      "mask": r["threshold_mask"] if self._core.phase_sensitive else None,
                      "scale_high": r["scale_thresholds_high"], "scale_low": r["scale_thresholds_low"]}
        if self._core.options["significance"] > 0:
            thresholds["background_variance"] = r["background_variance"]
            thresholds["background_alpha"] = r["background_alpha"]
        return Result(strong=r["strong"], weak=r["weak"], series=window.copy(), offset=offset, mean=r["mean"],
                      largest_modulus=r["largest_modulus"], smallest_modulus=r["smallest_modulus"],
                      thresholds=thresholds, modulus=r.get("modulus"), scales=r.get("scales"),
                      time_scales=r.get("time_scales"), frequencies=r.get("frequencies"),
                      periods=r.get("periods"), coi=r.get("coi"), deviations=r.get("deviations"),
                      kurtosis=kurtosis, histogram=r.get("histogram"), margin=(r["columns"] - P) // 2,
                      switches=self._core.switches, options=_core_options(self._core), notices=notices)


def _core_options(core):
    return core.options


def separate(x, *, switches=None, mask=None, offset=None, scalogram=False, statistics=False, **options):
    """Separates a series into its strong (coherent) and weak parts.

    Parameters
    ----------
    x : array_like of real numbers, 1-D
        The series, converted to float32 once (as the program reads a file).
    switches : str, optional
        Switch text exactly as the command line reads it, e.g.
        ``"-P512F128 -V0.3"``; instead of the keyword options.
    mask : array_like, optional
        ``--MASKFN=``: the mask series of the phase-sensitive mode (a
        coefficient is strong where the mask's is large and the phases agree).
    offset : int, optional
        ``-K``: where the window of P samples starts in `x` (default 0).
    scalogram : bool, default False
        Also return `modulus` (F x C), `scales`, `time_scales`,
        `frequencies`, `periods` and `coi`.
    statistics : bool, default False
        Also return the per-scale `kurtosis` and the weak `histogram`.
%(options)s
    Returns
    -------
    Result
        ``strong`` and ``weak`` (float32, P values each) and what was asked for.

    Raises
    ------
    OptionError
        A value the program refuses (also a ValueError), with its message.
    DataError
        Too few samples, a sample or result that is not finite (also a ValueError).
    OutOfMemoryError
        Memory that cannot be obtained (also a MemoryError).

    See Also
    --------
    Separator : plans once for many series of one length.
    switch_text : the switches keyword options stand for.

    Notes
    -----
    The results are the program's: ``kelvor.separate(x, v=0.3, points=512)``
    gives, value for value, the ``.sis`` and ``.siw`` of ``kelvor -P512 -V0.3``
    on a file holding the same float32 samples. The GIL is released while the
    series is separated.

    Examples
    --------
    >>> r = kelvor.separate(x, v=0.3, scales=128)
    >>> r.strong, r.weak
    >>> r = kelvor.separate(x, switches="-P512F128 -V0.3", scalogram=True)
    >>> r.modulus.shape
    (128, 512)
    """
    if switches is None and "points" not in options:
        if offset is not None:
            _integer("offset", offset)
        n = len(x) if hasattr(x, "__len__") else len(np.asarray(x))
        options["points"] = max(0, n - (offset or 0))
    if mask is not None and switches is None:
        options.setdefault("phase_sensitive", True)
    sep = Separator(switches=switches, **options)
    return sep(x, mask=mask, offset=offset, scalogram=scalogram, statistics=statistics)


def _option_lines():
    lines = []
    for name, switch, kind, doc in OPTIONS:
        typ = {"int": "int", "float": "float", "flag": "bool", "list": "list of int or str"}.get(kind, "str or int")
        lines.append("    %s : %s, optional\n%s" % (name, typ, textwrap.fill(
            "``%s``: %s." % (switch, doc), 79, initial_indent=" " * 8, subsequent_indent=" " * 8)))
    return "\n".join(lines) + "\n"


separate.__doc__ = separate.__doc__ % {"options": _option_lines()}


def result_name(datafile, ext):
    """The program's name of a result file: the data file's name from the last
    dot of its last path component replaced by ext."""
    base = datafile.rfind("/") + 1
    dot = datafile.rfind(".", base)
    return (datafile[:dot] if dot >= 0 else datafile) + ext


def kurtosis_name(datafile, ext):
    """The program's name of a kurtosis file: cut at the first dot instead."""
    base = datafile.rfind("/") + 1
    dot = datafile.find(".", base)
    return (datafile[:dot] if dot >= 0 else datafile) + ext


def read_data(datafile, headerless=False):
    """A data file's samples, read by the program's own reader.

    Parameters
    ----------
    datafile : str or os.PathLike
        A data file: optional comment lines (holding ``!``), the count line,
        one sample per row (the row's last number).
    headerless : bool
        ``-O``: the file has no count line.

    Returns
    -------
    numpy.ndarray of float32
        Every sample of the file, as the program reads them.

    Raises
    ------
    FileError
        The file cannot be opened.
    DataError
        A bad row, or more rows than the program reads.
    """
    samples, _comment, _declared = _core.read_data(os.fsdecode(datafile), bool(headerless))
    return samples


def write(result, datafile, overwrite=False):
    """Writes a result's ``.sis`` and ``.siw`` beside a data file.

    The files are named and written as the program writes them (its value
    format), and appear together, whole, or not at all.

    Parameters
    ----------
    result : Result
    datafile : str or os.PathLike
        The data file the result belongs to (it need not exist).
    overwrite : bool
        ``-S``: replace an existing ``.sis``; without it an existing one is
        refused (`DataError`) and nothing is written.

    Returns
    -------
    list of str
        The names written.
    """
    datafile = os.fsdecode(datafile)
    names = [result_name(datafile, ".sis"), result_name(datafile, ".siw")]
    contents = [_core.value_text(result.strong, names[0]), _core.value_text(result.weak, names[1])]
    _core.write_set(names, contents, datafile, not overwrite)
    return names


def _file_switches(switches):
    """offset, headerless, overwrite of switch text; refuses what a file run of
    this module does not write."""
    letters = _letters(switches)
    for c in _FILE_LETTERS:
        if _flag_given(letters, c):
            raise OptionError("PANIC: Switch %s asks for result files that separate_file does not write; "
                              "run the program for them.\n" % c, 4)
    for word in switches.upper().split():
        if word.startswith("--SCALOGRAM") or word.startswith("--CHECKSIZE") or \
                (word.startswith("--DEBUG=") and word[8:].strip("0") != ""):
            raise OptionError("PANIC: Switch %s is not taken by separate_file; run the program for it.\n" % word, 4)
    return (_int_after(letters, "K") or 0), _flag_given(letters, "O"), _flag_given(letters, "S")


def separate_file(datafile, *, switches=None, offset=None, headerless=False, overwrite=False, **options):
    """Separates a data file and writes its ``.sis`` and ``.siw`` beside it:
    what ``kelvor <switches> datafile`` does, with the same bytes.

    Parameters
    ----------
    datafile : str or os.PathLike
    switches : str, optional
        Switch text as the command line reads it; -K, -O and -S are taken,
        switches asking for other result files are refused.
    offset : int, optional
        ``-K``: where the window starts in the file (default 0).
    headerless : bool
        ``-O``: the file has no count line.
    overwrite : bool
        ``-S``: replace existing results.
    **options
        The keyword options of `separate`; ``points`` defaults to 1024, as in
        the program.

    Returns
    -------
    list of str
        The result files written.

    Raises
    ------
    Error
        With the program's message and status; no result file then appears.
    """
    datafile = os.fsdecode(datafile)
    if switches is not None:
        if options:
            raise OptionError("PANIC: Give either switches or keyword options, not both.\n", 4)
        k, o, s = _file_switches(switches)
        offset = k if offset is None else offset
        headerless = headerless or o
        overwrite = overwrite or s
    offset = 0 if offset is None else offset
    if switches is None:
        options.setdefault("points", 1024)
    # The program refuses an existing strong file before it reads anything.
    sis = result_name(datafile, ".sis")
    if not overwrite and os.path.lexists(sis):
        raise DataError("PANIC: The resultfile %s alredy exists.\nUse switch -S to overwrite the file.\n" % sis, 5)
    sep = Separator(switches=switches, **options)
    x = read_data(datafile, headerless)
    if len(x) < offset + sep.length:
        raise _too_few(len(x), offset, sep.length, datafile)
    return write(sep(x, offset=offset), datafile, overwrite)


def read(datafile):
    """Loads the result set written beside a data file.

    Reads ``.sis`` and ``.siw``, and where they exist ``.sdv``, ``.ts``,
    ``.frq``, ``.hw``, the kurtosis files and the scalogram (``.scl.npy``,
    ``.scl.json``), into a `Result`.

    Parameters
    ----------
    datafile : str or os.PathLike
        The data file the program ran on (the results are found by its name;
        its samples fill ``series`` when it can be read).

    Returns
    -------
    Result
        ``strong``, ``weak`` and the files' values as float32 (as printed:
        seven significant digits); the scalogram's fields from its JSON.

    Raises
    ------
    FileError
        There is no ``.sis`` or ``.siw``.
    DataError
        A result file that cannot be read as numbers.
    """
    import json
    datafile = os.fsdecode(datafile)

    def values(path, dtype=np.float32):
        try:
            return np.loadtxt(path, comments="!", dtype=np.float64, ndmin=1).astype(dtype)
        except ValueError as e:
            raise DataError("PANIC: Can not read result file: %s (%s)\n" % (path, e), 5) from None

    def optional(path, dtype=np.float32):
        return values(path, dtype) if os.path.exists(path) else None

    fields = {"datafile": datafile}
    for key, ext in (("strong", ".sis"), ("weak", ".siw")):
        path = result_name(datafile, ext)
        if not os.path.exists(path):
            raise FileError("PANIC: Can not find/open file: %s\n\n" % path, 4)
        fields[key] = values(path)
    fields["deviations"] = optional(result_name(datafile, ".sdv"))
    fields["time_scales"] = optional(result_name(datafile, ".ts"))
    fields["frequencies"] = optional(result_name(datafile, ".frq"))
    fields["histogram"] = optional(result_name(datafile, ".hw"), np.float64)
    kurt = {k: optional(kurtosis_name(datafile, ext)) for k, ext in
            (("series", ".kto"), ("strong", ".kts"), ("weak", ".ktw"))}
    fields["kurtosis"] = kurt if any(v is not None for v in kurt.values()) else None
    P = len(fields["strong"])
    offset, headerless, margin = 0, None, 0
    npy, js = result_name(datafile, ".scl.npy"), result_name(datafile, ".scl.json")
    if os.path.exists(npy) and os.path.exists(js):
        with open(js) as f:
            meta = json.load(f)
        fields["modulus"] = np.load(npy)
        fields["scales"] = np.array(meta["scales"], dtype=np.float32)
        fields["time_scales"] = np.array(meta["time_scales"], dtype=np.float32)
        fields["frequencies"] = np.array(meta["frequencies"], dtype=np.float32)
        fields["periods"] = np.array(meta["periods"], dtype=np.float64)
        fields["coi"] = np.array(meta["coi"], dtype=np.float64)
        fields["largest_modulus"] = meta["wmax"]
        fields["thresholds"] = {"high": meta["thr_high"], "low": meta["thr_low"], "mask": meta["thr_mask"]}
        fields["switches"] = " ".join(meta["switches"])
        fields["options"] = meta
        offset, headerless, margin = int(meta["K"]), bool(meta["oldformat"]), int(meta["nmir"])
    fields["offset"] = offset
    fields["margin"] = margin
    fields["notices"] = []
    if os.path.exists(datafile):
        try:
            x = read_data(datafile, bool(headerless))
            if len(x) >= offset + P:
                fields["series"] = x[offset:offset + P].copy()
        except Error:
            pass
    return Result(**fields)


def plot(result, out=None, title=None):
    """Draws a result as ``kelvor-plot`` draws a data file's results: the
    window with its strong part, the weak part, and with a scalogram its
    moduli over period with threshold and cone of influence, and the kurtoses.

    Parameters
    ----------
    result : Result or str
        A result (of `separate`, `Separator` or `read`), or a data file whose
        results the program wrote.
    out : str, optional
        The picture's file (.png, .pdf or .svg); default the data file's name
        with .png, or ``kelvor.png`` for a result of `separate`.
    title : str, optional

    Returns
    -------
    str
        The picture's file.
    """
    from . import _plot
    if isinstance(result, (str, os.PathLike)):
        datafile = os.fsdecode(result)
        out = out or os.path.splitext(datafile)[0] + ".png"
        _plot.draw(datafile, out)
        return out
    out = os.path.abspath(out or (os.path.splitext(result.datafile)[0] + ".png" if result.datafile else "kelvor.png"))
    import contextlib
    import io
    import tempfile
    # kelvor-plot's hints name files the result never had: the module prints nothing.
    with tempfile.TemporaryDirectory(prefix="kelvor-plot-") as folder, contextlib.redirect_stderr(io.StringIO()):
        _plot.draw(_as_files(result, folder, title), out)
    return out


def _as_files(r, folder, title):
    """A result as the files kelvor-plot reads: the window as a data file,
    the signals, kurtoses and frequencies in the program's format, the
    scalogram and its description. Returns the data file's name."""
    import json
    if r.series is None:
        raise OptionError("PANIC: The result holds no input window (series) to draw.\n", 4)
    name = os.path.basename(title or (r.datafile or "kelvor.separate"))
    stem = os.path.join(folder, os.path.splitext(name)[0] or "kelvor")
    datafile = stem + ".dat"
    K = int(r.offset or 0)
    with open(datafile, "w") as f:
        # The window at its offset, so that the time axis is the record's.
        f.write("%d\n" % (K + len(r.series)))
        f.write("0\n" * K)
        f.writelines("%.9g\n" % v for v in r.series)
    for values, ext in ((r.strong, ".sis"), (r.weak, ".siw"), (r.frequencies, ".frq")):
        if values is not None:
            with open(result_name(datafile, ext), "wb") as f:
                f.write(_core.value_text(np.asarray(values, dtype=np.float32), ext))
    for key, ext in (("series", ".kto"), ("strong", ".kts"), ("weak", ".ktw")):
        if r.kurtosis and r.kurtosis.get(key) is not None:
            with open(kurtosis_name(datafile, ext), "wb") as f:
                f.write(_core.value_text(np.asarray(r.kurtosis[key], dtype=np.float32), ext))
    if r.modulus is not None:
        o = r.options or {}
        if "wmax" in o:  # the description read from .scl.json
            meta = dict(o, K=K, oldformat=False)
        else:
            mode = "phase-sensitive" if o.get("phase_sensitive") else "band-stop" if o.get("bandstop") else \
                "band-pass" if o.get("low_threshold", 0) > 0 else "plain"
            meta = {"file": name, "switches": (r.switches or "").split(), "environment": None,
                    "shape": list(r.modulus.shape), "P": int(r.modulus.shape[1]), "P_requested": len(r.strong),
                    "K": K, "nmir": int(r.margin or 0), "dt": o.get("dt", 1.0), "w0": o.get("w0", 5.0),
                    "sigma": o.get("sigma", 1.0), "scales": _listed(r.scales), "time_scales": _listed(r.time_scales),
                    "frequencies": _listed(r.frequencies), "periods": _listed(r.periods),
                    "wmax": float(r.largest_modulus), "thr_high": float(r.thresholds["high"]),
                    "thr_low": float(r.thresholds["low"]), "thr_mask": r.thresholds.get("mask"),
                    "V": o.get("threshold", 0.0), "W": o.get("low_threshold", 0.0), "mode": mode,
                    "dyadic": bool(o.get("dyadic")), "normalise": o.get("normalise", 0), "oldformat": False,
                    "coi": _listed(r.coi)}
        np.save(result_name(datafile, ".scl.npy"), np.asarray(r.modulus, dtype=np.float32))
        with open(result_name(datafile, ".scl.json"), "w") as f:
            json.dump(meta, f)
    return datafile


def _listed(values):
    return None if values is None else [float(v) for v in values]
