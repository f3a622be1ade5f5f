# SPDX-License-Identifier: MIT
"""Threads: the GIL is released around each library call, threads give the
bytes one thread gives, and an object used by two threads at once refuses
the second rather than mixing their calls. (How much faster four threads are
is printed by bench/threads.py, not asserted.)"""
import threading
import time

import pytest

import kx9
import support

BIG = support.mixed(500_000, 21)


def run_threads(target, count):
    results = [None] * count
    errors = []

    def work(index):
        try:
            results[index] = target(index)
        except BaseException as error:  # noqa: B902 - reported below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors, errors
    return results


@pytest.mark.parametrize("level", [None, 1, 4])
def test_four_threads_give_the_same_bytes(level):
    inputs = [support.mixed(400_000 if level else 1_000_000, 30 + i) for i in range(4)]
    serial = [kx9.compress(data, level) for data in inputs]
    assert run_threads(lambda i: kx9.compress(inputs[i], level), 4) == serial
    assert run_threads(lambda i: kx9.decompress(serial[i]), 4) == inputs


def test_threads_with_their_own_objects():
    def work(index):
        compressor = kx9.Compressor(index % 3 * 4, [1024, 2048, 4096][index % 3])
        stream = b"".join(
            compressor.compress(BIG[i : i + 65536]) for i in range(0, len(BIG), 65536)
        )
        stream += compressor.flush()
        decompressor = kx9.Decompressor()
        data = b"".join(
            decompressor.decompress(stream[i : i + 10000], 50000)
            for i in range(0, len(stream), 10000)
        )
        while not decompressor.eof:
            data += decompressor.decompress(b"", 50000)
        return stream, data

    for index, (stream, data) in enumerate(run_threads(work, 6)):
        assert stream == kx9.compress(BIG, index % 3 * 4, [1024, 2048, 4096][index % 3])
        assert data == BIG


def busy_while(call, other):
    """Runs `call` on a thread and keeps calling `other` (which must not change
    the object's result) until one of them finishes; returns what `call`
    gave and whether `other` was refused with RuntimeError."""
    done = threading.Event()
    result = []

    def work():
        result.append(call())
        done.set()

    thread = threading.Thread(target=work)
    thread.start()
    refused = False
    # While the library call runs, this thread still runs Python code: the
    # GIL is released.
    while not done.is_set() and not refused:
        try:
            other()
        except RuntimeError as error:
            assert "in use by another thread" in str(error)
            refused = True
        except EOFError:
            break  # the call ended (a Decompressor at its end) just now
        time.sleep(0.0005)
    thread.join()
    return result[0], refused


def test_compressor_refuses_a_second_thread():
    data = support.text(1_000_000, 22)
    compressor = kx9.Compressor(9)
    stream, refused = busy_while(
        lambda: compressor.compress(data), lambda: compressor.compress(b"")
    )
    assert refused
    # The running call was not disturbed.
    assert stream + compressor.flush() == kx9.compress(data, 9)


def test_decompressor_refuses_a_second_thread():
    data = support.periods(400_000, 23) * 100
    stream = kx9.compress(data)
    decompressor = kx9.Decompressor()
    out, refused = busy_while(
        lambda: decompressor.decompress(stream), lambda: decompressor.decompress(b"", 0)
    )
    assert refused
    assert out == data and decompressor.eof
