// SPDX-License-Identifier: MIT
// The match finder: chains over the window that link every offset to the
// previous offset with the same key, and the longest-match search on them.
// See match_finder.cpp for how the search works and why it is exact.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// Fresh multipliers for the index's hashes, different at every call: from
// a seed chosen when the library is loaded and a count of the calls (an
// atomic counter, so any thread may call it; no system call, no allocation).
// PrepareRun stores them in indexKeys. Any other keys with odd multipliers
// (a test's, say, that crowd every key into a few chains) give the same
// answers, only more slowly.
IndexKeys DrawIndexKeys();

// Empties the index: no offset is linked to any earlier one. Called at the
// start of every run, since the tables hold offsets of the previous run. The
// index hashes with workArea.indexKeys, which must stay as they are while
// the index is in use.
void ResetMatchIndex(EngineWorkArea& workArea);

// Links the offsets from `from` to `to` - 1 to the offsets entered before
// them, and makes `start` the lowest offset that a search may return. Offsets
// are entered in ascending order, each once per window content; the bytes from
// `from` up to `to` + 4 (or the window's end) must not change while the index
// is in use. Requires: from <= to <= kWindowSize.
void IndexPositions(EngineWorkArea& workArea, uint32_t start, uint32_t from, uint32_t to);

// Moves every link and head down by kChunkSize, as the window moves; links to
// offsets that leave the window become "none". Offsets from dictionarySize
// on are entered again after the slide.
void SlideMatchIndex(EngineWorkArea& workArea);

// Returns the length (2 to kMaxMatch) of the longest agreement between the
// bytes at `position` and an earlier candidate: an entered offset c with
// max(indexStart, position - dictionarySize + 1) <= c <= position - 2. With a
// length, matchOffset holds position - c - 1 of the chosen candidate: the
// nearest of those that agree longest, except that at kMaxMatch the farthest
// wins. Comparisons stop at the window's end as at a mismatch.
//
// One exception, invisible in the stream: when the longest agreement is 2
// bytes and the nearest such candidate lies more than format::kShortMatchReach bytes
// back, the result is 0 (the loop never sends such a match, and treats it
// exactly as no match). With 0, matchOffset keeps its value.
//
// Requires: `position` and every offset below it down to indexStart were
// entered by IndexPositions, and position >= dictionarySize.
uint32_t FindLongestMatch(EngineWorkArea& workArea, uint32_t position);

// FindLongestMatch's result when it is longer than `length`, otherwise 0 (and
// matchOffset unchanged). Only candidates that can beat `length` are compared,
// so the loop's look-ahead, which only asks whether the next position offers
// more, costs less. Same requirements as FindLongestMatch.
uint32_t FindMatchLongerThan(EngineWorkArea& workArea, uint32_t position, uint32_t length);

}  // namespace kx9
