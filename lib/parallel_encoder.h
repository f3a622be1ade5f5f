// SPDX-License-Identifier: MIT
// The default stream of one input coded by several threads, byte for byte the
// stream one thread gives.
//
// The input is cut into segments of S bytes at chunk boundaries. Every
// segment's run starts on a worker thread with its work area set up as the
// single run has it before the segment's first chunk (engine/segment.h),
// guessing that the parse enters the chunk at its first held-back byte. It
// records the bit offset of every token start in its first chunk and its
// entry into every chunk, codes its segment, then goes on into the next one
// until its parse meets the next run's: a token start both share in that
// run's first chunk, or the same entry into one of its chunks (within one
// chunk; a run that has not met by then stops). On real data parses meet
// within a few tokens.
//
// The calling thread joins the runs' streams at their meeting points, at
// any bit (the splice): the first run's stream from the header, then each
// next run's bits from where the true parse met it, up to the end symbol.
// Where a run stopped without meeting (runs of one byte and short periods,
// where every token is a 516-byte match and neighbouring parses keep apart),
// the calling thread goes on from there itself, as the single run would,
// until it meets a later run: such input goes at one thread's speed, never
// slower, and the runs it passes are cancelled.
//
// Memory is fixed when the encoder is made: for N workers, N + 2 slots, each
// with an engine work area, a segment's stream (at most 9/8 of the segment
// and one chunk more), the marks of one chunk and a copy of a segment's
// input for streaming; one more work area for the calling thread. Nothing is
// allocated while coding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx9::lib {

// 256 KiB: large enough that the work the runs share (setting up, one chunk
// of going on past the segment) stays below 2%, small enough that an input
// of a few MiB keeps six threads busy.
inline constexpr uint32_t kDefaultSegmentBytes = 256 * 1024;
// The segment size is a whole number of chunks, 4 KiB to 64 MiB.
inline constexpr uint32_t kMinSegmentBytes = 4096;
inline constexpr uint32_t kMaxSegmentBytes = 64u << 20;

struct ParallelEncoder;

// Bytes of memory an encoder for `workers` threads and segments of
// `segmentBytes` takes, threads' stacks aside.
size_t ParallelEncoderMemory(unsigned workers, uint32_t segmentBytes);

// An encoder with `workers` (2 or more) threads, or null when memory or
// threads cannot be had. Requires: segmentBytes a multiple of 4096 within
// the limits above.
ParallelEncoder* CreateParallelEncoder(unsigned workers, uint32_t segmentBytes);
// Stops the threads and releases everything; null is ignored.
void FreeParallelEncoder(ParallelEncoder* encoder);

unsigned EncoderWorkers(const ParallelEncoder& encoder);
uint32_t EncoderSegmentBytes(const ParallelEncoder& encoder);

// Where the stream goes: bytes from dst + pos up to dst + capacity.
struct StreamOut {
  uint8_t* dst;
  size_t capacity;
  size_t pos;
};

// One-shot: the whole stream of `size` bytes at `src` (which stays
// unchanged until the call returns) with `workers` of the encoder's threads
// (2 to EncoderWorkers). False when `out` cannot hold it.
bool CompressWhole(ParallelEncoder& encoder, unsigned workers, uint32_t dictionarySize,
                   const uint8_t* src, size_t size, StreamOut& out);

// Streaming. Begin starts a stream; Take copies as much of `src` as the
// encoder has room for and returns how much; after Finish no input follows.
// Produce writes stream to `out` as far as it can and returns true once the
// stream is complete. Without Finish it returns when it would need more
// input; after Finish only when `out` is full or the stream complete.
void BeginStream(ParallelEncoder& encoder, unsigned workers, uint32_t dictionarySize);
size_t TakeInput(ParallelEncoder& encoder, const uint8_t* src, size_t size);
void FinishInput(ParallelEncoder& encoder);
bool Produce(ParallelEncoder& encoder, StreamOut& out);
// Whether Produce stopped for want of room in `out` (and not of input).
bool WantsRoom(const ParallelEncoder& encoder);

}  // namespace kx9::lib
