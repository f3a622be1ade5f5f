// SPDX-License-Identifier: MIT
// The stream's fixed prefix codes: the 16 length groups and the 64 distance
// codes, and the field every match length is sent as.
//
// Every code is stored as the value that puts its first bit out first (the
// code's first bit in bit 0), so that one shift-and-OR writer sends every
// field. Both code sets are canonical: they follow from their code lengths
// alone. Ordered by length, and by index within one length, the first code is
// all zeros and each next one is the previous plus 1, shifted left by the
// growth in length; the bits sent are the complement of that string, first
// bit first. The written-out values below are checked against that rule at
// compile time, and so are the completeness and the gaplessness of the groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/limits.h"

namespace kx9::format {

// Per length group 0 to 15: the extra bits that follow the group's code (a
// group with e extra bits covers 2^e lengths, from 2 up to 519), the code's
// length and its value.
inline constexpr std::array<uint8_t, kLengthGroupCount> fixedLenExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
inline constexpr std::array<uint8_t, kLengthGroupCount> fixedLenCodeBits = {3, 2, 3, 3, 4, 4, 4, 5,
                                                                            5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<uint8_t, kLengthGroupCount> fixedLenCodes = {
    0x05, 0x03, 0x01, 0x06, 0x0A, 0x02, 0x0C, 0x14, 0x04, 0x18, 0x08, 0x30, 0x10, 0x20, 0x40, 0x00};

// Per distance code 0 to 63: its length and value.
inline constexpr std::array<uint8_t, kDistCodeCount> fixedDistCodeBits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
inline constexpr std::array<uint8_t, kDistCodeCount> fixedDistCodes = {
    0x03, 0x0D, 0x05, 0x19, 0x09, 0x11, 0x01, 0x3E, 0x1E, 0x2E, 0x0E, 0x36, 0x16, 0x26, 0x06, 0x3A,
    0x1A, 0x2A, 0x0A, 0x32, 0x12, 0x22, 0x42, 0x02, 0x7C, 0x3C, 0x5C, 0x1C, 0x6C, 0x2C, 0x4C, 0x0C,
    0x74, 0x34, 0x54, 0x14, 0x64, 0x24, 0x44, 0x04, 0x78, 0x38, 0x58, 0x18, 0x68, 0x28, 0x48, 0x08,
    0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00};

// The longest code of each set, in bits.
inline constexpr uint32_t kMaxLengthCodeBits = 7;
inline constexpr uint32_t kMaxDistCodeBits = 8;

// The codes that the lengths alone give, by the rule above.
template <size_t N>
constexpr std::array<uint8_t, N> CanonicalCodeValues(const std::array<uint8_t, N>& lengths) {
  std::array<uint8_t, N> values{};
  uint32_t code = 0;
  uint32_t previousLength = 0;
  bool first = true;
  for (uint32_t length = 1; length <= 8; ++length) {
    for (size_t index = 0; index < N; ++index) {
      if (lengths[index] != length) {
        continue;
      }
      code = first ? 0 : (code + 1) << (length - previousLength);
      first = false;
      previousLength = length;
      const uint32_t sent = ~code & ((1u << length) - 1);
      uint32_t value = 0;  // first bit of `sent` (its most significant) into bit 0
      for (uint32_t bit = 0; bit < length; ++bit) {
        value |= ((sent >> (length - 1 - bit)) & 1u) << bit;
      }
      values[index] = static_cast<uint8_t>(value);
    }
  }
  return values;
}

static_assert(CanonicalCodeValues(fixedLenCodeBits) == fixedLenCodes);
static_assert(CanonicalCodeValues(fixedDistCodeBits) == fixedDistCodes);

// Whether the code lengths fill their code space exactly (Kraft sum 1): a
// complete prefix code, so every string of kMax bits starts with one code.
template <size_t N>
constexpr bool IsCompleteCode(const std::array<uint8_t, N>& lengths, uint32_t maxBits) {
  uint32_t sum = 0;
  for (const uint8_t length : lengths) {
    if (length == 0 || length > maxBits) {
      return false;
    }
    sum += 1u << (maxBits - length);
  }
  return sum == 1u << maxBits;
}
static_assert(IsCompleteCode(fixedLenCodeBits, kMaxLengthCodeBits));
static_assert(IsCompleteCode(fixedDistCodeBits, kMaxDistCodeBits));

// The first match length of each length group.
constexpr std::array<uint16_t, kLengthGroupCount> LengthGroupBases() {
  std::array<uint16_t, kLengthGroupCount> bases{};
  uint32_t length = kMinMatchLength;
  for (uint32_t group = 0; group < kLengthGroupCount; ++group) {
    bases[group] = static_cast<uint16_t>(length);
    length += 1u << fixedLenExtraBits[group];
  }
  return bases;
}
inline constexpr std::array<uint16_t, kLengthGroupCount> lengthGroupBases = LengthGroupBases();
static_assert(lengthGroupBases[kLengthGroupCount - 1] +
                      (1u << fixedLenExtraBits[kLengthGroupCount - 1]) - 1 ==
                  kEndLength,
              "the length groups cover 2 to 519 without gaps");

// For each length 2 to 519, everything that precedes a match's distance code
// as one field: the 1 flag bit, the group's code and the length's place in
// the group as extra bits, first bit in bit 0.
struct LengthFieldTable {
  std::array<uint8_t, kEndLength + 1> bits{};
  std::array<uint16_t, kEndLength + 1> values{};
};

constexpr LengthFieldTable MakeLengthFields() {
  LengthFieldTable table;
  for (uint32_t group = 0; group < kLengthGroupCount; ++group) {
    const uint32_t extra = fixedLenExtraBits[group];
    const uint32_t codeBits = fixedLenCodeBits[group];
    for (uint32_t k = 0; k < (1u << extra); ++k) {
      const uint32_t length = lengthGroupBases[group] + k;
      table.bits[length] = static_cast<uint8_t>(1 + codeBits + extra);
      table.values[length] =
          static_cast<uint16_t>((k << (codeBits + 1)) | (uint32_t{fixedLenCodes[group]} << 1) | 1u);
    }
  }
  return table;
}
inline constexpr LengthFieldTable kLengthFields = MakeLengthFields();

// The longest field of the stream: a match of the last group with the
// longest distance code and the most low bits.
inline constexpr uint32_t kMaxMatchFieldBits = 1 + kMaxLengthCodeBits +
                                               fixedLenExtraBits[kLengthGroupCount - 1] +
                                               kMaxDistCodeBits + kMaxLowOffsetBits;
static_assert(kMaxMatchFieldBits == 30);

}  // namespace kx9::format
