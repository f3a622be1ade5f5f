// The match finder: a pair-hash index over the window and the longest-match
// search on it. See match_finder.cpp for how the search works.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// The pair hash of the two bytes at a window offset.
constexpr uint32_t PairHash(uint32_t b0, uint32_t b1) {
  return 4 * b0 + 5 * b1;
}

// Sorts the window offsets start to stop - 1 by pair hash, and within one
// hash by offset, into positionTable; bucketStart[h] becomes the index of the
// first entry with hash h (or where it would begin). Replaces the previous
// index. Requires: start < stop <= kWindowSize.
void BuildPairIndex(EngineWorkArea& workArea, uint32_t start, uint32_t stop);

// Returns the length (2 to kMaxMatch) of the longest agreement between the
// bytes at `position` and an earlier candidate 2 to dictionarySize - 1 bytes
// back, or 0 when there is none. With a length, matchOffset holds the chosen
// candidate's distance minus 1: the nearest of the longest, except that at
// kMaxMatch the farthest wins. With 0, matchOffset keeps its value.
// Requires: `position` was entered by the latest BuildPairIndex, the window
// bytes of that index have not changed since, positions searched on one index
// never decrease, and position >= dictionarySize - 1.
uint32_t FindLongestMatch(EngineWorkArea& workArea, uint32_t position);

}  // namespace kx9
