# SPDX-License-Identifier: MIT
"""Interface to the kx9 compression library (libkx9).

kx9 streams are fixed-code LZ77 streams with a 1024-, 2048- or 4096-byte
dictionary, as the kx9_cmp module writes them. This module compresses and
decompresses them through libkx9, in the shape of the standard library's
compression modules:

- compress() and decompress() for one buffer;
- Compressor and Decompressor for data that comes in pieces;
- open() and KX9File for files, in binary or text mode.

Levels: None or 0 gives the default stream, byte for byte the kx9_cmp
module's; 1 (fastest) to 9 (smallest) give other streams that every decoder
of the format reads. A damaged stream raises KX9Error, which names the fault,
the offset of the byte where it lies and the data bytes before it. The
format holds no checksum: changed data that still decodes is not found.

Every call into the library releases the GIL, so threads compress and
decompress in parallel.
"""

import builtins
import io
import os
import sys
import threading

from ._kx9 import (
    LEVEL_BEST,
    LEVEL_DEFAULT,
    LEVEL_FAST,
    LIBRARY_VERSION,
    Compressor,
    Decompressor,
    Fault,
    KX9Error,
    compress,
    decompress,
)
from . import _kx9

__all__ = [
    "Compressor",
    "Decompressor",
    "Fault",
    "KX9Error",
    "KX9File",
    "LEVEL_BEST",
    "LEVEL_DEFAULT",
    "LEVEL_FAST",
    "LIBRARY_VERSION",
    "compress",
    "decompress",
    "open",
]

__version__ = LIBRARY_VERSION

# Compressed bytes read from the file at a time, and the size of the data
# buffer in front of the reader.
_BUFFER_SIZE = 128 * 1024

_MODE_CLOSED = 0
_MODE_READ = 1
_MODE_WRITE = 2


class _StreamReader(io.RawIOBase):
    """The data of a file's streams, one after another, as a raw reader.

    Seeking forward decodes and discards; seeking backward starts again from
    where reading began, so it needs a seekable file.
    """

    def __init__(self, fp):
        self._fp = fp
        try:
            self._origin = fp.tell()
        except (AttributeError, OSError, ValueError):
            self._origin = 0
        self._size = -1  # the data's length, once the end has been read
        self._start()

    def _start(self):
        self._decompressor = Decompressor()
        self._eof = False
        self._pos = 0  # data position
        self._stream_start = 0  # offset of the current stream in the file's bytes
        self._stream_fed = 0  # file bytes given to the current stream's decompressor
        self._stream_data = 0  # data position at the current stream's start

    def readable(self):
        return True

    def seekable(self):
        return self._fp.seekable()

    def close(self):
        self._decompressor = None
        return super().close()

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[: len(data)] = data
        return len(data)

    def _placed(self, error):
        """The error of the current stream, with its offset in the file's bytes
        and the data bytes of the whole file before it."""
        return _kx9._error(
            error.fault,
            self._stream_start + error.offset,
            self._stream_data + error.data_bytes,
        )

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        if not size or self._eof:
            return b""
        data = b""
        # A call can give no data (its input held only a stream's header, or
        # the end of a stream): read on until there is some, or the end.
        while True:
            decompressor = self._decompressor
            if decompressor.eof:
                unused = decompressor.unused_data
                rawblock = unused or self._fp.read(_BUFFER_SIZE)
                if not rawblock:
                    break
                # The next stream starts right after this one.
                self._stream_start += self._stream_fed - len(unused)
                self._stream_fed = 0
                self._stream_data = self._pos
                self._decompressor = decompressor = Decompressor()
            elif decompressor.needs_input:
                rawblock = self._fp.read(_BUFFER_SIZE)
                if not rawblock:
                    raise _kx9._error(
                        Fault.TRUNCATED, self._stream_start + self._stream_fed, self._pos
                    )
            else:
                rawblock = b""
            self._stream_fed += len(rawblock)
            try:
                data = decompressor.decompress(rawblock, size)
            except KX9Error as error:
                raise self._placed(error) from None
            if data:
                break
        if not data:
            self._eof = True
            self._size = self._pos
            return b""
        self._pos += len(data)
        return data

    def readall(self):
        chunks = []
        # sys.maxsize: each call decompresses all the input it reads.
        while data := self.read(sys.maxsize):
            chunks.append(data)
        return b"".join(chunks)

    def _rewind(self):
        self._fp.seek(self._origin)
        self._start()

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            pass
        elif whence == io.SEEK_CUR:
            offset = self._pos + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(io.DEFAULT_BUFFER_SIZE):
                    pass
            offset = self._size + offset
        else:
            raise ValueError("Invalid value for whence: {}".format(whence))

        # From here, offset counts the bytes to skip.
        if offset < self._pos:
            self._rewind()
        else:
            offset -= self._pos
        while offset > 0:
            data = self.read(min(_BUFFER_SIZE, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos

    def tell(self):
        return self._pos


class KX9File(io.BufferedIOBase):
    """A file object that compresses or decompresses kx9 streams.

    KX9File gives a binary file interface: data read is returned as bytes,
    and data to be written must be bytes-like. For text, use kx9.open() in a
    text mode.
    """

    def __init__(self, filename, mode="r", *, level=None, dictionary=4096):
        """Open a kx9 file.

        filename is a str, bytes or PathLike name of a file to open, or a
        file object to read the streams from or write them to.

        mode is 'r' for reading (the default), 'w' for (over)writing, 'x' for
        creating a new file and 'a' for appending; 'rb', 'wb', 'xb' and 'ab'
        are the same.

        When writing, level is None or 0 for the default stream (the kx9_cmp
        module's), or 1 (fastest) to 9 (smallest), and dictionary is 1024,
        2048 or 4096 bytes; the file gets one stream, appended after any
        streams it holds in mode 'a'. When reading, the file may hold several
        streams one after another, each with its own dictionary; any bytes
        after the last that are no whole stream raise KX9Error.
        """
        self._fp = None
        self._closefp = False
        self._mode = _MODE_CLOSED
        self._compressor = None
        self._buffer = None
        self._pos = 0
        # Writes from several threads take turns (the Compressor itself
        # refuses a second caller).
        self._lock = threading.RLock()

        if mode in ("", "r", "rb"):
            mode = "rb"
            mode_code = _MODE_READ
            # Checked as when writing, so that wrong values are caught
            # whatever the mode.
            _kx9._check_options(level, dictionary)
        elif mode in ("w", "wb", "x", "xb", "a", "ab"):
            mode = mode[0] + "b"
            mode_code = _MODE_WRITE
            compressor = Compressor(level, dictionary)
        else:
            raise ValueError("Invalid mode: {!r}".format(mode))

        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, mode)
            self._closefp = True
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes, file or PathLike object")
        self._mode = mode_code
        self._file_mode = mode

        if mode_code == _MODE_READ:
            self._buffer = io.BufferedReader(_StreamReader(self._fp), _BUFFER_SIZE)
        else:
            self._compressor = compressor

    def close(self):
        """Flush and close the file.

        When writing, this ends the stream. It may be called more than once;
        once the file is closed, any other operation on it raises ValueError.
        """
        with self._lock:
            self._close()

    def _close(self):
        if self._mode == _MODE_CLOSED:
            return
        try:
            if self._mode == _MODE_READ:
                self._buffer.close()
            elif self._mode == _MODE_WRITE:
                self._fp.write(self._compressor.flush())
                self._compressor = None
        finally:
            try:
                if self._closefp:
                    self._fp.close()
            finally:
                self._fp = None
                self._closefp = False
                self._mode = _MODE_CLOSED
                self._buffer = None

    @property
    def closed(self):
        """True if this file is closed."""
        return self._mode == _MODE_CLOSED

    @property
    def name(self):
        """The name of the underlying file."""
        self._check_not_closed()
        return self._fp.name

    @property
    def mode(self):
        """'rb' when reading, 'wb', 'xb' or 'ab' when writing."""
        self._check_not_closed()
        return self._file_mode

    def fileno(self):
        """Return the file descriptor of the underlying file."""
        self._check_not_closed()
        return self._fp.fileno()

    def seekable(self):
        """Return whether the file supports seeking (reading only)."""
        return self.readable() and self._buffer.seekable()

    def readable(self):
        """Return whether the file was opened for reading."""
        self._check_not_closed()
        return self._mode == _MODE_READ

    def writable(self):
        """Return whether the file was opened for writing."""
        self._check_not_closed()
        return self._mode == _MODE_WRITE

    def _check_not_closed(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_can_read(self):
        if not self.readable():
            raise io.UnsupportedOperation("File not open for reading")

    def _check_can_write(self):
        if not self.writable():
            raise io.UnsupportedOperation("File not open for writing")

    def _check_can_seek(self):
        if not self.readable():
            raise io.UnsupportedOperation("Seeking is only supported on files open for reading")
        if not self.seekable():
            raise io.UnsupportedOperation("The underlying file object does not support seeking")

    def peek(self, n=0):
        """Return buffered data without moving the file position.

        Gives at least one byte unless at the end; how many is unspecified.
        """
        self._check_can_read()
        return self._buffer.peek(n)

    def read(self, size=-1):
        """Read up to size bytes of data; all of it to the end if size is
        negative or omitted. Returns b'' at the end of the file."""
        self._check_can_read()
        return self._buffer.read(size)

    def read1(self, size=-1):
        """Read up to size bytes of data with at most one read of the
        underlying file (a buffer's worth if size is negative). Returns b''
        at the end of the file."""
        self._check_can_read()
        if size < 0:
            size = _BUFFER_SIZE
        return self._buffer.read1(size)

    def readinto(self, b):
        """Read data into the writable buffer b; return the number of bytes
        read (0 at the end of the file)."""
        self._check_can_read()
        return self._buffer.readinto(b)

    def readline(self, size=-1):
        """Read one line of data, with its newline if there is one.

        If size is non-negative, no more than size bytes are read (the line
        may then be incomplete). Returns b'' at the end of the file.
        """
        size = _index(size)
        self._check_can_read()
        return self._buffer.readline(size)

    def readlines(self, size=-1):
        """Read a list of lines of data.

        If size is non-negative, no further line is read once the lines read
        hold size bytes or more.
        """
        size = _index(size)
        self._check_can_read()
        return self._buffer.readlines(size)

    def write(self, data):
        """Compress data (any bytes-like object) to the file.

        Returns the number of data bytes written, always the length of data
        in bytes. The file holds all of it only once the file is closed.
        """
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            data = memoryview(data)
            length = data.nbytes
        with self._lock:
            self._check_can_write()
            compressed = self._compressor.compress(data)
            if compressed:
                self._fp.write(compressed)
            self._pos += length
        return length

    def writelines(self, seq):
        """Write an iterable of bytes-like objects, without adding separators."""
        for data in seq:
            self.write(data)

    def seek(self, offset, whence=io.SEEK_SET):
        """Change the data position and return it.

        whence is 0 (from the start; offset must not be negative), 1 (from
        the current position) or 2 (from the end of the data). Seeking is
        emulated: forward it decodes and discards, backward it decodes again
        from the start, so it can be slow.
        """
        self._check_can_seek()
        return self._buffer.seek(offset, whence)

    def tell(self):
        """Return the current data position."""
        self._check_not_closed()
        if self._mode == _MODE_READ:
            return self._buffer.tell()
        return self._pos


def _index(size):
    if not isinstance(size, int):
        if not hasattr(size, "__index__"):
            raise TypeError("Integer argument expected")
        size = size.__index__()
    return size


def open(
    filename,
    mode="rb",
    *,
    level=None,
    dictionary=4096,
    encoding=None,
    errors=None,
    newline=None,
):
    """Open a kx9 file in binary or text mode.

    filename is a str, bytes or PathLike name of a file, or a file object to
    read from or write to.

    mode is 'r', 'rb', 'w', 'wb', 'x', 'xb', 'a' or 'ab' for binary mode, or
    'rt', 'wt', 'xt' or 'at' for text mode; 'rb' by default. level and
    dictionary are those of KX9File.

    In binary mode this is KX9File(filename, mode, level=level,
    dictionary=dictionary), and encoding, errors and newline must not be
    given. In text mode the KX9File is wrapped in an io.TextIOWrapper with
    that encoding, error handling and newline handling.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError("Invalid mode: {!r}".format(mode))
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")

    binary_file = KX9File(filename, mode.replace("t", ""), level=level, dictionary=dictionary)
    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary_file, encoding, errors, newline)
    return binary_file
