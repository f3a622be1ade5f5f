# SPDX-License-Identifier: MIT
"""KX9File and kx9.open: the behaviours of the standard library's bz2 file
tests that apply to kx9 files."""
import array
import io
import os
import pathlib
import threading

import pytest

import kx9
import support

TEXT_LINES = [
    b"root:x:0:0:root:/root:/bin/bash\n",
    b"bin:x:1:1:bin:/bin:\n",
    b"daemon:x:2:2:daemon:/sbin:\n",
    b"adm:x:3:4:adm:/var/adm:\n",
    b"lp:x:4:7:lp:/var/spool/lpd:\n",
    b"sync:x:5:0:sync:/sbin:/bin/sync\n",
    b"shutdown:x:6:0:shutdown:/sbin:/sbin/shutdown\n",
    b"halt:x:7:0:halt:/sbin:/sbin/halt\n",
    b"mail:x:8:12:mail:/var/spool/mail:\n",
    b"news:x:9:13:news:/var/spool/news:\n",
    b"uucp:x:10:14:uucp:/var/spool/uucp:\n",
    b"operator:x:11:0:operator:/root:\n",
    b"games:x:12:100:games:/usr/games:\n",
    b"nobody:x:65534:65534:Nobody:/home:\n",
]
TEXT = b"".join(TEXT_LINES)
DATA = kx9.compress(TEXT)
BIG_TEXT = support.mixed(300000)
BIG_DATA = kx9.compress(BIG_TEXT, 1)


@pytest.fixture
def filename(tmp_path):
    return str(tmp_path / "file.kx9")


def write_streams(filename, streams=1, suffix=b""):
    with open(filename, "wb") as f:
        f.write(DATA * streams)
        f.write(suffix)


# --- Arguments --------------------------------------------------------------------------


def test_bad_arguments(filename):
    with pytest.raises(TypeError):
        kx9.KX9File(123.456)
    for mode in ("z", "rx", "rbt", "rw", "wr", "+", "r+"):
        with pytest.raises(ValueError):
            kx9.KX9File(os.devnull, mode)
    with pytest.raises(ValueError):
        kx9.KX9File(os.devnull, "w", level=10)
    with pytest.raises(ValueError):
        kx9.KX9File(os.devnull, "r", dictionary=8000)
    with pytest.raises(TypeError):
        kx9.KX9File(os.devnull, "w", 3)  # level is keyword-only
    with pytest.raises(OSError):
        kx9.KX9File("/non/existent")


# --- Reading ------------------------------------------------------------------------------


def test_read(filename):
    write_streams(filename)
    with kx9.KX9File(filename) as f:
        with pytest.raises(TypeError):
            f.read(float())
        assert f.read() == TEXT
        assert f.read() == b""


def test_read_multi_stream(filename):
    write_streams(filename, streams=5)
    with kx9.KX9File(filename) as f:
        assert f.read() == TEXT * 5


def test_stream_boundary_at_the_read_buffers_end(filename, monkeypatch):
    """Streams that end exactly where a read of the file ends."""
    monkeypatch.setattr(kx9, "_BUFFER_SIZE", len(DATA))
    write_streams(filename, streams=5)
    with kx9.KX9File(filename) as f:
        assert f.read() == TEXT * 5


def test_read_chunks(filename):
    write_streams(filename, streams=3)
    with kx9.KX9File(filename) as f:
        chunks = []
        while chunk := f.read(10):
            assert len(chunk) <= 10
            chunks.append(chunk)
        assert b"".join(chunks) == TEXT * 3


def test_read_sizes(filename):
    write_streams(filename)
    with kx9.KX9File(filename) as f:
        assert f.read(0) == b""
        assert f.read(100) == TEXT[:100]
        assert f.read(None) == TEXT[100:]


def test_peek(filename):
    write_streams(filename)
    with kx9.KX9File(filename) as f:
        peeked = f.peek()
        assert peeked and TEXT.startswith(peeked)
        assert f.read() == TEXT


def test_readinto(filename):
    write_streams(filename)
    with kx9.KX9File(filename) as f:
        n = 128
        b = bytearray(n)
        assert f.readinto(b) == n
        assert b == TEXT[:n]
        n = len(TEXT) - n
        b = bytearray(len(TEXT))
        assert f.readinto(b) == n
        assert b[:n] == TEXT[-n:]


def test_readline_and_lines(filename):
    write_streams(filename, streams=2)
    with kx9.KX9File(filename) as f:
        with pytest.raises(TypeError):
            f.readline(None.__class__)
        for line in TEXT_LINES * 2:
            assert f.readline() == line
        assert f.readline() == b""
    with kx9.KX9File(filename) as f:
        assert f.readlines() == TEXT_LINES * 2
    with kx9.KX9File(filename) as f:
        assert list(f) == TEXT_LINES * 2
    with kx9.KX9File(filename) as f:
        assert f.readline(5) == TEXT_LINES[0][:5]
        assert f.readlines(10) == [TEXT_LINES[0][5:]]


def test_readlines_without_newline(filename):
    with open(filename, "wb") as f:
        f.write(kx9.compress(b"Test"))
    with kx9.KX9File(filename) as f:
        assert f.readlines() == [b"Test"]


def test_mixed_iteration_and_reads(filename):
    write_streams(filename)
    linelen = len(TEXT_LINES[0])
    halflen = linelen // 2
    with kx9.KX9File(filename) as f:
        f.read(halflen)
        assert next(f) == TEXT_LINES[0][halflen:]
        assert f.read() == TEXT[linelen:]
    with kx9.KX9File(filename) as f:
        f.readline()
        assert next(f) == TEXT_LINES[1]
        assert f.readline() == TEXT_LINES[2]
    with kx9.KX9File(filename) as f:
        f.readlines()
        with pytest.raises(StopIteration):
            next(f)
        assert f.readlines() == []


def test_big_file_in_every_way(filename):
    with open(filename, "wb") as f:
        f.write(BIG_DATA + kx9.compress(BIG_TEXT, 9, 1024))
    with kx9.KX9File(filename) as f:
        assert f.read() == BIG_TEXT * 2
    with kx9.KX9File(filename) as f:
        assert b"".join(iter(lambda: f.read1(), b"")) == BIG_TEXT * 2
    with kx9.KX9File(filename) as f:
        assert b"".join(f) == BIG_TEXT * 2


def test_decompression_is_bounded():
    """Reading one byte of a stream that expands a thousandfold decodes no more
    than a buffer's worth."""
    bomb = kx9.compress(bytes(2_000_000), 1)
    assert len(bomb) < kx9._BUFFER_SIZE
    f = kx9.KX9File(io.BytesIO(bomb))
    assert f.read(1) == b"\0"
    assert f._buffer.raw.tell() <= 1 + kx9._BUFFER_SIZE


# --- Damaged files --------------------------------------------------------------------------


def test_truncated_file(filename):
    """A file that ends inside a stream raises KX9Error at its length, after
    all the data before it has been read."""
    truncated = DATA[:-2]
    with kx9.KX9File(io.BytesIO(truncated)) as f:
        with pytest.raises(kx9.KX9Error) as caught:
            f.read()
        assert caught.value.fault == kx9.Fault.TRUNCATED
        assert caught.value.offset == len(truncated)
    with kx9.KX9File(io.BytesIO(truncated)) as f:
        decoded = f.read(len(TEXT) - 10)
        assert decoded == TEXT[: len(TEXT) - 10]
        with pytest.raises(kx9.KX9Error):
            f.read(100)
    for i in range(4):
        with kx9.KX9File(io.BytesIO(truncated[:i])) as f:
            with pytest.raises(kx9.KX9Error) as caught:
                f.read(1)
            assert caught.value.offset == i


def test_truncated_second_stream(filename):
    with open(filename, "wb") as f:
        f.write(DATA + DATA[:50])
    with kx9.KX9File(filename) as f:
        with pytest.raises(kx9.KX9Error) as caught:
            f.read()
    error = caught.value
    assert error.fault == kx9.Fault.TRUNCATED
    assert error.offset == len(DATA) + 50
    assert len(TEXT) < error.data_bytes < 2 * len(TEXT)


def test_damaged_file(filename):
    """A fault in the second stream is reported at its offset in the file, with
    the data bytes of the whole file before it."""
    # Literals, then a match that reaches before the data. (Damage deeper
    # in a stream mostly decodes: the format holds no checksum.)
    damaged = b"\x00\x06" + b"\x00" * 50 + b"\xff" * 40
    with pytest.raises(kx9.KX9Error) as caught:
        kx9.decompress(damaged)
    whole = caught.value
    assert whole.fault == kx9.Fault.DISTANCE_BEFORE_START
    assert whole.data_bytes > 0
    with open(filename, "wb") as f:
        f.write(DATA + damaged)
    with kx9.KX9File(filename) as f:
        with pytest.raises(kx9.KX9Error) as caught:
            f.read()
    assert caught.value.fault == whole.fault
    assert caught.value.offset == len(DATA) + whole.offset
    assert caught.value.data_bytes == len(TEXT) + whole.data_bytes
    assert f"stream offset {caught.value.offset}" in str(caught.value)


@pytest.mark.parametrize("junk", [b"this is not a kx9 file", b"\x00", b"\x00\x06"])
def test_trailing_junk(filename, junk):
    """Bytes after the last stream that are no whole stream are a fault, not
    silently dropped."""
    write_streams(filename, streams=2, suffix=junk)
    with kx9.KX9File(filename) as f:
        assert f.read(2 * len(TEXT)) == TEXT * 2
        with pytest.raises(kx9.KX9Error) as caught:
            f.read()
    assert caught.value.offset >= 2 * len(DATA)


def test_bad_file(filename):
    write_streams(filename, streams=0, suffix=b"this is not a valid kx9 file")
    with kx9.KX9File(filename) as f:
        with pytest.raises(kx9.KX9Error) as caught:
            f.read()
    assert caught.value.fault == kx9.Fault.BAD_HEADER
    assert caught.value.offset == 0


def test_empty_file_is_truncated(filename):
    open(filename, "wb").close()
    with kx9.KX9File(filename) as f:
        with pytest.raises(kx9.KX9Error) as caught:
            f.read()
    assert caught.value.fault == kx9.Fault.TRUNCATED


# --- Writing --------------------------------------------------------------------------------


def test_write(filename):
    with kx9.KX9File(filename, "w") as f:
        with pytest.raises(TypeError):
            f.write()
        assert f.write(TEXT) == len(TEXT)
        assert f.tell() == len(TEXT)
    with open(filename, "rb") as f:
        assert f.read() == DATA  # one stream, the one-shot's


def test_write_chunks(filename):
    with kx9.KX9File(filename, "w", level=6, dictionary=2048) as f:
        for i in range(0, len(BIG_TEXT), 1000):
            f.write(BIG_TEXT[i : i + 1000])
    with open(filename, "rb") as f:
        assert f.read() == kx9.compress(BIG_TEXT, 6, 2048)


def test_write_buffer_types(filename):
    items = array.array("Q", [1, 2, 3, 4, 5])
    with kx9.KX9File(io.BytesIO(), "w") as f:
        assert f.write(items) == len(items) * items.itemsize
        assert f.tell() == len(items) * items.itemsize
        assert f.write(memoryview(b"abc")) == 3
        with pytest.raises(TypeError):
            f.write("text")


def test_writelines(filename):
    with kx9.KX9File(filename, "w") as f:
        with pytest.raises(TypeError):
            f.writelines()
        f.writelines(TEXT_LINES)
    with kx9.KX9File(filename) as f:
        assert f.read() == TEXT


def test_write_empty(filename):
    with kx9.KX9File(filename, "w", dictionary=1024):
        pass
    with open(filename, "rb") as f:
        assert f.read() == bytes.fromhex("000401ff")
    with kx9.KX9File(filename) as f:
        assert f.read() == b""


def test_methods_of_the_wrong_mode(filename):
    with kx9.KX9File(filename, "w") as f:
        f.write(b"abc")
        for call in (f.read, f.read1, f.readline, f.readlines, f.peek, lambda: f.seek(0)):
            with pytest.raises(io.UnsupportedOperation):
                call()
    with kx9.KX9File(filename) as f:
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"a")
        with pytest.raises(io.UnsupportedOperation):
            f.writelines([b"a"])


@pytest.mark.parametrize("mode", ["a", "ab"])
def test_append(filename, mode):
    with kx9.KX9File(filename, "w") as f:
        f.write(b"foo" * 1000)
    with kx9.KX9File(filename, mode, level=9) as f:
        f.write(b"bar" * 1000)
    with kx9.KX9File(filename) as f:
        assert f.read() == b"foo" * 1000 + b"bar" * 1000


def test_x_mode(filename):
    for mode in ("x", "xb"):
        os.remove(filename) if os.path.exists(filename) else None
        with kx9.KX9File(filename, mode) as f:
            f.write(TEXT)
        with pytest.raises(FileExistsError):
            kx9.KX9File(filename, mode)


def test_threads_share_a_writer(filename):
    """Writes from several threads take turns; none is lost or torn."""
    data = b"1" * 2**18
    with kx9.KX9File(filename, "wb") as f:

        def write():
            for _ in range(5):
                f.write(data)

        threads = [threading.Thread(target=write) for _ in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    with kx9.KX9File(filename) as f:
        assert f.read() == data * 30


# --- Seeking --------------------------------------------------------------------------------


def test_seek(filename):
    write_streams(filename, streams=2)
    with kx9.KX9File(filename) as f:
        with pytest.raises(TypeError):
            f.seek()
        assert f.seek(150) == 150
        assert f.read() == (TEXT * 2)[150:]
        assert f.seek(len(TEXT) + 20) == len(TEXT) + 20  # backward, across streams
        assert f.read(10) == (TEXT * 2)[len(TEXT) + 20 : len(TEXT) + 30]
        f.seek(-150, 1)
        assert f.read() == (TEXT * 2)[len(TEXT) + 30 - 150 :]
        f.seek(-150, 2)
        assert f.read() == TEXT[-150:]
        assert f.seek(5000) == 2 * len(TEXT)  # past the end: stays at the end
        assert f.read() == b""
        assert f.seek(5000) == 2 * len(TEXT)
        assert f.seek(-150) == 0  # before the start: the start
        assert f.read() == TEXT * 2
        with pytest.raises(ValueError):
            f.seek(0, 3)
        assert f.tell() == 2 * len(TEXT)


def test_seek_in_a_file_object_from_its_position():
    """A file object positioned past a header is rewound to that position."""
    bio = io.BytesIO(b"HEADER" + DATA)
    bio.seek(6)
    with kx9.KX9File(bio) as f:
        assert f.read(100) == TEXT[:100]
        f.seek(10)
        assert f.read(5) == TEXT[10:15]


def test_seekable(filename):
    write_streams(filename)
    with kx9.KX9File(filename) as f:
        assert f.seekable()
        f.read()
        assert f.seekable()
    with kx9.KX9File(filename, "w") as f:
        assert not f.seekable()

    class Unseekable(io.BytesIO):
        def seekable(self):
            return False

    with kx9.KX9File(Unseekable(DATA)) as f:
        assert not f.seekable()
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)


# --- Closing and file objects ---------------------------------------------------------------


def test_closed_file(filename):
    write_streams(filename)
    f = kx9.KX9File(filename)
    f.close()
    f.close()  # twice is fine
    assert f.closed
    for call in (
        f.read,
        f.readline,
        f.readlines,
        f.peek,
        f.tell,
        f.fileno,
        f.readable,
        f.writable,
        f.seekable,
        lambda: f.write(b"x"),
        lambda: f.seek(0),
        lambda: next(f),
        lambda: f.name,
        lambda: f.mode,
    ):
        with pytest.raises(ValueError):
            call()
    with pytest.raises(ValueError):
        with f:
            pass


def test_context_protocol(filename):
    with kx9.KX9File(filename, "wb") as f:
        f.write(b"xxx")
    assert f.closed
    with pytest.raises(ZeroDivisionError):
        with kx9.KX9File(filename, "wb") as f:
            1 / 0
    assert f.closed


def test_properties(filename):
    write_streams(filename)
    with open(filename, "rb") as raw:
        with kx9.KX9File(filename) as f:
            assert f.name == filename
            assert f.mode == "rb"
            assert f.readable() and not f.writable()
            assert f.fileno() != raw.fileno()
            assert os.path.samestat(os.fstat(f.fileno()), os.fstat(raw.fileno()))
    with kx9.KX9File(filename, "a") as f:
        assert f.mode == "ab" and f.writable()


def test_open_del(filename):
    write_streams(filename)
    for _ in range(2000):
        f = kx9.KX9File(filename)
        del f


@pytest.mark.parametrize("kind", ["bytes", "pathlike"])
def test_names(filename, kind):
    name = filename.encode() if kind == "bytes" else pathlib.Path(filename)
    with kx9.KX9File(name, "wb") as f:
        f.write(TEXT)
    with kx9.KX9File(name, "rb") as f:
        assert f.read() == TEXT


def test_file_objects_stay_open():
    with io.BytesIO(DATA) as bio:
        with kx9.KX9File(bio) as f:
            assert f.read() == TEXT
        assert not bio.closed
    with io.BytesIO() as bio:
        with kx9.KX9File(bio, "w") as f:
            f.write(TEXT)
        assert not bio.closed
        assert bio.getvalue() == DATA


# --- kx9.open ---------------------------------------------------------------------------------


def test_binary_modes(filename):
    for mode in ("wb", "xb"):
        if mode == "xb":
            os.remove(filename)
        with kx9.open(filename, mode) as f:
            f.write(TEXT)
        with kx9.open(filename, "rb") as f:
            assert f.read() == TEXT
        with kx9.open(filename, "ab") as f:
            f.write(TEXT)
        with kx9.open(filename) as f:
            assert isinstance(f, kx9.KX9File)
            assert f.read() == TEXT * 2


def test_text_modes(filename):
    text = TEXT.decode("ascii")
    text_native_eol = text.replace("\n", os.linesep)
    for mode in ("wt", "xt"):
        if mode == "xt":
            os.remove(filename)
        with kx9.open(filename, mode, encoding="ascii") as f:
            f.write(text)
        with open(filename, "rb") as f:
            assert kx9.decompress(f.read()).decode("ascii") == text_native_eol
        with kx9.open(filename, "rt", encoding="ascii") as f:
            assert f.read() == text
        with kx9.open(filename, "at", encoding="ascii") as f:
            f.write(text)
        with kx9.open(filename, "rt", encoding="ascii") as f:
            assert f.read() == text * 2


def test_text_encoding_errors_newline(filename):
    text = "Täst\u00e9 ünïcode\r\nsecond line\n"
    with kx9.open(filename, "wt", encoding="utf-16-le", level=9) as f:
        f.write(text)
    with open(filename, "rb") as f:
        assert kx9.decompress(f.read()) == text.replace("\n", os.linesep).encode("utf-16-le")
    with kx9.open(filename, "rt", encoding="utf-16-le", newline="") as f:
        assert f.read() == text.replace("\n", os.linesep)
    with open(filename, "wb") as f:
        f.write(kx9.compress(b"foo\xffbar"))
    with kx9.open(filename, "rt", encoding="ascii", errors="ignore") as f:
        assert f.read() == "foobar"
    with open(filename, "wb") as f:
        f.write(kx9.compress(b"a\rb\r\nc\n"))
    with kx9.open(filename, "rt", encoding="ascii", newline="\r") as f:
        assert f.readlines() == ["a\r", "b\r", "\nc\n"]


def test_open_file_objects():
    with io.BytesIO() as bio:
        with kx9.open(bio, "wt", encoding="utf-8") as f:
            f.write("line\n")
        stream = bio.getvalue()
    with kx9.open(io.BytesIO(stream), "rt", encoding="utf-8") as f:
        assert f.readline() == "line\n"


def test_open_bad_arguments(filename):
    with pytest.raises(TypeError):
        kx9.open(123.456)
    with pytest.raises(ValueError):
        kx9.open(filename, "wbt")
    with pytest.raises(ValueError):
        kx9.open(filename, "xbt")
    with pytest.raises(ValueError):
        kx9.open(filename, "rb", encoding="utf-8")
    with pytest.raises(ValueError):
        kx9.open(filename, "rb", errors="ignore")
    with pytest.raises(ValueError):
        kx9.open(filename, "rb", newline="\n")
    with pytest.raises(ValueError):
        kx9.open(filename, "wb", level=12)
