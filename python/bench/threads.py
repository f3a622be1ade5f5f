#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Four threads compressing (and decompressing) large buffers at once beside
the same work one buffer after another: the binding releases the GIL around
each library call, so the threads run in parallel.

    python3 bench/threads.py                    # 4 buffers of 8 MB, default level and 1
    python3 bench/threads.py --threads 8 --size 4 --levels 0,1,9

Prints the wall time of each way, the speed-up and whether the streams (and
data) agree; nothing is asserted beyond the bytes.
"""
import argparse
import os
import random
import statistics
import threading
import time

import kx9

WORDS = b"the of and to in is that stream window match literal offset code table".split()


def buffer(size, seed):
    rng = random.Random(seed)
    pieces = []
    total = 0
    while total < size:
        piece = rng.choice(WORDS) + (b"\n" if rng.random() < 0.1 else b" ")
        if rng.random() < 0.02:
            piece += rng.randbytes(rng.randrange(64))
        pieces.append(piece)
        total += len(piece)
    return b"".join(pieces)[:size]


def in_threads(function, inputs):
    results = [None] * len(inputs)

    def work(index):
        results[index] = function(inputs[index])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, results


def one_after_another(function, inputs):
    start = time.perf_counter()
    results = [function(data) for data in inputs]
    return time.perf_counter() - start, results


def best_of(way, function, inputs, repeat):
    runs = [way(function, inputs) for _ in range(repeat)]
    return statistics.median(seconds for seconds, _ in runs), runs[0][1]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--size", type=float, default=8, help="MB per buffer")
    parser.add_argument("--levels", default="0,1")
    parser.add_argument(
        "--repeat", type=int, default=3, help="runs of each way (the median counts)"
    )
    args = parser.parse_args()
    inputs = [buffer(int(args.size * 1e6), seed) for seed in range(args.threads)]
    total = sum(map(len, inputs)) / 1e6
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(
        f"{args.threads} buffers of {args.size:g} MB, {cores} cores available; median of {args.repeat}"
    )
    print(f"{'call':<16} {'lvl':>3} {'serial s':>9} {'threads s':>9} {'speed-up':>8}  same bytes")
    for level in map(int, args.levels.split(",")):
        compress = lambda data: kx9.compress(data, level)  # noqa: E731
        serial, streams = best_of(one_after_another, compress, inputs, args.repeat)
        parallel, threaded = best_of(in_threads, compress, inputs, args.repeat)
        print(
            f"{'kx9.compress':<16} {level:>3} {serial:>9.3f} {parallel:>9.3f} {serial / parallel:>7.2f}x  "
            f"{'yes' if threaded == streams else 'NO'}   ({total / parallel:.0f} MB/s in threads)"
        )
        serial, data = best_of(one_after_another, kx9.decompress, streams, args.repeat)
        parallel, threaded = best_of(in_threads, kx9.decompress, streams, args.repeat)
        print(
            f"{'kx9.decompress':<16} {level:>3} {serial:>9.3f} {parallel:>9.3f} {serial / parallel:>7.2f}x  "
            f"{'yes' if threaded == data == inputs else 'NO'}   ({total / parallel:.0f} MB/s in threads)"
        )


if __name__ == "__main__":
    main()
