// Levels 4 to 9: the block's tokens as a shortest path over exact bit costs.
//
// The format's codes are fixed, so every token's cost is known before any
// is chosen: 9 bits for a literal, and for a match its length field, its
// distance code and its offset's low bits. cost[i] is the fewest bits that
// code the block's first i bytes; it is final once the parse reaches i, as
// every token ends after it starts. From each position the parse relaxes the
// literal and every match length, each at the nearest offset that carries
// it: the distance codes never get shorter as the offset grows, so the
// nearest is the cheapest. The candidates come nearest first from the hash
// chain of the position's three bytes, and a candidate counts only when it
// is longer than every nearer one, which gives it the lengths between. A
// match of length 2 comes from the newest position of its byte pair.
// Walking back from the end gives the path, which is then written.
#include <algorithm>
#include <limits>

#include "lib/levels.h"

namespace kx9::lib {
namespace {

constexpr uint32_t kChainMask = (1u << kChainBits) - 1;
constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();

void Relax(LevelState& s, uint32_t to, uint32_t bits, uint32_t length, uint32_t offset) {
  if (bits < s.cost[to]) {
    s.cost[to] = bits;
    s.stepLength[to] = static_cast<uint16_t>(length);
    s.stepOffset[to] = static_cast<uint16_t>(offset);
  }
}

// Relaxes every match from block position i (window index c).
void RelaxMatches(LevelState& s, uint32_t i, uint32_t c, uint32_t end) {
  const uint32_t maxLength = std::min(kLevelMaxMatch, end - c);
  const uint32_t here = s.base + c;
  const uint32_t reach = std::min(s.dictionarySize, c - s.validFrom);
  const uint8_t* const w = s.window;
  const uint32_t start = s.cost[i];

  const uint32_t pairDistance = here - s.last2[Pair(w + c)];
  if (pairDistance - 1 < std::min(reach, kPairMaxDistance) && w[c - pairDistance] == w[c] &&
      w[c - pairDistance + 1] == w[c + 1]) {
    Relax(s, i + 2, start + MatchBits(2, pairDistance - 1, s.distLowBits), 2, pairDistance - 1);
  }
  if (maxLength < 3) {
    return;
  }

  uint32_t longest = 2;  // lengths up to here have their offset
  uint32_t candidate = s.head3[Hash3(w + c)];
  uint32_t distance = here - candidate;
  const uint32_t limit = s.chainLimit == 0 ? kUnreached : s.chainLimit;
  for (uint32_t walked = 0; walked < limit && distance - 1 < reach; ++walked) {
    const uint32_t from = c - distance;
    if (w[from + longest] == w[c + longest]) {
      const uint32_t length = MatchLength(w, from, c, maxLength);
      if (length > longest) {
        const uint32_t offset = distance - 1;
        const uint32_t offsetBits = fixedDistCodeBits[offset >> s.distLowBits] + s.distLowBits;
        for (uint32_t l = longest + 1; l <= length; ++l) {
          Relax(s, i + l, start + offsetBits + kLengthCodes.bits[l], l, offset);
        }
        longest = length;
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

}  // namespace

void ParseShortest(LevelState& s, uint32_t begin, uint32_t end) {
  const uint32_t n = end - begin;
  s.cost[0] = 0;
  std::fill(s.cost + 1, s.cost + n + 1, kUnreached);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = begin + i;
    Relax(s, i + 1, s.cost[i] + kLiteralBits, 1, 0);
    if (end - c >= 2) {
      InsertPositions(s, c, end);
      RelaxMatches(s, i, c, end);
    }
  }
  InsertPositions(s, end, end);

  // Turn the steps into a path from the start: afterwards stepLength[i] is
  // the length of the token that starts at position i of the path.
  uint32_t j = n;
  uint16_t nextLength = 0;
  uint16_t nextOffset = 0;
  while (j > 0) {
    const uint16_t length = s.stepLength[j];
    const uint16_t offset = s.stepOffset[j];
    s.stepLength[j] = nextLength;
    s.stepOffset[j] = nextOffset;
    nextLength = length;
    nextOffset = offset;
    j -= length;
  }
  s.stepLength[0] = nextLength;
  s.stepOffset[0] = nextOffset;

  LevelBitWriter& writer = s.writer;
  for (uint32_t i = 0; i < n;) {
    const uint32_t length = s.stepLength[i];
    if (length == 1) {
      writer.PutLiteral(s.window[begin + i]);
    } else {
      writer.PutMatch(length, s.stepOffset[i], s.distLowBits);
    }
    i += length;
  }
}

}  // namespace kx9::lib
