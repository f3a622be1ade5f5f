# SPDX-License-Identifier: MIT
"""Compressor and Decompressor, as lzma.LZMACompressor and LZMADecompressor
behave: pieces, flush, max_length, eof, unused_data, needs_input."""
import pickle

import pytest

import kx9
import support

TEXT = support.text(30000)
STREAM = kx9.compress(TEXT, 4)
# Data that expands far beyond the decoder's 32 KiB span from a few bytes of
# stream, so that a bounded call leaves input behind.
BIG_DATA = support.periods(300000) + bytes(200000) + support.text(100000)
BIG_STREAM = kx9.compress(BIG_DATA, 9)


# --- Compressor -----------------------------------------------------------------------


def test_compressor_pieces_of_ten():
    compressor = kx9.Compressor()
    pieces = [compressor.compress(TEXT[i : i + 10]) for i in range(0, len(TEXT), 10)]
    pieces.append(compressor.flush())
    assert b"".join(pieces) == kx9.compress(TEXT)


def test_compressor_empty():
    compressor = kx9.Compressor(9, 1024)
    assert compressor.compress(b"") == b""
    assert compressor.flush() == kx9.compress(b"", dictionary=1024) == bytes.fromhex("000401ff")


def test_compressor_after_flush():
    compressor = kx9.Compressor()
    compressor.compress(b"data")
    compressor.flush()
    with pytest.raises(ValueError):
        compressor.compress(b"more")
    with pytest.raises(ValueError):
        compressor.flush()


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        (("1",), {}, TypeError),
        ((None, 4096.0), {}, TypeError),
        ((12,), {}, ValueError),
        ((), {"dictionary": 512}, ValueError),
        ((1, 1024, 0), {}, TypeError),
        ((), {"preset": 1}, TypeError),
    ],
)
def test_compressor_bad_arguments(args, kwargs, error):
    with pytest.raises(error):
        kx9.Compressor(*args, **kwargs)


def test_compressor_bad_data():
    compressor = kx9.Compressor()
    with pytest.raises(TypeError):
        compressor.compress("text")
    with pytest.raises(TypeError):
        compressor.compress()


def test_not_picklable():
    for proto in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError):
            pickle.dumps(kx9.Compressor(), proto)
        with pytest.raises(TypeError):
            pickle.dumps(kx9.Decompressor(), proto)


# --- Decompressor -------------------------------------------------------------------


def test_decompressor_pieces_of_ten():
    decompressor = kx9.Decompressor()
    assert decompressor.needs_input and not decompressor.eof
    out = []
    for i in range(0, len(STREAM), 10):
        assert not decompressor.eof
        out.append(decompressor.decompress(STREAM[i : i + 10]))
    assert b"".join(out) == TEXT
    assert decompressor.eof
    assert not decompressor.needs_input
    assert decompressor.unused_data == b""


def test_decompressor_unused_data():
    unused = b"this is unused data"
    decompressor = kx9.Decompressor()
    assert decompressor.decompress(STREAM + unused) == TEXT
    assert decompressor.eof
    assert decompressor.unused_data == unused


def test_unused_data_in_later_calls():
    """Bytes after the stream's end, given in one call or later ones, all go
    to unused_data; eof waits for the last data."""
    decompressor = kx9.Decompressor()
    out = [decompressor.decompress(BIG_STREAM, 1000)]
    assert decompressor.unused_data == b""
    out.append(decompressor.decompress(b"ab", 1000))
    out.append(decompressor.decompress(b"cd", 1000))
    while not decompressor.eof:
        out.append(decompressor.decompress(b"", 100000))
    assert b"".join(out) == BIG_DATA
    assert decompressor.unused_data == b"abcd"


def test_eof_error():
    decompressor = kx9.Decompressor()
    decompressor.decompress(STREAM)
    with pytest.raises(EOFError):
        decompressor.decompress(b"anything")
    with pytest.raises(EOFError):
        decompressor.decompress(b"")


def test_max_length_chunks():
    """The shape of the standard library's max-length test."""
    decompressor = kx9.Decompressor()
    max_length = 100
    out = []
    cut = len(BIG_STREAM) - 64
    out.append(decompressor.decompress(BIG_STREAM[:cut], max_length=max_length))
    assert not decompressor.needs_input
    assert len(out[-1]) == max_length
    out.append(decompressor.decompress(b"", max_length=max_length))
    assert not decompressor.needs_input
    assert len(out[-1]) == max_length
    out.append(decompressor.decompress(BIG_STREAM[cut:], max_length=max_length))
    assert len(out[-1]) <= max_length
    while not decompressor.eof:
        out.append(decompressor.decompress(b"", max_length=max_length))
        assert len(out[-1]) <= max_length
    assert b"".join(out) == BIG_DATA
    assert decompressor.unused_data == b""


def test_max_length_zero_keeps_the_input():
    decompressor = kx9.Decompressor()
    assert decompressor.decompress(BIG_STREAM, max_length=0) == b""
    assert not decompressor.needs_input
    assert decompressor.decompress(b"") == BIG_DATA
    assert decompressor.eof


@pytest.mark.parametrize(
    "plan",
    [
        # (end of the stream given, max_length) per call; None: to the end
        [(100, 0), (100, 2), (105, 15), (None, -1)],
        [(200, 0), (200, -1), (280, 2), (300, 2), (None, -1)],
        [(200, 5), (300, 5), (None, -1)],
        [(50, 40000), (51, 70000), (52, 1), (None, 12345)],
    ],
)
def test_kept_input(plan):
    """The input a bounded call leaves is kept, moved and grown as more comes
    (the standard library's input-buffer cases, on data that expands enough
    to leave input behind)."""
    decompressor = kx9.Decompressor()
    out = []
    given = 0
    for end, max_length in plan:
        end = len(BIG_STREAM) if end is None else end
        out.append(decompressor.decompress(BIG_STREAM[given:end], max_length))
        assert max_length < 0 or len(out[-1]) <= max_length
        given = end
    while not decompressor.eof:
        out.append(decompressor.decompress(b""))
    assert b"".join(out) == BIG_DATA


def test_needs_input():
    decompressor = kx9.Decompressor()
    decompressor.decompress(BIG_STREAM[:10])
    assert decompressor.needs_input  # all of it decoded: the stream goes on
    assert not decompressor.eof
    decompressor.decompress(BIG_STREAM[10:], 10)
    assert not decompressor.needs_input  # more data waits, and input is kept


def test_decompressor_faults_repeat():
    decompressor = kx9.Decompressor()
    damaged = STREAM[:100] + b"\xff" * 30 + STREAM[130:]
    with pytest.raises(kx9.KX9Error) as first:
        decompressor.decompress(damaged)
    with pytest.raises(kx9.KX9Error) as second:
        decompressor.decompress(b"more")
    assert (first.value.fault, first.value.offset, first.value.data_bytes) == (
        second.value.fault,
        second.value.offset,
        second.value.data_bytes,
    )
    assert first.value.offset >= 100


@pytest.mark.parametrize(
    "damaged",
    [
        STREAM[:100] + b"\xff" * 30 + STREAM[130:],  # a match reaching before the data
        b"\x00\x06" + b"\x00" * 50 + b"\xff" * 40,  # literals, then such a match
        STREAM[:-1] + bytes([STREAM[-1] | 0x80]),  # a 1 in the padding
    ],
    ids=["distance", "literals-then-distance", "padding"],
)
@pytest.mark.parametrize("piece", [1, 7, 4096])
def test_decompressor_fault_in_pieces(damaged, piece):
    """Fault, offset and data count are the stream's, whatever the pieces,
    and the data before the fault comes out first."""
    with pytest.raises(kx9.KX9Error) as whole:
        kx9.decompress(damaged)
    assert whole.value.fault != kx9.Fault.TRUNCATED
    decompressor = kx9.Decompressor()
    out = []
    with pytest.raises(kx9.KX9Error) as caught:
        for i in range(0, len(damaged), piece):
            out.append(decompressor.decompress(damaged[i : i + piece]))
    error = caught.value
    assert (error.fault, error.offset, error.data_bytes) == (
        whole.value.fault,
        whole.value.offset,
        whole.value.data_bytes,
    )
    assert len(b"".join(out)) <= error.data_bytes


def test_trailing_bytes_are_unused_not_a_fault():
    decompressor = kx9.Decompressor()
    assert decompressor.decompress(STREAM + STREAM) == TEXT
    assert decompressor.unused_data == STREAM


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        (("text",), {}, TypeError),
        ((b"x", "10"), {}, TypeError),
        ((b"x", 1.5), {}, TypeError),
        ((), {}, TypeError),
        ((b"x",), {"length": 1}, TypeError),
    ],
)
def test_decompressor_bad_arguments(args, kwargs, error):
    with pytest.raises(error):
        kx9.Decompressor().decompress(*args, **kwargs)


def test_decompressor_takes_no_arguments():
    with pytest.raises(TypeError):
        kx9.Decompressor(4096)


def test_subclasses():
    class Mine(kx9.Decompressor):
        pass

    assert Mine().decompress(STREAM) == TEXT
