// SPDX-License-Identifier: MIT
// Level 1: a greedy parse in one tight loop. Each position's three bytes pick
// two slots (the newest position with the same hash, and the one before it);
// the longer match of the two wins. Without a match of 3, a table of byte
// pairs gives one of 2. Positions inside a match enter the slots but not the
// pair table: that costs about 1.5% in size and saves about 8% of the time.
// Every match costs fewer bits than the literals it replaces, so a parse that
// takes the longest match it sees is never far from the best one on ordinary
// data.
#include <algorithm>

#include "levels/level_table.h"
#include "levels/levels.h"

namespace kx9::levels {

void ParseGreedy(LevelState& s, uint32_t begin, uint32_t end) {
  LevelBitWriter& writer = s.writer;
  const uint8_t* const w = s.window;
  uint32_t* const newest = s.head3;
  uint32_t* const older = s.chain;                 // as a second slot per hash
  const uint32_t hashed = end >= 2 ? end - 2 : 0;  // positions with three bytes
  uint32_t c = begin;
  while (c < hashed) {
    const uint32_t here = s.base + c;
    const uint32_t hash = Hash3(w + c);
    const uint32_t first = newest[hash];
    const uint32_t second = older[hash];
    newest[hash] = here;
    older[hash] = first;
    const uint32_t reach = Reach(s, c);
    const uint32_t maxLength = std::min(format::kMaxMatchLength, end - c);
    uint32_t length = 0;
    uint32_t distance = here - first;
    if (distance - 1 < reach) {
      length = MatchLength(w, c - distance, c, maxLength);
    }
    const uint32_t distance2 = here - second;
    if (distance2 - 1 < reach && w[c - distance2 + length] == w[c + length]) {
      const uint32_t length2 = MatchLength(w, c - distance2, c, maxLength);
      if (length2 > length) {
        length = length2;
        distance = distance2;
      }
    }
    const uint32_t pair = HashPair(w + c);
    const uint32_t pairDistance = here - s.pairSlots[pair];
    s.pairSlots[pair] = here;
    if (length < 3 && PairMatches(s, c, pairDistance)) {
      length = 2;
      distance = pairDistance;
    }
    if (length < 3 && !(length == 2 && distance <= format::kShortMatchReach)) {
      writer.PutLiteral(w[c]);
      ++c;
      continue;
    }
    writer.PutMatch(length, distance - 1, s.distLowBits);
    const uint32_t next = c + length;
    const uint32_t stop = std::min(next, hashed);
    for (uint32_t p = c + 1; p < stop; ++p) {
      const uint32_t h = Hash3(w + p);
      older[h] = newest[h];
      newest[h] = s.base + p;
    }
    c = next;
  }
  for (; c < end; ++c) {
    writer.PutLiteral(w[c]);
  }
  s.inserted = s.base + std::max(c, hashed);
}

}  // namespace kx9::levels
