from typing import Any, Iterable

import numpy.typing as npt

from . import Error, PathLike, Result

def separate_files(files: Iterable[PathLike], client: Any = ..., **options: Any) -> dict[str, list[str] | Error]: ...
def separate_many(series: Iterable[npt.ArrayLike], client: Any = ..., **options: Any) -> list[Result]: ...
