// SPDX-License-Identifier: MIT
// The reference engine: the straightforward match finder, compression loop and
// byte-at-a-time bit writer that the optimised engine must agree with byte for
// byte. Its work area is the engine's with its own pair index beside it
// (bucketStart, positionTable, borderTable); it touches none of the engine's
// search tables.
//
// Nothing here is tuned for speed: every routine follows its description step
// by step, so that a reader can check it against the format and the search
// rules, and the tests can check the fast engine against it.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9::reference {

// The pair hash 4 * b0 + 5 * b1 of two bytes.
constexpr uint32_t PairHash(uint32_t b0, uint32_t b1) {
  return 4 * b0 + 5 * b1;
}

// The pair hash lies in 0 to 2295; the bucket table is rounded up to a whole
// number of 256-entry pages.
inline constexpr uint32_t kMaxPairHash = PairHash(255, 255);
inline constexpr uint32_t kPairHashCount = 2304;
static_assert(kPairHashCount > kMaxPairHash && kPairHashCount % 256 == 0);

// The engine's work area and the reference's own tables.
struct ReferenceWorkArea : EngineWorkArea {
  uint32_t distLowMask;                  // (1 << distLowBits) - 1
  int16_t borderTable[kMaxMatch];        // prefix borders of the long-match search
  uint16_t bucketStart[kPairHashCount];  // first positionTable index per pair hash
  uint16_t positionTable[kWindowSize];   // window offsets sorted by pair hash, then offset
};

// Counting sort of the window offsets start to stop - 1 by pair hash, then by
// offset, into positionTable; bucketStart[h] becomes the first entry of hash h.
// The byte past the window pairs as 0. Requires: start < stop <= kWindowSize.
void BuildPairIndex(ReferenceWorkArea& workArea, uint32_t start, uint32_t stop);

// The longest agreement (2 to kMaxMatch) of `position` with a candidate of its
// bucket 2 to dictionarySize - 1 bytes back, or 0. Ties go to the nearest
// candidate, except at kMaxMatch, where the farthest wins. Comparisons stop at
// the window's end as at a mismatch. With a length, matchOffset holds the
// chosen candidate's distance minus 1; with 0 it keeps its value.
uint32_t FindLongestMatch(ReferenceWorkArea& workArea, uint32_t position);

// The whole engine: size check, code tables, then the loop with the reference
// match finder and bit writer. Same contract and results as kx9::CompressStream.
uint32_t CompressStream(ReadBlockFn readFn, WriteBlockFn writeFn, ReferenceWorkArea& workArea,
                        void* param, const uint32_t& dictionarySize);

}  // namespace kx9::reference
