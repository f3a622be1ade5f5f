// The stream's codes as the level parsers use them: the exact bit cost of
// every literal and every (length, offset) pair, and a 64-bit bit writer that
// sends a whole token in one step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/code_tables.h"

namespace kx9::lib {

// Every length the format carries for a match: 2 to 518 (519 is the end).
inline constexpr uint32_t kLevelMinMatch = 2;
inline constexpr uint32_t kLevelMaxMatch = 518;
// A match of length 2 reaches at most 256 bytes back.
inline constexpr uint32_t kPairMaxDistance = 256;
inline constexpr uint32_t kLiteralBits = 9;

// For each length 2 to 519, the flag bit, length code and extra bits as one
// field: its bit count and its value, first bit in bit 0.
struct LengthCodes {
  std::array<uint8_t, kEndLength + 1> bits{};
  std::array<uint16_t, kEndLength + 1> values{};
};

constexpr LengthCodes MakeLengthCodes() {
  LengthCodes codes;
  for (uint32_t group = 0; group < kLengthGroupCount; ++group) {
    const uint32_t extra = fixedLenExtraBits[group];
    const uint32_t codeBits = fixedLenCodeBits[group];
    for (uint32_t k = 0; k < (1u << extra); ++k) {
      const uint32_t length = lengthGroupBases[group] + k;
      codes.bits[length] = static_cast<uint8_t>(1 + codeBits + extra);
      codes.values[length] =
          static_cast<uint16_t>((k << (codeBits + 1)) | (fixedLenCodes[group] << 1) | 1u);
    }
  }
  return codes;
}
inline constexpr LengthCodes kLengthCodes = MakeLengthCodes();
static_assert(kLengthCodes.bits[kEndLength] == 16 && kLengthCodes.values[kEndLength] == 0xFF01);

// The bits of a match of `length` at `offset` (distance - 1), given the
// dictionary's low-bit count.
constexpr uint32_t MatchBits(uint32_t length, uint32_t offset, unsigned distLowBits) {
  const unsigned low = length == 2 ? 2 : distLowBits;
  return kLengthCodes.bits[length] + fixedDistCodeBits[offset >> low] + low;
}

// Bits collect in a 64-bit accumulator and leave it four bytes at a time.
struct LevelBitWriter {
  uint64_t bits;   // pending bits, the next to send in bit 0
  unsigned count;  // 0 to 31 between tokens
  uint8_t* out;
  size_t pos;

  // Sends the low `n` bits of `value` (n <= 32, and count + n <= 64).
  void Put(uint32_t n, uint64_t value) {
    bits |= value << count;
    count += n;
    if (count >= 32) {
      const auto word = static_cast<uint32_t>(bits);
      uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                          static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
      std::memcpy(out + pos, bytes, 4);
      pos += 4;
      bits >>= 32;
      count -= 32;
    }
  }

  void PutLiteral(uint8_t byte) { Put(kLiteralBits, uint32_t{byte} << 1); }

  void PutMatch(uint32_t length, uint32_t offset, unsigned distLowBits) {
    const unsigned low = length == 2 ? 2 : distLowBits;
    const uint32_t code = offset >> low;
    const uint32_t lengthBits = kLengthCodes.bits[length];
    const uint32_t codeBits = fixedDistCodeBits[code];
    const uint64_t value = kLengthCodes.values[length] |
                           (uint64_t{fixedDistCodes[code]} << lengthBits) |
                           (uint64_t{offset & ((1u << low) - 1)} << (lengthBits + codeBits));
    Put(lengthBits + codeBits + low, value);
  }

  // Moves every whole byte out, keeping fewer than 8 bits.
  void FlushBytes() {
    while (count >= 8) {
      out[pos++] = static_cast<uint8_t>(bits);
      bits >>= 8;
      count -= 8;
    }
  }
};

}  // namespace kx9::lib
