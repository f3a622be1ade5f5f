// SPDX-License-Identifier: MIT
// The engine's side of coding one input on several threads
// (lib/parallel_encoder.h): a work area set up as a run over the whole input
// has it before a given chunk, and streams joined at any bit.
//
// Why a run can start in the middle. Before chunk k (k >= 1) a run's state is
// its window and index, which depend on the input alone, and its position:
// how far into the held-back bytes the last token of chunk k - 1 ran, 0 to
// 515 bytes (the entry). Within a chunk the parse is the same from a token
// start on, whatever led there. So a thread can start at chunk k with a
// guessed entry, and its tokens are the true ones from the first position
// where the true parse also starts a token (or enters a chunk at the same
// entry). One exception: in chunk 1 with the 4096-byte dictionary the index
// start depends on the entry too, so there only the entry can match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/work_area.h"

namespace kx9 {

// The input bytes before chunk `chunk`, as SetUpBeforeChunk reads them.
struct ChunkHistory {
  const uint8_t* previous;  // chunk - 1: kChunkSize bytes
  const uint8_t* earlier;   // chunk - 2: kChunkSize bytes, or null when chunk == 1
};

// Sets `workArea` up as a run over the whole input has it just before it
// reads chunk `chunk` (1 or more), standing at `entry` (0 to kHoldBack - 1)
// bytes into the held-back bytes: the window holds the input before the
// chunk (and the previous chunk's bytes after the held-back ones, which the
// last chunk's searches read), the index links the history, and the output
// block is empty, with no header: the run's stream starts at its bit 0.
// Returns the run's progress. Requires: PrepareRun succeeded on `workArea`.
RunProgress SetUpBeforeChunk(EngineWorkArea& workArea, uint64_t chunk, uint32_t entry,
                             ChunkHistory history);

// Whether a parse started at `chunk` with a guessed entry can meet the true
// parse at a token start inside that chunk (see above), and not only by
// entering a later chunk at the same entry.
bool TokensCanMeetIn(uint64_t chunk, uint32_t dictionarySize);

// The stream bits a run has produced: the bytes its writeFn took, the
// complete bytes of its block and the bits of its partial byte.
inline uint64_t RunBits(const EngineWorkArea& workArea, uint64_t bytesHandedOut) {
  return (bytesHandedOut + workArea.outBytes) * 8 + workArea.outBits;
}

// One stream made of bit ranges of others, least significant bit first:
// whole bytes go to `dst`, the bits of a partial byte wait in `pending`.
struct BitSplice {
  uint8_t* dst;
  size_t capacity;
  size_t pos;            // bytes written to dst
  uint64_t pending;      // the next bits, bit 0 first
  uint32_t pendingBits;  // 0 to 7
};

// How many bits AppendBits can add before dst is full.
inline uint64_t SpliceRoom(const BitSplice& splice) {
  return uint64_t{splice.capacity - splice.pos} * 8 + 7 - splice.pendingBits;
}

// Appends bits [fromBit, toBit) of the stream at `src`. Reads no byte of
// `src` past the one that holds bit toBit - 1. Requires: toBit - fromBit <=
// SpliceRoom(splice).
void AppendBits(BitSplice& splice, const uint8_t* src, uint64_t fromBit, uint64_t toBit);

// Writes the partial byte, its high bits 0: the stream's last byte.
// Requires: room for it.
void FinishSplice(BitSplice& splice);

}  // namespace kx9
