// SPDX-License-Identifier: MIT
// Every field of the stream as one (bit count, value) pair whose bit 0 is
// sent first: the header, a literal, a match and the end symbol. An encoder
// sends a field with one shift and one OR (format/bit_packer.h).
#pragma once

#include <cstdint>

#include "format/codes.h"
#include "format/limits.h"

namespace kx9::format {

struct Field {
  uint32_t bits;   // 1 to 32
  uint32_t value;  // bits from `bits` on are 0
  constexpr bool operator==(const Field&) const = default;
};

// `second` sent right after `first`. Requires: first.bits + second.bits <= 32.
constexpr Field Then(Field first, Field second) {
  return {first.bits + second.bits, first.value | (second.value << first.bits)};
}

// The two header bytes: plain literals, then the dictionary's low-bit count.
constexpr Field HeaderField(uint32_t distLowBits) {
  return {8 * kHeaderBytes, kPlainLiterals | (distLowBits << 8)};
}

// A literal: a 0 flag bit, then the byte as 8 plain bits.
inline constexpr uint32_t kLiteralBits = 9;
constexpr Field LiteralField(uint8_t byte) {
  return {kLiteralBits, uint32_t{byte} << 1};
}

// The flag bit, length code and extra bits of a match of `length` (2 to 519).
constexpr Field LengthField(uint32_t length) {
  return {kLengthFields.bits[length], kLengthFields.values[length]};
}

// The end symbol: the length symbol of 519.
inline constexpr Field kEndField = LengthField(kEndLength);
static_assert(kEndField == Field{16, 0xFF01});

// The distance code of `offset` >> lowBits, then its `lowBits` low bits.
constexpr Field DistanceField(uint32_t offset, uint32_t lowBits) {
  const uint32_t code = offset >> lowBits;
  return Then({fixedDistCodeBits[code], fixedDistCodes[code]},
              {lowBits, offset & ((1u << lowBits) - 1)});
}

// A whole match: its length field, then its offset's distance code and low
// bits. Requires: IsCodableMatch(length, offset, distLowBits).
constexpr Field MatchField(uint32_t length, uint32_t offset, uint32_t distLowBits) {
  return Then(LengthField(length), DistanceField(offset, OffsetLowBits(length, distLowBits)));
}

// The bits of DistanceField(offset, lowBits), without building it.
constexpr uint32_t DistanceBits(uint32_t offset, uint32_t lowBits) {
  return fixedDistCodeBits[offset >> lowBits] + lowBits;
}

// The bits a match costs, without building it.
constexpr uint32_t MatchBits(uint32_t length, uint32_t offset, uint32_t distLowBits) {
  return kLengthFields.bits[length] + DistanceBits(offset, OffsetLowBits(length, distLowBits));
}

static_assert(MatchField(3, 2, 4) == Field{3 + 2 + 4, 0x7 | (0x3 << 3) | (2 << 5)});
static_assert(LengthField(2) == Field{4, 0x000B} && LengthField(264) == Field{16, 0x0001});
static_assert(MatchBits(518, 4095, 6) == kMaxMatchFieldBits);

// Zero bits after the end symbol fill its last byte; nothing follows it.
constexpr uint32_t PaddingBits(uint64_t bitsSoFar) {
  return static_cast<uint32_t>((8 - bitsSoFar % 8) % 8);
}

}  // namespace kx9::format
