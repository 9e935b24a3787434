import os
from typing import (Any, BinaryIO, Callable, Dict, Iterable, Iterator, Literal, Optional, Protocol,
                    Tuple, Union)

__version__: str

class _Readable(Protocol):
    def read(self) -> bytes: ...

Path = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
Data = Union[bytes, bytearray, memoryview, _Readable]
Song = Union[Path, Data]
Report = Dict[str, Any]

class Trimmed:
    copy: Optional[bytes]
    report: Report
    status: int
    def __init__(self, copy: Optional[bytes], report: Report, status: int) -> None: ...
    @property
    def ok(self) -> bool: ...

def report(song: Song, *, margin_ms: Optional[int] = ..., grid: bool = ...) -> Report: ...
def trim(
    song: Song,
    out: Optional[Path] = ...,
    *,
    start: bool = ...,
    end: bool = ...,
    margin_ms: Optional[int] = ...,
    grid: bool = ...,
) -> Trimmed: ...
def report_many(
    songs: Iterable[Union[Song, Tuple[Path, Data]]],
    *,
    margin_ms: Optional[int] = ...,
    grid: bool = ...,
    threads: Optional[int] = ...,
    progress: Optional[Callable[[int, Optional[int]], Any]] = ...,
    on_error: Literal["raise", "record"] = ...,
) -> Iterator[Report]: ...
def trim_many(
    songs: Iterable[Union[Path, Tuple[Path, Data]]],
    out_dir: Path,
    *,
    start: bool = ...,
    end: bool = ...,
    margin_ms: Optional[int] = ...,
    grid: bool = ...,
    threads: Optional[int] = ...,
    progress: Optional[Callable[[int, Optional[int]], Any]] = ...,
    on_error: Literal["raise", "record"] = ...,
    relative_to: Optional[Path] = ...,
) -> Iterator[Report]: ...
def members(archive: Union[Path, BinaryIO]) -> Iterator[Tuple[str, Any]]: ...
