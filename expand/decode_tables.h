// SPDX-License-Identifier: MIT
// The fast decoder's tables, built from the fixed codes at compile time.
//
// The length table is indexed by the next 8 bits of a match (its flag bit
// and 7 bits of length code) and gives the whole length field at once: the
// group's base, where its extra bits start, their mask and the bits of the
// field in all. A distance table, one for each count of low offset bits (2
// for a 2-byte match, 4, 5 or 6 for the dictionaries), is indexed by the next
// 8 bits after the length field and gives the distance code's part of the
// offset (its index shifted past the low bits), the code's bits and the bits
// of the code and low bits together. Every entry is checked below: each index
// holds the one code whose bits start it, so the tables decode exactly what
// the code tables of format/codes.h encode.
#pragma once

#include <array>
#include <cstdint>

#include "format/codes.h"
#include "format/limits.h"

namespace kx9::expand {

inline constexpr unsigned kLengthTableBits = 1 + format::kMaxLengthCodeBits;  // 8
inline constexpr unsigned kDistTableBits = format::kMaxDistCodeBits;          // 8

struct FastLengthEntry {
  uint16_t base;      // the group's first length
  uint8_t shift;      // flag bit and code bits: where the extra bits start
  uint8_t extraMask;  // (1 << extra bits) - 1
  uint8_t bits;       // flag, code and extra bits
  uint8_t isShort;    // 1 for the group of length 2, whose offset has 2 low bits
};

struct FastDistEntry {
  uint16_t high;     // the code's index shifted left by the low bits
  uint8_t codeBits;  // where the low bits start
  uint8_t bits;      // code and low bits
};

using FastLengthTable = std::array<FastLengthEntry, 1u << kLengthTableBits>;
using FastDistTable = std::array<FastDistEntry, 1u << kDistTableBits>;

// Entries whose flag bit is 0 (a literal) stay zero.
constexpr FastLengthTable MakeFastLengthTable() {
  FastLengthTable table{};
  for (unsigned g = 0; g < format::kLengthGroupCount; ++g) {
    const unsigned codeBits = format::fixedLenCodeBits[g];
    const unsigned extraBits = format::fixedLenExtraBits[g];
    for (unsigned i = 1u | (format::fixedLenCodes[g] << 1); i < table.size(); i += 2u << codeBits) {
      table[i] = {format::lengthGroupBases[g], static_cast<uint8_t>(1 + codeBits),
                  static_cast<uint8_t>((1u << extraBits) - 1),
                  static_cast<uint8_t>(1 + codeBits + extraBits), static_cast<uint8_t>(g == 0)};
    }
  }
  return table;
}

constexpr FastDistTable MakeFastDistTable(unsigned lowBits) {
  FastDistTable table{};
  for (unsigned c = 0; c < format::kDistCodeCount; ++c) {
    const unsigned codeBits = format::fixedDistCodeBits[c];
    for (unsigned i = format::fixedDistCodes[c]; i < table.size(); i += 1u << codeBits) {
      table[i] = {static_cast<uint16_t>(c << lowBits), static_cast<uint8_t>(codeBits),
                  static_cast<uint8_t>(codeBits + lowBits)};
    }
  }
  return table;
}

inline constexpr FastLengthTable kFastLengthTable = MakeFastLengthTable();

// Indexed by the count of low offset bits; entries 0, 1 and 3 are unused.
inline constexpr std::array<FastDistTable, format::kMaxLowOffsetBits + 1> kFastDistTables = {
    FastDistTable{},     FastDistTable{},      MakeFastDistTable(format::kShortMatchLowBits),
    FastDistTable{},     MakeFastDistTable(4), MakeFastDistTable(5),
    MakeFastDistTable(6)};
static_assert(format::kShortMatchLowBits == 2 && format::kMinLowOffsetBits == 4);

// --- Checks -------------------------------------------------------------------

// Every index with the flag bit set decodes to the one group whose code its
// bits start with; the length and the field's bits agree with the encoder's
// field table for every length of the group.
constexpr bool LengthTableIsExact() {
  for (unsigned i = 0; i < kFastLengthTable.size(); ++i) {
    const FastLengthEntry& e = kFastLengthTable[i];
    if ((i & 1) == 0) {
      if (e.bits != 0) {
        return false;
      }
      continue;
    }
    unsigned matches = 0;
    for (unsigned g = 0; g < format::kLengthGroupCount; ++g) {
      const unsigned codeBits = format::fixedLenCodeBits[g];
      if (((i >> 1) & ((1u << codeBits) - 1)) != format::fixedLenCodes[g]) {
        continue;
      }
      ++matches;
      const unsigned extraBits = format::fixedLenExtraBits[g];
      for (unsigned k = 0; k < (1u << extraBits); ++k) {
        const unsigned length = e.base + k;
        if (length != format::lengthGroupBases[g] + k || e.shift != 1 + codeBits ||
            e.extraMask != (1u << extraBits) - 1 || e.bits != format::kLengthFields.bits[length] ||
            (e.isShort != 0) != (length == format::kMinMatchLength)) {
          return false;
        }
      }
    }
    if (matches != 1) {
      return false;
    }
  }
  return true;
}

constexpr bool DistTableIsExact(unsigned lowBits) {
  const FastDistTable& table = kFastDistTables[lowBits];
  for (unsigned i = 0; i < table.size(); ++i) {
    unsigned matches = 0;
    for (unsigned c = 0; c < format::kDistCodeCount; ++c) {
      const unsigned codeBits = format::fixedDistCodeBits[c];
      if ((i & ((1u << codeBits) - 1)) != format::fixedDistCodes[c]) {
        continue;
      }
      ++matches;
      if (table[i].high != c << lowBits || table[i].codeBits != codeBits ||
          table[i].bits != codeBits + lowBits) {
        return false;
      }
    }
    if (matches != 1) {
      return false;
    }
  }
  return true;
}

static_assert(LengthTableIsExact());
static_assert(DistTableIsExact(2) && DistTableIsExact(4) && DistTableIsExact(5) &&
              DistTableIsExact(6));

}  // namespace kx9::expand
