#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed of kx9.compress and kx9.decompress beside the C library (kx9_compress
and kx9_expand, through bench/c_bench.c) and zlib (level 1, 4 KiB window) on
the same files, so that the binding's overhead shows.

    taskset -c 3 python3 bench/bench.py                 # 1 MB files of many kinds
    python3 bench/bench.py --levels 0,1,9 --repeat 9 FILE...
    python3 bench/bench.py --instructions               # under callgrind instead

Prints MB/s (10^6 bytes of data per second; the median over --rounds rounds,
in each of which the C library and then the binding take the median of
--repeat runs) per file and level, the binding's overhead against the C library (its time over
the C library's, minus 1), and a total row (all bytes over all the times).
The C helper is compiled with cc against libkx9.a: KX9_LIBKX9, else the
archive the package's build made in build/python-libkx9.

--instructions counts instructions under valgrind's callgrind instead of
timing: per data byte, for a call of kx9.compress and kx9.decompress in a
running program (the whole C function of the binding, with its output object
and arguments) beside the library calls they make and the C library's own
calls in the helper; the overhead is then exact and the same on any machine.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

import kx9

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parents[1]
SIZE = 1_000_000


def generated(kind, size=SIZE, seed=1):
    """The generated corpus: pure functions of their size."""
    rng = random.Random(seed)
    words = (
        b"the of and to in is that for it as with was on be by this are or from at "
        b"stream window match literal offset length code table chunk dictionary"
    ).split()
    out = bytearray()
    if kind == "text":
        while len(out) < size:
            out += rng.choice(words) + (b"\n" if rng.random() < 0.08 else b" ")
    elif kind == "random":
        out = bytearray(rng.randbytes(size))
    elif kind == "runs":
        while len(out) < size:
            out += bytes([rng.randrange(256)]) * rng.choice((1, 2, 3, 17, 300, 2000))
    elif kind == "records":
        for i in range(size // 16 + 1):
            out += i.to_bytes(4, "little") + bytes([i % 7, 0, 0, 1]) + rng.randbytes(2) * 4
    elif kind == "json":
        while len(out) < size:
            out += b'{"id": %d, "name": "%s", "score": %d, "tags": ["%s", "%s"]}\n' % (
                rng.randrange(10**6),
                rng.choice(words),
                rng.randrange(100),
                rng.choice(words),
                rng.choice(words),
            )
    return bytes(out[:size])


def system_file(paths, size=SIZE):
    """The first `size` bytes of these files of the machine, concatenated."""
    out = bytearray()
    for path in paths:
        try:
            out += Path(path).read_bytes()
        except OSError:
            continue
        if len(out) >= size:
            break
    return bytes(out[:size]) if len(out) >= size else None


def corpus(folder):
    files = []
    for kind in ("text", "json", "records", "runs", "random"):
        files.append((kind, generated(kind)))
    headers = sorted(str(p) for p in Path("/usr/include").glob("*.h"))
    for name, paths in (
        ("sys-headers", headers),
        ("sys-binary", ["/usr/bin/cmake", "/usr/bin/ctest"]),
    ):
        data = system_file(paths)
        if data is not None:
            files.append((name, data))
    named = []
    for name, data in files:
        path = folder / name
        path.write_bytes(data)
        named.append(path)
    return named


def build_helper(folder):
    archive = os.environ.get("KX9_LIBKX9") or str(
        REPOSITORY / "build" / "python-libkx9" / "lib" / "libkx9.a"
    )
    if not Path(archive).is_file():
        sys.exit(
            f"bench.py: no libkx9.a at {archive} (install the package first, or set KX9_LIBKX9)"
        )
    helper = folder / "c_bench"
    subprocess.run(
        [
            os.environ.get("CC", "cc"),
            "-O2",
            "-I",
            str(REPOSITORY / "include"),
            str(HERE / "c_bench.c"),
            archive,
            "-o",
            str(helper),
        ],
        check=True,
    )
    return helper


def median_time(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument(
        "files", nargs="*", type=Path, help="files to time (default: a 1 MB corpus)"
    )
    parser.add_argument(
        "--levels", default="0,1,9", help="levels, comma-separated (0: default stream)"
    )
    parser.add_argument("--repeat", type=int, default=5, help="runs of each call in a round")
    parser.add_argument(
        "--rounds", type=int, default=5, help="rounds of the binding and the C library"
    )
    parser.add_argument(
        "--instructions", action="store_true", help="count instructions under callgrind"
    )
    args = parser.parse_args()
    levels = [int(level) for level in args.levels.split(",")]

    with tempfile.TemporaryDirectory() as temporary:
        run(args, levels, Path(temporary))


def c_library(helper, path, levels, repeat):
    """{level: (stream size, compress seconds, expand seconds)} of the C helper."""
    output = subprocess.run(
        [str(helper), str(repeat), ",".join(map(str, levels)), str(path)],
        stdout=subprocess.PIPE,
        text=True,
        check=True,
    ).stdout
    times = {}
    for line in output.splitlines():
        _, level, _, stream_size, compress_time, expand_time = line.rsplit(" ", 5)
        times[int(level)] = (int(stream_size), float(compress_time), float(expand_time))
    return times


# CALLS calls of each under callgrind: the difference between 2 calls and 1
# is a call in a running program, which reuses compress()'s context.
_PROBE = """
import sys
import kx9
data = open(sys.argv[1], "rb").read()
for _ in range(int(sys.argv[3])):
    kx9.decompress(kx9.compress(data, int(sys.argv[2])))
"""


def inclusive_costs(command, folder, names):
    """{function: inclusive instructions} of `names` in one run of `command`."""
    out = folder / "callgrind.out"
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        check=True,
    )
    report = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", str(out)],
        stdout=subprocess.PIPE,
        text=True,
        check=True,
    ).stdout
    costs = {}
    for line in report.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[0].replace(",", "").isdigit():
            function = fields[-2].rsplit(":", 1)[-1]
            if function in names and function not in costs:
                costs[function] = int(fields[0].replace(",", ""))
    missing = set(names) - set(costs)
    if missing:
        sys.exit(
            f"bench.py: callgrind found no {', '.join(sorted(missing))} in {' '.join(command)}"
        )
    return costs


def instructions(args, levels, folder):
    files = args.files or corpus(folder)
    helper = build_helper(folder)
    print(
        f"kx9 {kx9.__version__}; instructions per data byte under callgrind, one call each; "
        "overhead: the binding's function over the library call inside it, and over the C "
        "library's call in the helper"
    )
    header = (
        f"{'file':<12} {'lvl':>3} | {'kx9.compress':>12} {'inside':>8} {'C':>8} {'overhead':>8} | "
        f"{'kx9.decompress':>14} {'inside':>8} {'C':>8} {'overhead':>8}"
    )
    print(header)
    print("-" * len(header))
    for path in files:
        size = Path(path).stat().st_size
        for level in levels:
            names = {
                "kx9_compress_function",
                "kx9_compress",
                "kx9_decompress_function",
                "kx9_expand_stream",
            }
            once, twice = (
                inclusive_costs(
                    [sys.executable, "-c", _PROBE, str(path), str(level), str(calls)], folder, names
                )
                for calls in (1, 2)
            )
            py = {name: twice[name] - once[name] for name in names}
            c = inclusive_costs(
                [str(helper), "1", str(level), str(path)], folder, {"kx9_compress", "kx9_expand"}
            )
            per_byte = lambda n: n / size  # noqa: E731
            print(
                f"{Path(path).name[:12]:<12} {level:>3} | {per_byte(py['kx9_compress_function']):>12.2f} "
                f"{per_byte(py['kx9_compress']):>8.2f} {per_byte(c['kx9_compress']):>8.2f} "
                f"{py['kx9_compress_function'] / c['kx9_compress'] - 1:>+8.2%} | "
                f"{per_byte(py['kx9_decompress_function']):>14.2f} {per_byte(py['kx9_expand_stream']):>8.2f} "
                f"{per_byte(c['kx9_expand']):>8.2f} {py['kx9_decompress_function'] / c['kx9_expand'] - 1:>+8.2%}",
                flush=True,
            )


def run(args, levels, folder):
    if args.instructions:
        instructions(args, levels, folder)
        return
    files = args.files or corpus(folder)
    helper = build_helper(folder)
    print(
        f"kx9 {kx9.__version__}, zlib {zlib.ZLIB_RUNTIME_VERSION}, Python {sys.version.split()[0]}; "
        f"MB/s: the median of {args.rounds} rounds of the median of {args.repeat} runs, the binding "
        f"and the C library in turn; overhead: the binding's time over the C library's, minus 1"
    )
    header = (
        f"{'file':<12} {'lvl':>3} {'ratio':>6} | {'kx9.compress':>12} {'C':>8} {'overhead':>8} | "
        f"{'kx9.decompress':>14} {'C':>8} {'overhead':>8} | {'zlib -1 w12':>11} {'unzlib':>8} {'ratio':>6}"
    )
    print(header)
    print("-" * len(header))
    totals = {}
    for path in files:
        data = Path(path).read_bytes()
        size = len(data)
        zlib_stream = zlib.compress(data, level=1, wbits=12)
        streams = {level: kx9.compress(data, level) for level in levels}
        for level, stream in streams.items():
            assert kx9.decompress(stream) == data
        samples = {level: [] for level in levels}
        zlib_samples = []
        # The C library and the binding in turn, so that both meet the same
        # machine.
        for _ in range(args.rounds):
            c_times = c_library(helper, path, levels, args.repeat)
            for level, stream in streams.items():
                c_size, c_compress, c_expand = c_times[level]
                assert c_size == len(stream), "the binding and the C library disagree"
                py_compress = median_time(lambda: kx9.compress(data, level), args.repeat)
                py_expand = median_time(lambda: kx9.decompress(stream), args.repeat)
                samples[level].append((py_compress, c_compress, py_expand, c_expand))
            zlib_samples.append(
                (
                    median_time(lambda: zlib.compress(data, level=1, wbits=12), args.repeat),
                    median_time(lambda: zlib.decompress(zlib_stream), args.repeat),
                )
            )
        zlib_c, zlib_d = (statistics.median(column) for column in zip(*zlib_samples))
        for level in levels:
            py_c, c_c, py_d, c_d = (statistics.median(column) for column in zip(*samples[level]))
            row = (
                size,
                len(streams[level]),
                py_c,
                c_c,
                py_d,
                c_d,
                zlib_c,
                zlib_d,
                len(zlib_stream),
            )
            total = totals.setdefault(level, [0] * len(row))
            for i, value in enumerate(row):
                total[i] += value
            print(format_row(Path(path).name, level, row), flush=True)
    print("-" * len(header))
    for level, row in totals.items():
        print(format_row("total", level, row))


def format_row(name, level, row):
    size, stream, py_c, c_c, py_d, c_d, z_c, z_d, z_size = row
    rate = lambda seconds: size / seconds / 1e6  # noqa: E731
    return (
        f"{name[:12]:<12} {level:>3} {stream / size:>6.3f} | {rate(py_c):>12.1f} {rate(c_c):>8.1f} "
        f"{py_c / c_c - 1:>+8.1%} | {rate(py_d):>14.1f} {rate(c_d):>8.1f} {py_d / c_d - 1:>+8.1%} | "
        f"{rate(z_c):>11.1f} {rate(z_d):>8.1f} {z_size / size:>6.3f}"
    )


if __name__ == "__main__":
    main()
