// Levels 1 to 3: a greedy parse (1 and 2) and a lazy one (3), each over a
// few candidates. Every match costs fewer bits than the literals it
// replaces, so a parse that takes the longest match it sees is never far
// from the best one on ordinary data. The lazy parse weighs a literal and
// the next position's match against the match here by their exact bits per
// byte.
#include <algorithm>

#include "lib/levels.h"

namespace kx9::lib {
namespace {

constexpr uint32_t kChainMask = (1u << kChainBits) - 1;
// The lazy parse takes a match of this length at once.
constexpr uint32_t kLazyEnough = 32;

struct Found {
  uint32_t length;  // 0: none
  uint32_t offset;
};

// The longest match at window index `c` among the first candidates, then
// `c` joins the tables. Requires: the positions before `c` are in them.
Found Search(LevelState& s, uint32_t c, uint32_t end) {
  InsertPositions(s, c, end);
  const uint32_t maxLength = std::min(kLevelMaxMatch, end - c);
  if (maxLength < 2) {
    return {0, 0};
  }
  const uint32_t here = s.base + c;
  const uint32_t reach = std::min(s.dictionarySize, c - s.validFrom);
  const uint8_t* const w = s.window;
  Found best{0, 0};
  if (maxLength >= 3) {
    uint32_t candidate = s.head3[Hash3(w + c)];
    uint32_t distance = here - candidate;
    for (uint32_t walked = 0; walked < s.chainLimit && distance - 1 < reach; ++walked) {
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
      const uint32_t next = s.chain[candidate & kChainMask];
      if (here - next <= distance) {
        break;  // not older: a stale link
      }
      candidate = next;
      distance = here - next;
    }
  }
  if (best.length == 0) {
    const uint32_t distance = here - s.last2[Pair(w + c)];
    if (distance - 1 < std::min(reach, kPairMaxDistance) && w[c - distance] == w[c] &&
        w[c - distance + 1] == w[c + 1]) {
      best = {2, distance - 1};
    }
  }
  InsertPositions(s, c + 1, end);
  return best;
}

// Level 1: one tight loop. Each position's three bytes pick two slots (the
// newest position with the same hash, and the one before it); the longer
// match of the two wins. Without a match of 3, a table of byte pairs gives
// one of 2. Positions inside a match enter the slots but not the pair table:
// that costs about 1.5% in size and saves about 8% of the time.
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
    const uint32_t reach = std::min(s.dictionarySize, c - s.validFrom);
    const uint32_t maxLength = std::min(kLevelMaxMatch, end - c);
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
    if (length < 3 && pairDistance - 1 < std::min(reach, kPairMaxDistance) &&
        w[c - pairDistance] == w[c] && w[c - pairDistance + 1] == w[c + 1]) {
      length = 2;
      distance = pairDistance;
    }
    if (length < 3 && !(length == 2 && distance <= kPairMaxDistance)) {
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

}  // namespace

void ParseFast(LevelState& s, uint32_t begin, uint32_t end) {
  if (s.level == 1) {
    ParseGreedy(s, begin, end);
    return;
  }
  LevelBitWriter& writer = s.writer;
  const bool lazy = s.level == 3;
  uint32_t c = begin;
  Found found = c < end ? Search(s, c, end) : Found{0, 0};
  while (c < end) {
    if (found.length == 0) {
      writer.PutLiteral(s.window[c]);
      ++c;
      found = c < end ? Search(s, c, end) : Found{0, 0};
      continue;
    }
    if (lazy && found.length < kLazyEnough && c + 1 < end) {
      // A literal and the next position's match, if that codes the bytes it
      // covers in fewer bits per byte than this match does.
      const Found next = Search(s, c + 1, end);
      const uint32_t bitsHere = MatchBits(found.length, found.offset, s.distLowBits);
      if (next.length != 0 &&
          (kLiteralBits + MatchBits(next.length, next.offset, s.distLowBits)) * found.length <
              bitsHere * (next.length + 1)) {
        writer.PutLiteral(s.window[c]);
        ++c;
        found = next;
        continue;
      }
    }
    writer.PutMatch(found.length, found.offset, s.distLowBits);
    c += found.length;
    found = c < end ? Search(s, c, end) : Found{0, 0};
  }
}

}  // namespace kx9::lib
