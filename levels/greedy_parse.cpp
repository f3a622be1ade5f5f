// SPDX-License-Identifier: MIT
// Level 1: a greedy parse in one tight loop, for speed.
//
// Each position's three bytes pick a bucket of two slots, its hash's two
// newest positions, kept as 16-bit positions in one 32-bit word: a slot's
// distance is the difference of the low 16 bits, and every candidate is
// checked against the window's bytes, so an old or stale slot costs a
// comparison and never gives a wrong match. The longer match of the two is
// taken at once. Without one, a small table of the newest position per hash
// of a byte pair (16-bit positions too, 8 KiB) may give a match of 2. Of the
// positions inside a match only the first two and the last enter the
// buckets, and none the pair table: the rest would cost time on every long
// match and bring little.
//
// Stretches that find nothing are skipped ever faster: after each 128
// misses in a row the parse steps one byte further, as data that has not
// matched for that long (compressed or random bytes) is unlikely to match at
// the next position; the skipped bytes go out as literals all the same. On
// the benchmark corpus the stream grows by 0.06% and on gzip files by 0.5%,
// and on such data the parse runs more than twice as fast.
#include <algorithm>
#include <bit>
#include <cstring>

#include "format/bytes.h"
#include "format/codes.h"
#include "format/fields.h"
#include "levels/level_table.h"
#include "levels/levels.h"

namespace kx9::levels {
namespace {

// Misses in a row per extra byte of step: 2^kSkipShift.
constexpr uint32_t kSkipShift = 7;

// The stream's bits in locals. Every field is followed by a store of the
// pending bits as 8 bytes and an advance past the whole bytes among them, so
// no branch decides when bytes go out; fewer than 8 bits stay pending.
// Requires: 8 bytes of room past the stream in the output buffer.
inline void Store64(uint8_t* bytes, uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  }
}

struct Bits {
  uint64_t pending;
  uint32_t count;
  uint8_t* out;

  // Requires: nbits <= 32.
  void Put(uint32_t nbits, uint32_t value) {
    pending |= uint64_t{value} << count;
    count += nbits;
    Store64(out, pending);
    const uint32_t whole = count & ~7u;  // below 64: count stays below 8 + 32
    out += whole / 8;
    pending >>= whole;
    count -= whole;
  }

  void PutLiteral(uint8_t byte) {
    const format::Field field = format::LiteralField(byte);
    Put(field.bits, field.value);
  }
};

// A bucket per hash of three bytes. (A hash of four bytes is a little
// faster on text but leaves the corpus 1.5% larger.)
inline uint32_t Bucket(const uint8_t* p) {
  return Hash3(p);
}

}  // namespace

void ParseGreedy(LevelState& s, uint32_t begin, uint32_t end) {
  LevelBitWriter& writer = s.writer;
  Bits bits{writer.packer.pending, writer.packer.count, writer.out + writer.pos};
  const uint8_t* const w = s.window;
  uint32_t* const buckets = s.head3;
  uint16_t* const pairs = s.pairSlots;
  const uint32_t base = s.base;
  const uint32_t dictionary = s.dictionarySize;
  const uint32_t validFrom = s.validFrom;
  const uint32_t distLowBits = s.distLowBits;
  const uint32_t hashed = end >= 2 ? end - 2 : 0;  // positions with three bytes
  const auto insert = [&](uint32_t at) {
    uint32_t& bucket = buckets[Bucket(w + at)];
    bucket = (bucket << 16) | ((base + at) & 0xFFFF);
  };
  uint32_t misses = 0;
  uint32_t c = begin;
  while (c < hashed) {
    const uint32_t here = base + c;
    uint32_t& bucket = buckets[Bucket(w + c)];
    const uint32_t slots = bucket;
    bucket = (slots << 16) | (here & 0xFFFF);
    const uint32_t reach = std::min(dictionary, c - validFrom);
    const uint32_t first = static_cast<uint16_t>(here - slots);
    const uint32_t second = static_cast<uint16_t>(here - (slots >> 16));
    // The first 8 bytes of both candidates at once, without branches: a slot
    // out of reach compares the position with itself and counts 0.
    const uint64_t key = format::Load64(w + c);
    const bool firstValid = first - 1 < reach;
    const bool secondValid = second - 1 < reach;
    const uint64_t x1 = format::Load64(w + c - (firstValid ? first : 0)) ^ key;
    const uint64_t x2 = format::Load64(w + c - (secondValid ? second : 0)) ^ key;
    const uint32_t agree1 = firstValid ? (x1 == 0 ? 8 : format::FirstDifferentByte(x1)) : 0;
    const uint32_t agree2 = secondValid ? (x2 == 0 ? 8 : format::FirstDifferentByte(x2)) : 0;
    const bool takeSecond = agree2 > agree1;
    uint32_t length = takeSecond ? agree2 : agree1;
    uint32_t distance = takeSecond ? second : first;
    const uint32_t maxLength = std::min(format::kMaxMatchLength, end - c);
    if (length == 8 && maxLength > 8) {
      // Both may go on; the longer wins.
      length =
          firstValid && agree1 == 8 ? 8 + MatchLength(w, c - first + 8, c + 8, maxLength - 8) : 0;
      distance = first;
      if (secondValid && agree2 == 8) {
        const uint32_t length2 = 8 + MatchLength(w, c - second + 8, c + 8, maxLength - 8);
        if (length2 > length) {
          length = length2;
          distance = second;
        }
      }
    }
    length = std::min(length, maxLength);
    if (length < 3) {
      length = 0;
    }
    uint16_t& pairSlot = pairs[(Pair(w + c) * 2654435761u) >> (32 - kPairSlotBits)];
    if (length == 0) {
      const uint32_t pairDistance = static_cast<uint16_t>(here - pairSlot);
      if (pairDistance - 1 < std::min(reach, format::kShortMatchReach) &&
          Pair(w + c - pairDistance) == Pair(w + c)) {
        length = 2;
        distance = pairDistance;
      }
    }
    pairSlot = static_cast<uint16_t>(here);
    if (length == 0) {
      bits.PutLiteral(w[c]);
      ++c;
      if (++misses >= 1u << kSkipShift) {
        // Skipped bytes go out as literals.
        for (uint32_t skip = misses >> kSkipShift; skip != 0 && c < end; --skip, ++c) {
          bits.PutLiteral(w[c]);
        }
      }
      continue;
    }
    misses = 0;
    // The length field from its table, the distance field from the distance
    // code's.
    const uint32_t lowBits = format::OffsetLowBits(length, distLowBits);
    const uint32_t offset = distance - 1;
    const uint32_t code = offset >> lowBits;
    const uint32_t codeBits = format::fixedDistCodeBits[code];
    const uint32_t offsetValue =
        format::fixedDistCodes[code] | ((offset & ((1u << lowBits) - 1)) << codeBits);
    const uint32_t lengthBits = format::kLengthFields.bits[length];
    bits.Put(lengthBits + codeBits + lowBits,
             format::kLengthFields.values[length] | (offsetValue << lengthBits));
    // The match's second and third positions and its last one.
    insert(c + 1);
    if (length > 2) {
      insert(c + 2);
      if (length > 3) {
        insert(c + length - 1);
      }
    }
    c += length;
  }
  for (; c < end; ++c) {
    bits.PutLiteral(w[c]);
  }
  writer.packer.pending = bits.pending;
  writer.packer.count = bits.count;
  writer.pos = static_cast<size_t>(bits.out - writer.out);
}

}  // namespace kx9::levels
