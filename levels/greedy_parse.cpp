// SPDX-License-Identifier: MIT
// Level 1: a greedy parse in one tight loop, for speed.
//
// Each position's three bytes pick a bucket of two slots, its hash's two
// newest positions, kept as 16-bit positions in one 32-bit word: a slot's
// distance is the difference of the low 16 bits, and every candidate is
// checked against the window's bytes, so an old or stale slot costs a
// comparison and never gives a wrong match. The newer slot is compared
// first; the older one only where the newer is in reach and gives fewer than
// 8 bytes, and the longer match is taken at once. A match of 8 bytes or more
// from the newer slot is seldom beaten, and skipping the second comparison
// there, and wherever the newer slot is out of reach (the older one is then
// too), keeps the loop's branches few and predictable: on this CPU a branch
// that resolves late costs more than the work it saves. Matches of 2 are not
// sought: a third table for them cost a tenth of the speed on text for a
// stream 1% smaller.
//
// Of the positions inside a match, the second and third and the last two
// enter the buckets; a match of 3 or 4 names a position twice, and it enters
// once.
//
// Stretches that find nothing are skipped ever faster: after each 128
// misses in a row the parse steps one byte further, as data that has not
// matched for that long (compressed or random bytes) is unlikely to match at
// the next position; the skipped bytes go out as literals all the same.
//
// The loop runs in two forms: away from the block's end, where the longest
// match fits and every position a match inserts has its three bytes, with no
// limit to check; and near the end, where lengths are cut at the end before
// they are compared, so that bytes past the data never decide anything.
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

// The shortest match level 1 takes.
constexpr uint32_t kShortestMatch = 3;

// The newer slot's match this long or longer is taken without the older's.
constexpr uint32_t kLongEnough = 8;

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
  const uint32_t base = s.base;
  const uint32_t dictionary = s.dictionarySize;
  const uint32_t validFrom = s.validFrom;
  const uint32_t distLowBits = s.distLowBits;
  const uint32_t hashed = end >= 2 ? end - 2 : 0;  // positions with three bytes
  // Before `roomy` the longest match fits before the end, and the last
  // position it inserts is before `hashed`.
  const uint32_t roomy =
      end - begin > format::kMaxMatchLength + 2 ? end - format::kMaxMatchLength - 2 : begin;
  const auto insert = [&](uint32_t at) {
    uint32_t& bucket = buckets[Bucket(w + at)];
    bucket = (bucket << 16) | ((base + at) & 0xFFFF);
  };
  // As insert, but a position already newest in its bucket stays once.
  const auto insertOnce = [&](uint32_t at) {
    uint32_t& bucket = buckets[Bucket(w + at)];
    const uint32_t position = (base + at) & 0xFFFF;
    const uint32_t slots = bucket;
    bucket = (slots & 0xFFFF) == position ? slots : (slots << 16) | position;
  };
  uint32_t misses = 0;
  uint32_t c = begin;
  const auto parse = [&]<bool kNearEnd>(uint32_t stop) {
    while (c < stop) {
      const uint32_t here = base + c;
      uint32_t& bucket = buckets[Bucket(w + c)];
      const uint32_t slots = bucket;
      bucket = (slots << 16) | (here & 0xFFFF);
      const uint32_t reach = std::min(dictionary, c - validFrom);
      const uint32_t first = static_cast<uint16_t>(here - slots);
      const uint32_t second = static_cast<uint16_t>(here - (slots >> 16));
      const uint64_t key = format::Load64(w + c);
      const uint32_t maxLength =
          kNearEnd ? std::min(format::kMaxMatchLength, end - c) : format::kMaxMatchLength;
      // The match from `distance` back: 8 bytes at once, and on from there
      // when all 8 agree.
      const auto matchFrom = [&](uint32_t distance) {
        const uint64_t x = format::Load64(w + c - distance) ^ key;
        const uint32_t length =
            x != 0
                ? format::FirstDifferentByte(x)
                : (maxLength > 8 ? 8 + MatchLength(w, c - distance + 8, c + 8, maxLength - 8) : 8);
        return kNearEnd ? std::min(length, maxLength) : length;
      };
      uint32_t length = 0;
      uint32_t distance = 0;
      if (first - 1 < reach) {
        length = matchFrom(first);
        distance = first;
        if (length < kLongEnough && second - 1 < reach) {
          const uint32_t length2 = matchFrom(second);
          if (length2 > length) {
            length = length2;
            distance = second;
          }
        }
      }
      if (length < kShortestMatch) {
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
      const uint32_t offset = distance - 1;
      const uint32_t code = offset >> distLowBits;
      const uint32_t codeBits = format::fixedDistCodeBits[code];
      const uint32_t offsetValue =
          format::fixedDistCodes[code] | ((offset & ((1u << distLowBits) - 1)) << codeBits);
      const uint32_t lengthBits = format::kLengthFields.bits[length];
      bits.Put(lengthBits + codeBits + distLowBits,
               format::kLengthFields.values[length] | (offsetValue << lengthBits));
      if constexpr (kNearEnd) {
        for (const uint32_t at : {c + 1, c + 2}) {
          if (at < hashed) {
            insert(at);
          }
        }
        for (const uint32_t at : {c + length - 2, c + length - 1}) {
          if (at < hashed) {
            insertOnce(at);
          }
        }
      } else {
        insert(c + 1);
        insert(c + 2);
        insertOnce(c + length - 2);
        insertOnce(c + length - 1);
      }
      c += length;
    }
  };
  parse.template operator()<false>(roomy);
  parse.template operator()<true>(hashed);
  for (; c < end; ++c) {
    bits.PutLiteral(w[c]);
  }
  writer.packer.pending = bits.pending;
  writer.packer.count = bits.count;
  writer.pos = static_cast<size_t>(bits.out - writer.out);
}

}  // namespace kx9::levels
