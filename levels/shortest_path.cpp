// SPDX-License-Identifier: MIT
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
#include <array>
#include <limits>

#include "format/codes.h"
#include "format/fields.h"
#include "levels/level_table.h"
#include "levels/levels.h"

namespace kx9::levels {
namespace {

constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

constexpr std::array<int32_t, format::kEndLength + 1> LengthBits() {
  std::array<int32_t, format::kEndLength + 1> bits{};
  for (uint32_t length = 0; length <= format::kEndLength; ++length) {
    bits[length] = format::kLengthFields.bits[length];
  }
  return bits;
}
// The length fields' bits, as wide as the costs.
constexpr std::array<int32_t, format::kEndLength + 1> kLengthBits = LengthBits();

constexpr uint32_t Step(uint32_t length, uint32_t offset) {
  return length | (offset << 16);
}

void Relax(LevelState& s, uint32_t to, int32_t bits, uint32_t step) {
  if (bits < s.cost[to]) {
    s.cost[to] = bits;
    s.step[to] = step;
  }
}

// Relaxes the targets i + l for l in [first, last] with a match at `offset`
// whose distance code and low bits take `offsetBits`. A run gives up to 516
// lengths per position, so this loop is kept simple enough to vectorise.
void RelaxLengths(LevelState& s, uint32_t i, uint32_t first, uint32_t last, int32_t offsetBits,
                  uint32_t offset) {
  const int32_t* __restrict const lengthBits = kLengthBits.data() + first;
  int32_t* __restrict const cost = s.cost + i + first;
  uint32_t* __restrict const step = s.step + i + first;
  const int32_t start = s.cost[i] + offsetBits;
  const uint32_t token = (offset << 16) | first;
  const size_t count = last - first + 1;
  for (size_t k = 0; k < count; ++k) {
    const int32_t bits = start + lengthBits[k];
    const bool better = bits < cost[k];
    cost[k] = better ? bits : cost[k];
    step[k] = better ? token + static_cast<uint32_t>(k) : step[k];
  }
}

// Walks the hash chain from `candidate`, nearest first. Its entries are
// positions of the three bytes at c + lead, so entry p stands for the match
// from c - (here + lead - p). Every candidate longer than all nearer ones
// relaxes the lengths between. Returns the longest match seen.
uint32_t WalkChain(LevelState& s, uint32_t i, uint32_t c, uint32_t lead, uint32_t candidate,
                   uint32_t longest, uint32_t maxLength, uint32_t reach) {
  const uint8_t* const w = s.window;
  const uint32_t anchor = s.base + c + lead;
  const uint32_t limit = s.params->chainLimit == 0 ? kUnreached : s.params->chainLimit;
  uint32_t distance = anchor - candidate;
  for (uint32_t walked = 0; walked < limit && distance - 1 < reach; ++walked) {
    const uint32_t from = c - distance;
    // A longer match needs bytes 0 to `longest` equal: try the four that end
    // there first (the first three bytes for the first match).
    const uint32_t probe = longest >= 3 ? longest - 3 : 0;
    const uint32_t mask = longest >= 3 ? 0xFFFFFFFFu : 0xFFFFFFu;
    if (((format::Load32(w + from + probe) ^ format::Load32(w + c + probe)) & mask) == 0) {
      const uint32_t length = MatchLength(w, from, c, maxLength);
      if (length > longest) {
        const uint32_t offset = distance - 1;
        const auto offsetBits = static_cast<int32_t>(format::DistanceBits(offset, s.distLowBits));
        RelaxLengths(s, i, longest + 1, length, offsetBits, offset);
        longest = length;
        if (length == maxLength) {
          break;
        }
      }
    }
    const uint32_t next = s.chain[candidate & kChainMask];
    if (anchor - next <= distance) {
      break;  // not older: a stale link
    }
    candidate = next;
    distance = anchor - next;
  }
  return longest;
}

// Relaxes every match from block position i (window index c), which lies in
// a run of equal bytes that starts at window index `runStart`.
//
// Inside a run (not at its first byte), the match one byte back is as long
// as the rest of the run, `run` bytes, and nearest. Every other candidate
// that lies in a run of the same byte matches exactly as far as one of the
// two runs ends, so only one whose run ends exactly `run` bytes after it can
// match further, and then it also holds the byte after the run. Those are
// the positions of the three bytes that end c's run, less run - 2: the walk
// takes their chain instead. On long runs this turns thousands of candidates
// per position into a few.
void RelaxMatches(LevelState& s, uint32_t i, uint32_t c, uint32_t end, uint32_t runStart) {
  const uint32_t maxLength = std::min(format::kMaxMatchLength, end - c);
  const uint32_t here = s.base + c;
  const uint32_t reach = Reach(s, c);
  const uint8_t* const w = s.window;
  const int32_t start = s.cost[i];

  const uint32_t pairDistance = here - s.last2[Pair(w + c)];
  if (PairMatches(s, c, pairDistance)) {
    Relax(s, i + 2,
          start + static_cast<int32_t>(format::MatchBits(2, pairDistance - 1, s.distLowBits)),
          Step(2, pairDistance - 1));
  }
  if (maxLength < 3) {
    return;
  }
  if (runStart < c && w[c + 1] == w[c] && w[c + 2] == w[c]) {
    const uint32_t run = MatchLength(w, c - 1, c, maxLength);
    const auto offsetBits = static_cast<int32_t>(format::DistanceBits(0, s.distLowBits));
    RelaxLengths(s, i, 3, run, offsetBits, 0);
    if (run < maxLength) {
      const uint32_t lead = run - 2;
      WalkChain(s, i, c, lead, s.head3[Hash3(w + c + lead)], run, maxLength, reach);
    }
    return;
  }
  WalkChain(s, i, c, 0, s.head3[Hash3(w + c)], 2, maxLength, reach);
}

}  // namespace

void ParseShortest(LevelState& s, uint32_t begin, uint32_t end) {
  const uint32_t n = end - begin;
  s.cost[0] = 0;
  std::fill(s.cost + 1, s.cost + n + 1, kUnreached);
  const uint8_t* const w = s.window;
  uint32_t runStart = begin;  // where the run of w[c] starts
  while (runStart > s.validFrom && n != 0 && w[runStart - 1] == w[begin]) {
    --runStart;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = begin + i;
    if (c > begin && w[c] != w[c - 1]) {
      runStart = c;
    }
    Relax(s, i + 1, s.cost[i] + static_cast<int32_t>(format::kLiteralBits), Step(1, 0));
    if (end - c >= 2) {
      InsertPositions(s, c, end);
      RelaxMatches(s, i, c, end, runStart);
    }
  }
  InsertPositions(s, end, end);

  // Turn the steps into a path from the start: afterwards step[i] is the
  // token that starts at position i of the path.
  uint32_t j = n;
  uint32_t next = 0;
  while (j > 0) {
    const uint32_t here = s.step[j];
    s.step[j] = next;
    next = here;
    j -= here & 0xFFFF;
  }
  s.step[0] = next;

  LevelBitWriter& writer = s.writer;
  for (uint32_t i = 0; i < n;) {
    const uint32_t length = s.step[i] & 0xFFFF;
    if (length == 1) {
      writer.PutLiteral(s.window[begin + i]);
    } else {
      writer.PutMatch(length, s.step[i] >> 16, s.distLowBits);
    }
    i += length;
  }
}

}  // namespace kx9::levels
