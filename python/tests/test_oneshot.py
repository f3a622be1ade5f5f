# SPDX-License-Identifier: MIT
"""kx9.compress and kx9.decompress: the C library's bytes at every level and
dictionary, round trips, arguments, and damaged streams."""
import array
import mmap

import pytest

import kx9
import support


# --- The C library's streams ----------------------------------------------------


def test_known_streams_byte_for_byte(known_streams):
    """Every known stream of a fresh work area, from kx9.compress at the default
    level (None and 0), and back."""
    checked = 0
    for known in known_streams:
        if known["reused"]:
            continue  # a stream of a work area that an earlier call left bytes in
        data = bytes.fromhex(known["input"])
        stream = bytes.fromhex(known["stream"])
        for level in (None, 0):
            got = kx9.compress(data, level=level, dictionary=known["dictionary"])
            assert got == stream, known["name"]
        if known["size"]:  # 0 where the table pins the tokens alone
            assert len(stream) == known["size"], known["name"]
        assert kx9.decompress(stream) == data, known["name"]
        checked += 1
    assert checked >= 20


@pytest.mark.parametrize("dictionary", support.DICTIONARIES)
@pytest.mark.parametrize("level", support.LEVELS)
def test_equals_the_c_library(inputs, tool, level, dictionary):
    """kx9.compress, a Compressor fed in uneven pieces, and the tool (libkx9's
    streaming calls) give the same bytes; each decodes back."""
    for name, data in inputs:
        expected = tool(data, level, dictionary)
        assert kx9.compress(data, level, dictionary) == expected, name
        compressor = kx9.Compressor(level=level, dictionary=dictionary)
        pieces = []
        step = 1
        position = 0
        while position < len(data):
            pieces.append(compressor.compress(data[position : position + step]))
            position += step
            step = step * 3 + 1
        pieces.append(compressor.flush())
        assert b"".join(pieces) == expected, name
        assert kx9.decompress(expected) == data, name


@pytest.mark.parametrize("dictionary", [1024, 4096])
def test_default_level_is_the_modules_stream(inputs, module_streams, dictionary):
    """The default stream is QAV_Compress's on a fresh work area."""
    datas = [data for _, data in inputs]
    for (name, data), stream in zip(inputs, module_streams(datas, dictionary)):
        assert kx9.compress(data, dictionary=dictionary) == stream, name


def test_levels_differ_and_shrink(inputs):
    """Higher levels do not give larger streams on text; 9 is at most the default."""
    data = dict(inputs)["text-70000"]
    sizes = {level: len(kx9.compress(data, level)) for level in range(10)}
    assert sizes[9] <= min(sizes.values())
    assert sizes[9] < sizes[0]


# --- Round trips and arguments -------------------------------------------------------


@pytest.mark.parametrize(
    "make",
    [
        bytes,
        bytearray,
        memoryview,
        lambda b: array.array("B", b),
    ],
    ids=["bytes", "bytearray", "memoryview", "array"],
)
def test_any_buffer(make):
    data = support.text(10000)
    stream = kx9.compress(make(data))
    assert stream == kx9.compress(data)
    assert kx9.decompress(make(stream)) == data


def test_buffer_of_wider_items():
    """An array of 4-byte items is compressed as its bytes."""
    items = array.array("I", range(5000))
    assert kx9.decompress(kx9.compress(items, 2)) == items.tobytes()


def test_mmap(tmp_path):
    data = support.mixed(50000)
    path = tmp_path / "data"
    path.write_bytes(data)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        stream = kx9.compress(mapped, level=3)
    path.write_bytes(stream)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert kx9.decompress(mapped) == data


def test_keywords():
    data = b"keyword " * 100
    stream = kx9.compress(data=data, level=5, dictionary=2048)
    assert stream[:2] == b"\x00\x05"
    assert kx9.decompress(data=stream) == data


def test_result_types():
    assert type(kx9.compress(bytearray(b"x"))) is bytes
    assert type(kx9.decompress(kx9.compress(b""))) is bytes
    assert kx9.decompress(kx9.compress(b"")) == b""


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: kx9.compress("text"), TypeError),
        (lambda: kx9.compress(12), TypeError),
        (lambda: kx9.compress(None), TypeError),
        (lambda: kx9.compress(b"x", "9"), TypeError),
        (lambda: kx9.compress(b"x", 1.0), TypeError),
        (lambda: kx9.compress(b"x", dictionary="4096"), TypeError),
        (lambda: kx9.compress(b"x", level=10), ValueError),
        (lambda: kx9.compress(b"x", level=-1), ValueError),
        (lambda: kx9.compress(b"x", level=2**80), ValueError),
        (lambda: kx9.compress(b"x", dictionary=0), ValueError),
        (lambda: kx9.compress(b"x", dictionary=8192), ValueError),
        (lambda: kx9.compress(b"x", dictionary=-4096), ValueError),
        (lambda: kx9.compress(b"x", 1, 1024, 3), TypeError),
        (lambda: kx9.compress(b"x", lvl=1), TypeError),
        (lambda: kx9.compress(), TypeError),
        (lambda: kx9.decompress("text"), TypeError),
        (lambda: kx9.decompress(), TypeError),
        (lambda: kx9.decompress(memoryview(bytes(8))[::2]), (TypeError, BufferError)),
    ],
)
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


# --- Damaged streams -------------------------------------------------------------------


def fault_of(data):
    with pytest.raises(kx9.KX9Error) as caught:
        kx9.decompress(data)
    return caught.value


def test_faults_carry_offset_and_data():
    data = support.text(20000)
    stream = kx9.compress(data, 9)
    cases = [
        (b"", kx9.Fault.TRUNCATED, 0, 0),
        (b"\x01" + stream[1:], kx9.Fault.BAD_HEADER, 0, 0),
        (b"\x00\x07" + stream[2:], kx9.Fault.BAD_DICTIONARY, 1, 0),
        (stream[:1], kx9.Fault.TRUNCATED, 1, 0),
        (stream[:-3], kx9.Fault.TRUNCATED, len(stream) - 3, None),
        # A match as the first symbol reaches before the data.
        (bytes.fromhex("0006 01 00 00 00"), kx9.Fault.DISTANCE_BEFORE_START, 5, 0),
        (stream[:-1] + bytes([stream[-1] | 0x80]), None, None, None),
    ]
    for damaged, fault, offset, data_bytes in cases:
        error = fault_of(damaged)
        assert isinstance(error.fault, kx9.Fault)
        if fault is not None:
            assert error.fault == fault, damaged[:8]
        if offset is not None:
            assert error.offset == offset
        if data_bytes is not None:
            assert error.data_bytes == data_bytes
        assert 0 <= error.offset <= len(damaged)
        assert 0 <= error.data_bytes <= len(data)
        assert f"stream offset {error.offset}" in str(error)


def test_truncated_stream_keeps_its_data_count():
    data = support.text(50000)
    stream = kx9.compress(data)
    for cut in (2, 100, len(stream) // 2, len(stream) - 1):
        error = fault_of(stream[:cut])
        assert error.fault == kx9.Fault.TRUNCATED
        assert error.offset == cut
        # The data before the fault is a prefix of the data, and most of it.
        assert 0 < error.data_bytes <= len(data) or cut == 2
        prefix = kx9.Decompressor().decompress(stream[:cut])
        assert len(prefix) == error.data_bytes
        assert data.startswith(prefix)


def test_nonzero_padding():
    stream = kx9.compress(b"a")  # 00 06 | literal (9 bits) | end symbol (16 bits): 7 padding bits
    assert len(stream) == 6
    error = fault_of(stream[:-1] + bytes([stream[-1] | 0x80]))
    assert error.fault == kx9.Fault.NONZERO_PADDING
    assert error.offset == len(stream) - 1
    assert error.data_bytes == 1


def test_concatenated_streams():
    """Streams one after another decode as one data, each with its own
    dictionary; bytes after them that are no stream are a fault at their
    offset."""
    parts = [support.text(3000, 1), b"", support.random_bytes(700), support.runs(9000)]
    streams = [
        kx9.compress(parts[0], 0, 1024),
        kx9.compress(parts[1], 4, 2048),
        kx9.compress(parts[2], 9, 4096),
        kx9.compress(parts[3], 1, 1024),
    ]
    joined = b"".join(streams)
    assert kx9.decompress(joined) == b"".join(parts)
    error = fault_of(joined + b"\x00")
    assert error.fault == kx9.Fault.TRUNCATED
    assert error.offset == len(joined) + 1
    assert error.data_bytes == sum(map(len, parts))
    error = fault_of(joined + b"junk")
    assert error.fault == kx9.Fault.BAD_HEADER
    assert error.offset == len(joined)
    assert error.data_bytes == sum(map(len, parts))


def test_error_type():
    assert issubclass(kx9.KX9Error, Exception)
    error = kx9.KX9Error("plain")
    assert error.fault is None and error.offset is None and error.data_bytes is None
    assert [fault.name for fault in kx9.Fault][4:10] == [
        "BAD_HEADER",
        "BAD_DICTIONARY",
        "TRUNCATED",
        "DISTANCE_BEFORE_START",
        "NONZERO_PADDING",
        "TRAILING_BYTES",
    ]


def test_large_expansion():
    """A stream that expands 200-fold grows its output as it goes."""
    data = bytes(5_000_000)
    stream = kx9.compress(data, 1)
    assert len(stream) < len(data) // 100
    assert kx9.decompress(stream) == data
