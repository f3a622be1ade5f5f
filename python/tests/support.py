# SPDX-License-Identifier: MIT
"""Data generators and the C oracles shared by the Python tests.

The generators are pure functions of their arguments. The oracles are the
project's own C builds (KX9_BUILD_DIR, build/release by default): the kx9
tool, which streams through libkx9, and the module libkx9_cmp.so, whose
QAV_Compress gives the default stream.
"""
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("KX9_BUILD_DIR", REPOSITORY / "build" / "release"))
TOOL = BUILD_DIR / "cli" / "kx9"
MODULE = BUILD_DIR / "module" / "libkx9_cmp.so"

LEVELS = [None, *range(0, 10)]
DICTIONARIES = [1024, 2048, 4096]

WORDS = (
    b"the of and to in is that for it as with was on be by this are or from at "
    b"stream window match literal offset length code table chunk dictionary"
).split()


def text(size, seed=1):
    """Words and punctuation, like prose."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS)
        out += b"\n" if rng.random() < 0.08 else (b". " if rng.random() < 0.05 else b" ")
    return bytes(out[:size])


def random_bytes(size, seed=2, alphabet=256):
    rng = random.Random(seed)
    return bytes(rng.randrange(alphabet) for _ in range(size))


def runs(size, seed=3):
    """Runs of one byte, from one to a few thousand long."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += bytes([rng.randrange(256)]) * rng.choice((1, 2, 3, 17, 300, 2000))
    return bytes(out[:size])


def periods(size, seed=4):
    """Short repeated patterns whose period changes every few hundred bytes."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        pattern = random_bytes(rng.randrange(1, 17), rng.randrange(1 << 30))
        out += pattern * (rng.randrange(200, 3000) // len(pattern) + 1)
    return bytes(out[:size])


def mixed(size, seed=5):
    """Pieces of every kind above, changing kind near chunk boundaries."""
    kinds = (text, random_bytes, runs, periods)
    out = bytearray()
    piece = 0
    while len(out) < size:
        out += kinds[piece % 4](4096 + 517 * (piece % 3) - 300, seed + piece)
        piece += 1
    return bytes(out[:size])


def generated_inputs():
    """(name, data): lengths around the engine's chunk (4096), hold-back (516)
    and the levels' piece (32 KiB), of every kind."""
    inputs = [
        ("zeros-0", b""),
        ("one-byte", b"A"),
        ("two-bytes", b"AA"),
        ("zeros-3", bytes(3)),
        ("text-515", text(515)),
        ("text-516", text(516)),
        ("random-517", random_bytes(517)),
        ("runs-4095", runs(4095)),
        ("text-4096", text(4096)),
        ("periods-4097", periods(4097)),
        ("mixed-4612", mixed(4096 + 516)),
        ("random-8792", random_bytes(8192 + 600, alphabet=16)),
        ("text-32767", text(32767, 7)),
        ("mixed-32768", mixed(32768, 8)),
        ("runs-32769", runs(32769, 9)),
        ("mixed-100000", mixed(100000, 10)),
        ("text-70000", text(70000, 11)),
    ]
    return inputs


def have_tool():
    return TOOL.is_file() and os.access(TOOL, os.X_OK)


def tool_compress(data, level, dictionary):
    """The stream that the kx9 tool (libkx9's streaming calls) gives."""
    args = [str(TOOL), "-c", f"--dict={dictionary}"]
    if level:
        args.append(f"-{level}")
    result = subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True)
    return result.stdout


# Compresses each file named on the command line with QAV_Compress in a child
# process of its own, so that every call meets a fresh work area, and writes
# the stream beside it as NAME.stream.
_MODULE_SCRIPT = r"""
import ctypes, os, sys
library = ctypes.CDLL(sys.argv[1])
library.QAV_Compress.restype = ctypes.c_int32
library.QAV_Compress.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_uint32,
                                 ctypes.c_void_p, ctypes.c_uint32]
kind = int(sys.argv[2])
for name in sys.argv[3:]:
    pid = os.fork()
    if pid == 0:
        data = open(name, "rb").read()
        capacity = 4 + len(data) + (len(data) + 7) // 8
        out = ctypes.create_string_buffer(max(capacity, len(data)))
        size = library.QAV_Compress(kind, data, len(data), out, capacity) & 0xFFFFFFFF
        open(name + ".stream", "wb").write(out.raw[:size])
        os._exit(0)
    if os.waitpid(pid, 0)[1] != 0:
        sys.exit(1)
"""


def have_module():
    return MODULE.exists()


def module_streams(inputs, dictionary, folder):
    """The module's streams of `inputs` (a list of bytes) for dictionary 1024
    or 4096, each on a fresh work area."""
    kind = {1024: 1, 4096: 2}[dictionary]
    names = []
    for index, data in enumerate(inputs):
        name = folder / f"input-{dictionary}-{index}"
        name.write_bytes(data)
        names.append(str(name))
    subprocess.run(
        [sys.executable, "-c", _MODULE_SCRIPT, str(MODULE), str(kind), *names], check=True
    )
    return [Path(name + ".stream").read_bytes() for name in names]


def known_streams(folder):
    """The known streams of the C suite, through a small C++ helper that
    prints them as JSON; None when there is no compiler."""
    import json

    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        return None
    helper = folder / "known_streams_json"
    subprocess.run(
        [
            compiler,
            "-std=c++20",
            "-I",
            str(REPOSITORY),
            str(Path(__file__).with_name("known_streams_json.cpp")),
            "-o",
            str(helper),
        ],
        check=True,
    )
    output = subprocess.run([str(helper)], stdout=subprocess.PIPE, check=True).stdout
    return json.loads(output)
