// The match finder.
//
// The answer. For a position p, the candidates are the entered offsets c from
// max(indexStart, p - dictionarySize + 1) up to p - 2, and the agreement A(c)
// is the number of leading bytes in which the strings at c and p are equal,
// at most kMaxMatch and never past the window's end. The search returns the
// greatest agreement B and the nearest candidate that reaches it, except that
// at B = kMaxMatch the farthest such candidate wins. That candidate is unique,
// so any walk that provably finds it gives the same stream.
//
// The index. Every entered offset is linked to the previous entered offset
// with the same key, for three keys: the pair hash of its first 2 bytes, a
// hash of its first 3 bytes and a hash of its first 5 bytes. Heads hold the
// latest offset per hash while offsets are entered. A chain therefore holds,
// nearest first, every earlier offset whose first k bytes hash like those of
// p: all that agree with p in k bytes or more, and some others. Offsets are
// entered once per chunk in one tight loop; at each slide the links move
// down with the window instead of being rebuilt.
//
// The search, one routine per phase:
//
//  - SearchFive walks the 5-byte chain. If any candidate agrees in 5 bytes or
//    more, every candidate that agrees in B bytes is on this chain, so the
//    walk settles the answer. A candidate can beat the best so far only if it
//    agrees at byte `best`, so one byte test rejects most of them before a
//    full comparison, eight bytes at a time.
//  - FarthestMaximal takes over once a candidate agrees in all kMaxMatch
//    bytes: the rest of the walk only looks for farther candidates that do
//    too, testing the last byte first.
//  - SearchThree runs only when no candidate agrees in 5 bytes: the best
//    then agrees in 3 or 4 bytes, and every such candidate is on the 3-byte
//    chain; the walk stops at the first candidate that agrees in 4.
//  - SearchPair runs when none agrees in 3: the answer is the nearest
//    candidate with the same first 2 bytes. A 2-byte match can carry only an
//    offset below kMaxPairDistance, and the loop sends a farther one as a
//    literal, exactly as if nothing was found; so the walk stops there.
//
// The end of the window. A position near the end of a 4096-byte dictionary's
// window can agree with a candidate up to the last window byte. The bytes past
// the window count as a mismatch: a comparison stops at the window's end as if
// a byte unequal to every value stood there, so the agreement at p is at most
// kWindowSize - p and nothing past `window` is ever read. An offset whose key
// would run past the window cannot agree with any later position in that many
// bytes, so it joins only the chains of shorter keys.
#include "engine/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kx9 {
namespace {

constexpr uint32_t kKey3 = 3;
constexpr uint32_t kKey5 = 5;

uint32_t Load32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The first three bytes at `bytes` as one number, whatever the byte order.
uint32_t First3(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    return Load32(bytes) & 0xFFFFFF;
  } else {
    return Load32(bytes) >> 8;
  }
}

// Multiplicative hashes: the top bits of the product mix every key bit.
constexpr uint32_t kGolden = 0x9E3779B1u;
constexpr uint32_t kMixer = 0x85EBCA77u;

uint32_t Hash3(const uint8_t* bytes) {
  return (First3(bytes) * kGolden) >> (32 - kHash3Bits);
}

uint32_t Hash5(const uint8_t* bytes) {
  return ((Load32(bytes) * kGolden) ^ (uint32_t{bytes[4]} * kMixer)) >> (32 - kHash5Bits);
}

// Appends offset c to the chain of `hash`.
inline void Link(uint16_t* links, uint16_t* heads, uint32_t hash, uint32_t c) {
  links[c] = heads[hash];
  heads[hash] = static_cast<uint16_t>(c);
}

// The number of leading bytes in which a and b agree, at most `limit`.
// Compares eight bytes at a time. Requires: a[0 .. limit) and b[0 .. limit)
// can be read.
inline uint32_t Agreement(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    const uint64_t difference = Load64(a + n) ^ Load64(b + n);
    if (difference != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<uint32_t>(std::countr_zero(difference)) / 8;
      } else {
        return n + static_cast<uint32_t>(std::countl_zero(difference)) / 8;
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) {
    ++n;
  }
  return n;
}

// One search: the position, its bytes, and the candidates' range.
struct Search {
  const uint8_t* window;
  const uint8_t* bytes;  // window + position
  uint32_t position;
  uint32_t lowest;     // lowest candidate offset
  uint32_t maxLength;  // kMaxMatch, or less near the window's end
};

struct Found {
  uint32_t length;  // 0 when nothing was found
  uint32_t candidate;
};

// The nearest entry of a chain below position - 1: the offset one byte back
// is never a candidate.
inline uint32_t FirstCandidate(const uint16_t* links, uint32_t position) {
  const uint32_t c = links[position];
  return c + 1 == position ? links[c] : c;
}

// With `found` a candidate that agrees in kMaxMatch bytes, walks on from it
// for farther candidates that agree in kMaxMatch bytes too; the farthest wins.
Found FarthestMaximal(const Search& search, const uint16_t* links, Found found) {
  const uint8_t* const w = search.window;
  const uint8_t* const s = search.bytes;
  constexpr uint32_t kLast = kMaxMatch - 1;
  for (uint32_t c = links[found.candidate]; c >= search.lowest; c = links[c]) {
    if (w[c + kLast] == s[kLast] && Agreement(w + c, s, kMaxMatch) == kMaxMatch) {
      found.candidate = c;
    }
  }
  return found;
}

// The best candidate that agrees in 5 bytes or more, or length 0 when none
// does.
Found SearchFive(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint8_t* const s = search.bytes;
  Found found{0, 0};
  uint32_t best = kKey5 - 1;  // only agreements above this count
  for (uint32_t c = FirstCandidate(links, search.position); c >= search.lowest; c = links[c]) {
    // Requires best < maxLength, so that s[best] lies in the window.
    if (w[c + best] != s[best]) {
      continue;
    }
    const uint32_t n = Agreement(w + c, s, search.maxLength);
    if (n > best) {
      best = n;
      found = {n, c};
      if (n == search.maxLength) {
        return n == kMaxMatch ? FarthestMaximal(search, links, found) : found;
      }
    }
  }
  return found;
}

// The nearest candidate that agrees in 3 or 4 bytes, preferring 4. Requires:
// no candidate agrees in 5 bytes or more.
Found SearchThree(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint8_t* const s = search.bytes;
  const uint32_t ceiling = std::min(search.maxLength, kKey5 - 1);
  Found found{0, 0};
  uint32_t best = kKey3 - 1;
  for (uint32_t c = FirstCandidate(links, search.position); c >= search.lowest; c = links[c]) {
    if (w[c + best] != s[best]) {
      continue;
    }
    const uint32_t n = Agreement(w + c, s, ceiling);
    if (n > best) {
      best = n;
      found = {n, c};
      if (n == ceiling) {
        break;
      }
    }
  }
  return found;
}

// The nearest candidate within kMaxPairDistance bytes that has the same first
// 2 bytes. Requires: no candidate agrees in 3 bytes or more.
Found SearchPair(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint32_t nearestAllowed = search.position - kMaxPairDistance;
  const uint32_t reach = std::max(search.lowest, nearestAllowed);
  for (uint32_t c = FirstCandidate(links, search.position); c >= reach; c = links[c]) {
    // The same pair hash and the same first byte give the same second byte.
    if (w[c] == search.bytes[0]) {
      return {kMinMatch, c};
    }
  }
  return {0, 0};
}

}  // namespace

void ResetMatchIndex(EngineWorkArea& workArea) {
  std::memset(workArea.pairHead, 0, sizeof workArea.pairHead);
  std::memset(workArea.head3, 0, sizeof workArea.head3);
  std::memset(workArea.head5, 0, sizeof workArea.head5);
}

void IndexPositions(EngineWorkArea& workArea, uint32_t start, uint32_t from, uint32_t to) {
  workArea.indexStart = start;
  const uint8_t* const w = workArea.window;
  uint32_t c = from;
  // Offsets whose 5-byte key lies inside the window.
  const uint32_t fullKeys = std::min(to, kWindowSize - (kKey5 - 1));
  for (; c < fullKeys; ++c) {
    const uint8_t* const bytes = w + c;
    Link(workArea.pairLink, workArea.pairHead, PairHash(bytes[0], bytes[1]), c);
    Link(workArea.link3, workArea.head3, Hash3(bytes), c);
    Link(workArea.link5, workArea.head5, Hash5(bytes), c);
  }
  // The last offsets of the window join only the chains whose key fits.
  for (; c < to; ++c) {
    const uint8_t* const bytes = w + c;
    const uint32_t room = kWindowSize - c;
    workArea.link5[c] = 0;
    if (room >= kKey3) {
      Link(workArea.link3, workArea.head3, Hash3(bytes), c);
    } else {
      workArea.link3[c] = 0;
    }
    if (room >= kMinMatch) {
      Link(workArea.pairLink, workArea.pairHead, PairHash(bytes[0], bytes[1]), c);
    } else {
      workArea.pairLink[c] = 0;
    }
  }
}

namespace {

// Moves `count` entries from `from` to `to`, each lowered by kChunkSize; an
// entry that would fall below 0 becomes 0 ("none"). The loop vectorises.
void ShiftDown(uint16_t* to, const uint16_t* from, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = from[i];
    to[i] = static_cast<uint16_t>(value > kChunkSize ? value - kChunkSize : 0);
  }
}

}  // namespace

void SlideMatchIndex(EngineWorkArea& workArea) {
  // Offsets below dictionarySize after the slide keep their links; those from
  // dictionarySize on are entered again with the next chunk.
  const uint32_t kept = workArea.dictionarySize;
  ShiftDown(workArea.pairLink, workArea.pairLink + kChunkSize, kept);
  ShiftDown(workArea.link3, workArea.link3 + kChunkSize, kept);
  ShiftDown(workArea.link5, workArea.link5 + kChunkSize, kept);
  ShiftDown(workArea.pairHead, workArea.pairHead, kPairHashCount);
  ShiftDown(workArea.head3, workArea.head3, kHash3Count);
  ShiftDown(workArea.head5, workArea.head5, kHash5Count);
}

uint32_t FindLongestMatch(EngineWorkArea& workArea, uint32_t position) {
  const uint32_t maxLength = std::min(kMaxMatch, kWindowSize - position);
  const uint32_t lowest = std::max(workArea.indexStart, position - workArea.dictionarySize + 1);
  if (maxLength < kMinMatch || position < lowest + 2) {
    return 0;
  }
  const Search search{workArea.window, workArea.window + position, position, lowest, maxLength};
  Found found{0, 0};
  if (maxLength >= kKey5) {
    found = SearchFive(search, workArea.link5);
  }
  if (found.length == 0 && maxLength >= kKey3) {
    found = SearchThree(search, workArea.link3);
  }
  if (found.length == 0) {
    found = SearchPair(search, workArea.pairLink);
  }
  if (found.length != 0) {
    workArea.matchOffset = position - found.candidate - 1;
  }
  return found.length;
}

}  // namespace kx9
