# SPDX-License-Identifier: MIT
"""Type hints of the extension kx9._kx9 (libkx9's compressor and expander)."""

import enum

from _typeshed import ReadableBuffer

LEVEL_DEFAULT: int
LEVEL_FAST: int
LEVEL_BEST: int
LIBRARY_VERSION: str
LIBRARY_VERSION_NUMBER: int

class Fault(enum.IntEnum):
    BAD_OPTIONS = 1
    BAD_ARGUMENT = 2
    STAGE = 3
    DST_TOO_SMALL = 4
    BAD_HEADER = 5
    BAD_DICTIONARY = 6
    TRUNCATED = 7
    DISTANCE_BEFORE_START = 8
    NONZERO_PADDING = 9
    TRAILING_BYTES = 10
    BEYOND_CONTEXT = 11

class KX9Error(Exception):
    fault: Fault | int | None
    offset: int | None
    data_bytes: int | None

class Compressor:
    def __init__(self, level: int | None = None, dictionary: int = 4096) -> None: ...
    def compress(self, data: ReadableBuffer, /) -> bytes: ...
    def flush(self) -> bytes: ...

class Decompressor:
    def __init__(self) -> None: ...
    def decompress(self, data: ReadableBuffer, max_length: int = -1) -> bytes: ...
    @property
    def eof(self) -> bool: ...
    @property
    def unused_data(self) -> bytes: ...
    @property
    def needs_input(self) -> bool: ...

def compress(data: ReadableBuffer, level: int | None = None, dictionary: int = 4096) -> bytes: ...
def decompress(data: ReadableBuffer) -> bytes: ...
def _check_options(level: int | None = None, dictionary: int = 4096, /) -> None: ...
def _error(fault: int, offset: int, data_bytes: int, /) -> KX9Error: ...
