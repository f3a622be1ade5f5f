# SPDX-License-Identifier: MIT
"""Type hints of the kx9 package."""

import io
from typing import IO, Iterable, Literal, overload

from _typeshed import ReadableBuffer, StrOrBytesPath, WriteableBuffer

from ._kx9 import LEVEL_BEST as LEVEL_BEST
from ._kx9 import LEVEL_DEFAULT as LEVEL_DEFAULT
from ._kx9 import LEVEL_FAST as LEVEL_FAST
from ._kx9 import LIBRARY_VERSION as LIBRARY_VERSION
from ._kx9 import Compressor as Compressor
from ._kx9 import Decompressor as Decompressor
from ._kx9 import Fault as Fault
from ._kx9 import KX9Error as KX9Error
from ._kx9 import compress as compress
from ._kx9 import decompress as decompress

__version__: str

_ReadBinaryMode = Literal["", "r", "rb"]
_WriteBinaryMode = Literal["w", "wb", "x", "xb", "a", "ab"]
_ReadTextMode = Literal["rt"]
_WriteTextMode = Literal["wt", "xt", "at"]
_FileName = StrOrBytesPath | IO[bytes]

class KX9File(io.BufferedIOBase, IO[bytes]):
    def __init__(
        self,
        filename: _FileName,
        mode: _ReadBinaryMode | _WriteBinaryMode = "r",
        *,
        level: int | None = None,
        dictionary: int = 4096,
    ) -> None: ...
    def __enter__(self) -> KX9File: ...
    @property
    def name(self) -> str | bytes | int: ...
    @property
    def mode(self) -> str: ...
    def peek(self, n: int = 0) -> bytes: ...
    def read(self, size: int | None = -1) -> bytes: ...
    def read1(self, size: int = -1) -> bytes: ...
    def readinto(self, b: WriteableBuffer) -> int: ...
    def readline(self, size: int | None = -1) -> bytes: ...
    def readlines(self, size: int | None = -1) -> list[bytes]: ...
    def write(self, data: ReadableBuffer) -> int: ...
    def writelines(self, seq: Iterable[ReadableBuffer]) -> None: ...
    def seek(self, offset: int, whence: int = 0) -> int: ...
    def tell(self) -> int: ...

@overload
def open(
    filename: _FileName,
    mode: _ReadBinaryMode | _WriteBinaryMode = "rb",
    *,
    level: int | None = None,
    dictionary: int = 4096,
    encoding: None = None,
    errors: None = None,
    newline: None = None,
) -> KX9File: ...
@overload
def open(
    filename: StrOrBytesPath | IO[bytes],
    mode: _ReadTextMode | _WriteTextMode,
    *,
    level: int | None = None,
    dictionary: int = 4096,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> io.TextIOWrapper: ...
