// SPDX-License-Identifier: MIT
// The compression engine's single entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

enum CompressResult : uint32_t {
  // The input was read to its end and the whole stream, ending with the end
  // symbol, was handed to writeFn.
  kCompressOk = 0,
  // The dictionary size is not 1024, 2048 or 4096; no callback was called.
  kCompressBadDictionary = 1,
};

// Compresses everything readFn delivers into one stream handed to writeFn.
// `param` is passed back unchanged to both callbacks. The work area is reused
// as it stands: its window is never cleared, so bytes that an earlier run left
// past the end of this input take part in the last searches (they never become
// data in the stream, but they can change the tokens chosen there).
uint32_t CompressStream(ReadBlockFn readFn, WriteBlockFn writeFn, EngineWorkArea& workArea,
                        void* param, const uint32_t& dictionarySize);

// CompressStream's first half: checks the dictionary size and sets the
// parameter fields, the index keys (DrawIndexKeys) and the code tables of
// `workArea`. Returns kCompressOk or kCompressBadDictionary (and then calls
// nothing). A caller may replace indexKeys before the run: the stream stays
// the same.
uint32_t PrepareRun(ReadBlockFn readFn, WriteBlockFn writeFn, EngineWorkArea& workArea, void* param,
                    uint32_t dictionarySize);

// One whole run, from the stream header to the last write. Requires: the
// parameter fields and code tables of `workArea` are set (PrepareRun).
void RunCompression(EngineWorkArea& workArea);

// The same run in steps, for a caller that hands the engine its input chunk
// by chunk instead of lending it a read callback (readFn is then never
// called). RunCompression is BeginRun, then CompressChunk for every chunk it
// reads; a caller that follows the same steps gets the same stream and the
// same writes.

// Which chunk of the run is being indexed: it decides the lowest offset that
// may serve as a candidate.
enum class ChunkKind {
  // The run's first chunk: nothing below the first input byte is input.
  kFirst,
  // The second chunk with the 4096-byte dictionary: the window's lowest 516
  // bytes held no input of this run before the slide, so the index starts
  // 4096 - 516 bytes below the chunk's first position.
  kSecondOfLargeDictionary,
  // Every later chunk: a whole dictionary below the chunk's first position.
  kLater,
  // Only after FlushChunk: the first chunk after a flush, whose index is
  // empty and entered afresh, and the chunks after it. Candidates reach a
  // whole dictionary back, but never below `dataStart`.
  kFreshAfterFlush,
  kAfterFlush,
};

// Where a run stands between chunks.
struct RunProgress {
  uint32_t position;   // window offset of the next position to code
  ChunkKind chunk;     // the next chunk's kind
  uint32_t dataStart;  // after a flush: window offset of the first input byte, or 0
};

// Writes the stream header. Requires: PrepareRun succeeded.
RunProgress BeginRun(EngineWorkArea& workArea);

// Where the next chunk's input goes: kChunkSize bytes of the window.
inline uint8_t* ChunkInput(EngineWorkArea& workArea) {
  return workArea.window + workArea.dictionarySize + kHoldBack;
}

// Codes the chunk of `chunkBytes` bytes at ChunkInput: kChunkSize bytes,
// or fewer with `inputEnded`, when it is the input's last chunk (possibly
// empty). Blocks go to writeFn as they fill; after the last chunk the end
// symbol and the rest of the stream follow, and the run is over. Otherwise
// the window slides for the next chunk, which must then be written to
// ChunkInput again.
void CompressChunk(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes,
                   bool inputEnded);

// Leaves the module's stream for a flush: codes the `chunkBytes` bytes at
// ChunkInput (0 to kChunkSize) and the held-back bytes before them as far
// as the input goes, every match clipped there as in the last chunk, and
// hands every complete byte of the stream so far to writeFn (fewer than 8
// bits stay in the block); no end symbol. The window then moves down by
// `chunkBytes`, so the next chunk goes to ChunkInput again, and its matches
// reach back into all the input before it. A run without FlushChunk never
// meets the chunk kinds it leaves behind, so its stream stays the module's.
void FlushChunk(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes);

// --- Watching a run ---------------------------------------------------------
//
// Several threads can code one input at once (lib/parallel_encoder.h): each
// starts a parse at a chunk boundary and stops where it meets the parse of
// its neighbour. The parse is the same from any token start on, whatever came
// before it, so two parses that start a token at the same position of the
// same chunk give the same tokens from there. A TokenWatch lets the caller
// see a run's token starts with the stream bits produced before each.

// A mark that holds no token start.
inline constexpr uint32_t kNoMark = 0xFFFFFFFFu;

// Marks over the token starts of one chunk: one entry per window offset from
// dictionarySize on, up to the end of the last chunk's held-back bytes.
inline constexpr uint32_t kChunkMarks = kChunkSize + kHoldBack;

struct TokenWatch {
  // kChunkMarks entries, or null to watch nothing in this chunk.
  uint32_t* marks;
  // false: every token start p stores the bits before it (below 2^32) in
  // marks[p - dictionarySize]. true: the run stops at the first token start
  // whose mark is not kNoMark.
  bool checking;
  // Bytes the run's writeFn has taken so far; the caller keeps it current.
  const uint64_t* bytesHandedOut;

  // Set by the call:
  bool stopped;           // the run stopped at a marked token start
  uint32_t stopPosition;  // its window offset (also RunProgress::position)
  uint64_t stopBits;      // the stream bits before it
  bool finishing;         // the input ended: the next write is the run's last
  uint64_t endBits;       // then: the stream's length in bits, before padding
};

// CompressChunk with `watch` looking at every token start. After a stop the
// run is left at the token start (its bits stored in the work area, the
// window not slid) and goes no further.
void CompressChunkWatched(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes,
                          bool inputEnded, TokenWatch& watch);

}  // namespace kx9
