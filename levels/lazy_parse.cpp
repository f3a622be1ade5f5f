// SPDX-License-Identifier: MIT
// Levels 2 to 5: a greedy (2) and a lazy (3 to 5) parse over the first
// candidates of the hash chain, as many as the level's row says. The lazy parse weighs a literal
// and the next position's match against the match here by their exact bits per byte.
#include <algorithm>

#include "format/fields.h"
#include "levels/level_table.h"
#include "levels/levels.h"

namespace kx9::levels {
namespace {

struct Found {
  uint32_t length;  // 0: none
  uint32_t offset;
};

// The longest match at window index `c` among the first candidates, then
// `c` joins the tables. Requires: the positions before `c` are in them.
Found Search(LevelState& s, uint32_t c, uint32_t end) {
  InsertPositions(s, c, end);
  const uint32_t maxLength = std::min(format::kMaxMatchLength, end - c);
  if (maxLength < 2) {
    return {0, 0};
  }
  const uint32_t here = s.base + c;
  const uint32_t reach = Reach(s, c);
  const uint8_t* const w = s.window;
  const uint32_t chainLimit = s.params->chainLimit;
  Found best{0, 0};
  if (maxLength >= 3) {
    uint32_t candidate = s.head3[Hash3(w + c)];
    uint32_t distance = here - candidate;
    for (uint32_t walked = 0; walked < chainLimit && distance - 1 < reach; ++walked) {
      const uint32_t from = c - distance;
      if (w[from + best.length] == w[c + best.length] || best.length == 0) {
        const uint32_t length = MatchLength(w, from, c, maxLength);
        if (length > best.length && length >= 3) {
          best = {length, distance - 1};
          if (length == maxLength) {
            break;
          }
        }
      }
      const uint32_t next = s.tables->chain[candidate & kChainMask];
      if (here - next <= distance) {
        break;  // not older: a stale link
      }
      candidate = next;
      distance = here - next;
    }
  }
  if (best.length == 0) {
    const uint32_t distance = here - s.tables->last2[Pair(w + c)];
    if (PairMatches(s, c, distance)) {
      best = {2, distance - 1};
    }
  }
  InsertPositions(s, c + 1, end);
  return best;
}

}  // namespace

void ParseLazy(LevelState& s, uint32_t begin, uint32_t end) {
  LevelBitWriter& writer = s.writer;
  const bool lazy = s.params->lazy;
  // A match this long is taken at once.
  const uint32_t lazyEnough = s.params->niceLength;
  const uint32_t distLowBits = s.distLowBits;
  uint32_t c = begin;
  Found found = c < end ? Search(s, c, end) : Found{0, 0};
  while (c < end) {
    if (found.length == 0) {
      writer.PutLiteral(s.window[c]);
      ++c;
      found = c < end ? Search(s, c, end) : Found{0, 0};
      continue;
    }
    if (lazy && found.length < lazyEnough && c + 1 < end) {
      // A literal and the next position's match, if that codes the bytes it
      // covers in fewer bits per byte than this match does.
      const Found next = Search(s, c + 1, end);
      const uint32_t bitsHere = format::MatchBits(found.length, found.offset, distLowBits);
      if (next.length != 0 &&
          (format::kLiteralBits + format::MatchBits(next.length, next.offset, distLowBits)) *
                  found.length <
              bitsHere * (next.length + 1)) {
        writer.PutLiteral(s.window[c]);
        ++c;
        found = next;
        continue;
      }
    }
    writer.PutMatch(found.length, found.offset, distLowBits);
    c += found.length;
    found = c < end ? Search(s, c, end) : Found{0, 0};
  }
}

}  // namespace kx9::levels
