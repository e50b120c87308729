# Type stub of the kelvor module, for editors and type checkers.
import os
from typing import Any, Literal, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str
OPTIONS: tuple[tuple[str, str, str, str], ...]

ArrayLike = npt.ArrayLike
PathLike = Union[str, os.PathLike[str]]
Float32 = npt.NDArray[np.float32]
Float64 = npt.NDArray[np.float64]

class Error(Exception):
    message: str
    status: int
    def __init__(self, message: str, status: int) -> None: ...

class OptionError(Error, ValueError): ...
class DataError(Error, ValueError): ...
class FileError(Error, OSError): ...
class OutOfMemoryError(Error, MemoryError): ...

class Options:
    switches: str
    keywords: dict[str, Any]
    def __init__(self, switches: str | None = ..., **options: Any) -> None: ...

class Result:
    strong: Float32
    weak: Float32
    series: Float32 | None
    offset: int
    mean: float
    largest_modulus: float
    smallest_modulus: float
    thresholds: dict[str, Any]
    modulus: Float32 | None
    scales: Float32 | None
    time_scales: Float32 | None
    frequencies: Float32 | None
    periods: Float64 | None
    coi: Float64 | None
    deviations: Float32 | None
    kurtosis: dict[str, Float32 | None] | None
    histogram: npt.NDArray[Any] | None
    margin: int
    switches: str | None
    options: dict[str, Any] | None
    notices: list[str]
    datafile: str | None

class Separator:
    options: Options
    points: int | None
    def __init__(
        self,
        points: int | None = ...,
        *,
        switches: str | None = ...,
        scales: int | None = ...,
        v: float | None = ...,
        w: float | None = ...,
        band_stop: bool | None = ...,
        w0: float | None = ...,
        sigma: float | None = ...,
        dt: float | None = ...,
        dyadic: bool | None = ...,
        zero_dilations: Sequence[int] | str | None = ...,
        two_stage: bool | None = ...,
        normalise: Literal["divide", "multiply", 0, 1, 2] | bool | None = ...,
        smooth: Literal["threshold", "butterworth", "maximum", 0, 1, 2, 3] | bool | None = ...,
        fill: Literal["zero", "smallest"] | None = ...,
        mirror: Literal["taper", "plain"] | bool | int | None = ...,
        add_mean: bool | None = ...,
        rule: Literal["auto", "log", "spline"] | None = ...,
        angle: float | None = ...,
        signif: float | None = ...,
        noise: Literal["red", "white"] | None = ...,
        alpha: float | None = ...,
    phase_sensitive: bool | None = ...,
    ) -> None: ...
    @property
    def length(self) -> int: ...
    def __call__(
        self, x: ArrayLike, *, mask: ArrayLike | None = ..., offset: int | None = ..., scalogram: bool = ...,
        statistics: bool = ...
    ) -> Result: ...
    def separate(
        self, x: ArrayLike, *, mask: ArrayLike | None = ..., offset: int | None = ..., scalogram: bool = ...,
        statistics: bool = ...
    ) -> Result: ...

def separate(
    x: ArrayLike,
    *,
    switches: str | None = ...,
    mask: ArrayLike | None = ...,
    offset: int | None = ...,
    scalogram: bool = ...,
    statistics: bool = ...,
    points: int | None = ...,
    scales: int | None = ...,
    v: float | None = ...,
    w: float | None = ...,
    band_stop: bool | None = ...,
    w0: float | None = ...,
    sigma: float | None = ...,
    dt: float | None = ...,
    dyadic: bool | None = ...,
    zero_dilations: Sequence[int] | str | None = ...,
    two_stage: bool | None = ...,
    normalise: Literal["divide", "multiply", 0, 1, 2] | bool | None = ...,
    smooth: Literal["threshold", "butterworth", "maximum", 0, 1, 2, 3] | bool | None = ...,
    fill: Literal["zero", "smallest"] | None = ...,
    mirror: Literal["taper", "plain"] | bool | int | None = ...,
    add_mean: bool | None = ...,
    rule: Literal["auto", "log", "spline"] | None = ...,
    angle: float | None = ...,
    signif: float | None = ...,
    noise: Literal["red", "white"] | None = ...,
    alpha: float | None = ...,
    phase_sensitive: bool | None = ...,
) -> Result: ...
def switch_text(**options: Any) -> str: ...
def result_name(datafile: str, ext: str) -> str: ...
def kurtosis_name(datafile: str, ext: str) -> str: ...
def read_data(datafile: PathLike, headerless: bool = ...) -> Float32: ...
def read(datafile: PathLike) -> Result: ...
def write(result: Result, datafile: PathLike, overwrite: bool = ...) -> list[str]: ...
def separate_file(
    datafile: PathLike,
    *,
    switches: str | None = ...,
    offset: int | None = ...,
    headerless: bool = ...,
    overwrite: bool = ...,
    **options: Any,
) -> list[str]: ...
def plot(result: Result | PathLike, out: str | None = ..., title: str | None = ...) -> str: ...
