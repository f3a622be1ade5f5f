// SPDX-License-Identifier: MIT
// The fast decoder's tables, built from the fixed codes at compile time.
//
// The length table is indexed by the next 8 bits of a match (its flag bit
// and 7 bits of length code) and gives the whole length field at once: the
// group's base, where its extra bits start and the bits of the field in all.
// The distance tables, a pair for each dictionary (its own low offset bits,
// and the 2 of a 2-byte match), are indexed by the next 8 bits after the
// length field and give the distance code's part of the offset (its index
// shifted past the low bits), the code's bits and the bits of the code and
// low bits together. Every entry is checked below against the encoder's
// fields for every length and offset it covers, so the tables decode exactly
// what the code tables of format/codes.h encode.
#pragma once

#include <array>
#include <cstdint>

#include "format/codes.h"
#include "format/limits.h"

namespace kx9::expand {

inline constexpr unsigned kLengthTableBits = 1 + format::kMaxLengthCodeBits;  // 8
inline constexpr unsigned kDistTableBits = format::kMaxDistCodeBits;          // 8

// A length entry, one word:
//   bits 0-7    the length field's bits in all (flag, code, extra bits)
//   bits 8-15   the flag and code bits, where the extra bits start
//   bit 16      set for the group of length 2, whose offset has 2 low bits:
//               shifted down to bit 8 it selects the second half of a
//               distance table pair
//   bits 23-31  the group's first length
//   bits 32-39  the extra bits' mask
// A distance entry, one word:
//   bits 0-7    the code's and the low bits' count
//   bits 8-15   the code's bits, where the low bits start
//   bits 16-31  the code's index shifted left by the low bits
//   bits 32-39  the low bits' mask
// So with `bits` the stream from the field's first bit, a field's value is
// its entry's high part plus (the low `count` bits of `bits`) >> `start`, or
// plus (bits >> start) & mask, whichever the processor does faster.
// The fast loop subtracts whole entries from its bit count, whose low 6 bits
// stay exact, and uses entries as shift counts, of which the processor takes
// the low 6 or 8 bits.
inline constexpr unsigned kFieldBitsMask = 0xFF;
inline constexpr unsigned kLengthBaseShift = 23;
inline constexpr unsigned kShortGroupBit = 16;
inline constexpr unsigned kDistHighShift = 16;
inline constexpr unsigned kDistPairShortHalf = 1u << kDistTableBits;  // 256
inline constexpr unsigned kMaskShift = 32;

constexpr unsigned FieldBits(uint64_t entry) {
  return entry & kFieldBitsMask;
}
constexpr unsigned FieldValueStart(uint64_t entry) {
  return (entry >> 8) & 0xFF;
}
constexpr unsigned LengthBase(uint64_t entry) {
  return static_cast<uint32_t>(entry) >> kLengthBaseShift;
}
constexpr unsigned DistHigh(uint64_t entry) {
  return static_cast<uint32_t>(entry) >> kDistHighShift;
}
constexpr uint64_t FieldMask(uint64_t entry) {
  return entry >> kMaskShift;
}
// 256 for the group of length 2, else 0.
constexpr unsigned DistPairHalf(uint64_t lengthEntry) {
  return static_cast<unsigned>(lengthEntry >> (kShortGroupBit - kDistTableBits)) &
         kDistPairShortHalf;
}

using FastLengthTable = std::array<uint64_t, 1u << kLengthTableBits>;
// For one dictionary: its distance table, then the one of 2-byte matches.
using FastDistPair = std::array<uint64_t, 2u << kDistTableBits>;

// Entries whose flag bit is 0 (a literal) stay zero.
constexpr FastLengthTable MakeFastLengthTable() {
  FastLengthTable table{};
  for (unsigned g = 0; g < format::kLengthGroupCount; ++g) {
    const uint32_t codeBits = format::fixedLenCodeBits[g];
    const uint32_t extraBits = format::fixedLenExtraBits[g];
    for (unsigned i = 1u | (format::fixedLenCodes[g] << 1); i < table.size(); i += 2u << codeBits) {
      table[i] = (1 + codeBits + extraBits) | ((1 + codeBits) << 8) |
                 (uint32_t{format::lengthGroupBases[g]} << kLengthBaseShift) |
                 (g == 0 ? 1u << kShortGroupBit : 0u) |
                 (uint64_t{(1u << extraBits) - 1} << kMaskShift);
    }
  }
  return table;
}

constexpr FastDistPair MakeFastDistPair(unsigned lowBits) {
  FastDistPair table{};
  for (unsigned half = 0; half < 2; ++half) {
    const unsigned low = half == 0 ? lowBits : format::kShortMatchLowBits;
    for (unsigned c = 0; c < format::kDistCodeCount; ++c) {
      const uint32_t codeBits = format::fixedDistCodeBits[c];
      for (unsigned i = format::fixedDistCodes[c]; i < (1u << kDistTableBits);
           i += 1u << codeBits) {
        table[half * kDistPairShortHalf + i] = (codeBits + low) | (codeBits << 8) |
                                               ((c << low) << kDistHighShift) |
                                               (uint64_t{(1u << low) - 1} << kMaskShift);
      }
    }
  }
  return table;
}

inline constexpr FastLengthTable kFastLengthTable = MakeFastLengthTable();

// Indexed by the dictionary's count of low offset bits; entries below 4 are
// unused.
inline constexpr std::array<FastDistPair, format::kMaxLowOffsetBits + 1> kFastDistPairs = {
    FastDistPair{},      FastDistPair{},      FastDistPair{},     FastDistPair{},
    MakeFastDistPair(4), MakeFastDistPair(5), MakeFastDistPair(6)};
static_assert(format::kMinLowOffsetBits == 4);

// --- Checks -------------------------------------------------------------------

// The value of a field from its entry and the stream bits from its start.
// The value of a field both ways, or -1 when they disagree.
constexpr int64_t FieldValue(uint64_t entry, unsigned high, uint64_t bits) {
  const uint64_t counted =
      (bits & ((uint64_t{1} << FieldBits(entry)) - 1)) >> FieldValueStart(entry);
  const uint64_t masked = (bits >> FieldValueStart(entry)) & FieldMask(entry);
  return counted == masked ? static_cast<int64_t>(high + counted) : -1;
}

// Bits that may follow a field in the stream: none set, all set, every
// other one.
inline constexpr uint64_t kFollowingBits[] = {0, ~uint64_t{0}, 0x5555555555555555u};

// For every length, its field's bits followed by any bits look up an entry
// that decodes that length with the encoder's bit count and selects the
// distance table of its offset; no entry of a literal's index is used.
constexpr bool LengthTableIsExact() {
  for (unsigned i = 0; i < kFastLengthTable.size(); i += 2) {
    if (kFastLengthTable[i] != 0) {
      return false;
    }
  }
  for (uint32_t length = format::kMinMatchLength; length <= format::kEndLength; ++length) {
    const unsigned fieldBits = format::kLengthFields.bits[length];
    for (uint64_t following : kFollowingBits) {
      const uint64_t stream = format::kLengthFields.values[length] | (following << fieldBits);
      const uint64_t e = kFastLengthTable[stream & 0xFF];
      if (FieldValue(e, LengthBase(e), stream) != length || FieldBits(e) != fieldBits ||
          (DistPairHalf(e) != 0) != (length == format::kMinMatchLength)) {
        return false;
      }
    }
  }
  return true;
}

// For both halves, every offset's distance code and low bits followed by any
// bits look up an entry that decodes that offset with the bits it has.
constexpr bool DistPairIsExact(unsigned lowBits) {
  const FastDistPair& table = kFastDistPairs[lowBits];
  for (unsigned half = 0; half < 2; ++half) {
    const unsigned low = half == 0 ? lowBits : format::kShortMatchLowBits;
    for (uint32_t offset = 0; offset < (format::kDistCodeCount << low); ++offset) {
      const uint32_t code = offset >> low;
      const unsigned fieldBits = format::fixedDistCodeBits[code] + low;
      for (uint64_t following : kFollowingBits) {
        const uint64_t stream =
            format::fixedDistCodes[code] |
            (uint64_t{offset & ((1u << low) - 1)} << format::fixedDistCodeBits[code]) |
            (following << fieldBits);
        const uint64_t e = table[half * kDistPairShortHalf + (stream & 0xFF)];
        if (FieldValue(e, DistHigh(e), stream) != offset || FieldBits(e) != fieldBits) {
          return false;
        }
      }
    }
  }
  return true;
}

static_assert(format::lengthGroupBases.back() < (1u << (32 - kLengthBaseShift)));
static_assert(LengthTableIsExact());
static_assert(DistPairIsExact(4) && DistPairIsExact(5) && DistPairIsExact(6));

}  // namespace kx9::expand
