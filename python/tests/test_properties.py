# SPDX-License-Identifier: MIT
"""Properties over generated data: round trips at every level and dictionary,
any split of a stream, max_length at every call, and any bytes at all."""
import os

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import kx9
import support

# Data of tens of KB is the point, and the sanitizer build (a Debug library
# under ASan) is many times slower: it runs fewer examples.
PROPERTY = settings(
    max_examples=40 if os.environ.get("KX9_TEST_PROFILE") == "sanitizer" else 150,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)

PIECES = [b"a", b"b", b"ab", b"abc", b"\x00", b"xyz" * 5, b"q" * 600, bytes(range(256))]

# Data of the kinds a compressor meets: random bytes (stored as literals),
# words from a few pieces (short and long matches), and periodic data that
# runs past the engine's chunks.
DATA = st.one_of(
    st.binary(max_size=3000),
    st.lists(st.sampled_from(PIECES), max_size=300).map(b"".join),
    st.tuples(st.binary(min_size=1, max_size=24), st.integers(1, 3000)).map(
        lambda t: (t[0] * t[1])[:40000]
    ),
)
LEVEL = st.sampled_from(support.LEVELS)
DICTIONARY = st.sampled_from(support.DICTIONARIES)


def cuts(draw, size):
    """Sorted cut points of a buffer of `size` bytes."""
    points = draw(st.lists(st.integers(0, size), max_size=12))
    return sorted(points)


@PROPERTY
@given(data=DATA, level=LEVEL, dictionary=DICTIONARY)
def test_round_trip(data, level, dictionary):
    stream = kx9.compress(data, level, dictionary)
    assert len(stream) <= 4 + len(data) + (len(data) + 7) // 8
    assert stream[:2] == bytes([0, {1024: 4, 2048: 5, 4096: 6}[dictionary]])
    assert kx9.decompress(stream) == data


@PROPERTY
@given(data=DATA, level=LEVEL, dictionary=DICTIONARY, choice=st.data())
def test_compressor_split_equals_one_shot(data, level, dictionary, choice):
    compressor = kx9.Compressor(level, dictionary)
    pieces = []
    start = 0
    for cut in cuts(choice.draw, len(data)) + [len(data)]:
        pieces.append(compressor.compress(data[start:cut]))
        start = cut
    pieces.append(compressor.flush())
    assert b"".join(pieces) == kx9.compress(data, level, dictionary)


@PROPERTY
@given(data=DATA, level=LEVEL, choice=st.data())
def test_decompressor_split_equals_one_call(data, level, choice):
    stream = kx9.compress(data, level)
    decompressor = kx9.Decompressor()
    out = []
    start = 0
    for cut in cuts(choice.draw, len(stream)) + [len(stream)]:
        if decompressor.eof:
            assert cut == start  # nothing left to give
            continue
        out.append(decompressor.decompress(stream[start:cut]))
        start = cut
    assert b"".join(out) == data
    assert decompressor.eof
    assert decompressor.unused_data == b""


@PROPERTY
@given(
    data=DATA,
    level=LEVEL,
    trailing=st.binary(max_size=20),
    sizes=st.lists(st.integers(1, 5000), min_size=1, max_size=8),
    limits=st.lists(st.sampled_from([1, 0, 7, 100, 4096, 40000, -1]), min_size=1, max_size=8),
)
def test_max_length_at_every_call(data, level, trailing, sizes, limits):
    """Each call gives at most max_length bytes, the data comes out whole,
    input is asked for only when needed, and what follows the stream is
    unused data. Input sizes and limits are taken in turn."""
    stream = kx9.compress(data, level) + trailing
    limits = limits + [4096]  # some call always makes progress
    decompressor = kx9.Decompressor()
    out = []
    start = 0
    calls = 0
    while not decompressor.eof:
        if decompressor.needs_input:
            assert start < len(stream), "asks for input past the end of the stream"
            end = min(len(stream), start + sizes[calls % len(sizes)])
        else:
            end = start
        max_length = limits[calls % len(limits)]
        piece = decompressor.decompress(stream[start:end], max_length)
        start = end
        calls += 1
        assert max_length < 0 or len(piece) <= max_length
        out.append(piece)
        assert calls < 100000
    assert b"".join(out) == data
    # Bytes given after the stream are unused; the rest was never given.
    assert decompressor.unused_data + stream[start:] == trailing


@PROPERTY
@given(junk=st.binary(max_size=2000))
def test_any_bytes_give_data_or_a_fault(junk):
    try:
        data = kx9.decompress(junk)
    except kx9.KX9Error as error:
        assert isinstance(error.fault, kx9.Fault)
        assert 0 <= error.offset <= len(junk)
        return
    # What decodes is a stream (or several) of that data.
    assert kx9.decompress(junk) == data


@PROPERTY
@given(junk=st.binary(min_size=2, max_size=600), choice=st.data())
def test_any_bytes_in_pieces(junk, choice):
    """Cut into any pieces, bytes that are no stream fault at the same offset
    with the same data before it; the data given out is a prefix of it."""
    junk = b"\x00" + bytes([choice.draw(st.sampled_from([4, 5, 6]))]) + junk
    try:
        whole = ("data", kx9.Decompressor().decompress(junk))
    except kx9.KX9Error as error:
        whole = ("fault", (error.fault, error.offset, error.data_bytes))
    decompressor = kx9.Decompressor()
    out = []
    start = 0
    try:
        for cut in cuts(choice.draw, len(junk)) + [len(junk)]:
            out.append(
                decompressor.decompress(junk[start:cut], choice.draw(st.sampled_from([-1, 3])))
            )
            start = cut
        while not decompressor.eof and not decompressor.needs_input:
            out.append(decompressor.decompress(b""))
        pieces = ("data", b"".join(out))
    except kx9.KX9Error as error:
        pieces = ("fault", (error.fault, error.offset, error.data_bytes))
        assert len(b"".join(out)) <= error.data_bytes
    if decompressor.eof:
        # A stream ended early; what followed is unused, as in one call.
        assert whole[0] == "data"
    assert pieces == whole


@pytest.mark.parametrize("level", support.LEVELS)
def test_round_trip_generated(inputs, level):
    for name, data in inputs:
        for dictionary in support.DICTIONARIES:
            assert kx9.decompress(kx9.compress(data, level, dictionary)) == data, name
