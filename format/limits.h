// SPDX-License-Identifier: MIT
// The sizes and limits of the stream: what a stream can carry, whoever writes
// or reads it.
//
// A stream is two header bytes, then symbols packed least significant bit
// first: literals, matches (a length of 2 to 518 and an offset, the backward
// distance minus 1) and one end symbol, the length symbol of 519. Every
// encoder and the decoder take these numbers from here.
#pragma once

#include <bit>
#include <cstdint>

namespace kx9::format {

// --- Matches ------------------------------------------------------------------

// The shortest match the format codes.
inline constexpr uint32_t kMinMatchLength = 2;
// The longest match the format codes: the last length group ends at 519,
// which is the end symbol.
inline constexpr uint32_t kMaxMatchLength = 518;
inline constexpr uint32_t kEndLength = kMaxMatchLength + 1;

// A match of length 2 sends its offset as a distance code of offset >> 2 and
// 2 low bits; the codes of offsets from 256 on would need more, so a 2-byte
// match reaches at most this far back (offsets 0 to 255).
inline constexpr uint32_t kShortMatchLowBits = 2;
inline constexpr uint32_t kShortMatchReach = 256;

// --- Dictionaries and offsets -------------------------------------------------

// The 64 distance codes, each followed by the offset's low bits.
inline constexpr uint32_t kDistCodeCount = 64;

// The three dictionary sizes. A match of 3 bytes or more carries an offset
// below the dictionary size as a distance code of its high bits and
// LowOffsetBits(dictionary) low bits: 64 codes times 2^bits cover it exactly.
inline constexpr uint32_t kDictionary1K = 1024;
inline constexpr uint32_t kDictionary2K = 2048;
inline constexpr uint32_t kDictionary4K = 4096;
inline constexpr uint32_t kMaxDictionary = kDictionary4K;

constexpr bool IsDictionarySize(uint32_t size) {
  return size == kDictionary1K || size == kDictionary2K || size == kDictionary4K;
}

// 4, 5 or 6. Requires: IsDictionarySize(dictionarySize).
constexpr uint32_t LowOffsetBits(uint32_t dictionarySize) {
  return static_cast<uint32_t>(std::countr_zero(dictionarySize / kDistCodeCount));
}
constexpr uint32_t LowOffsetMask(uint32_t dictionarySize) {
  return (1u << LowOffsetBits(dictionarySize)) - 1;
}
// The dictionary that `lowBits` (header byte 1) names.
constexpr uint32_t DictionaryOfLowBits(uint32_t lowBits) {
  return kDistCodeCount << lowBits;
}

inline constexpr uint32_t kMinLowOffsetBits = LowOffsetBits(kDictionary1K);
inline constexpr uint32_t kMaxLowOffsetBits = LowOffsetBits(kDictionary4K);
static_assert(kMinLowOffsetBits == 4 && LowOffsetBits(kDictionary2K) == 5 &&
              kMaxLowOffsetBits == 6);
static_assert(LowOffsetMask(kDictionary1K) == 0x0F && LowOffsetMask(kDictionary4K) == 0x3F);
static_assert(DictionaryOfLowBits(kMinLowOffsetBits) == kDictionary1K);
static_assert(kShortMatchReach == kDistCodeCount << kShortMatchLowBits);

// The low offset bits a match of `length` sends after its distance code.
constexpr uint32_t OffsetLowBits(uint32_t length, uint32_t distLowBits) {
  return length == kMinMatchLength ? kShortMatchLowBits : distLowBits;
}

// Whether the format can carry a match of `length` at `offset` with the
// dictionary whose low-bit count is `distLowBits`.
constexpr bool IsCodableMatch(uint32_t length, uint32_t offset, uint32_t distLowBits) {
  return length >= kMinMatchLength && length <= kMaxMatchLength &&
         offset < (length == kMinMatchLength ? kShortMatchReach : DictionaryOfLowBits(distLowBits));
}

// --- Symbols ------------------------------------------------------------------

// Symbol indexes: 0 to 255 are literals, kLengthSymbolBase + L is the length
// symbol of L (2 to 519); the last of them ends the stream.
inline constexpr uint32_t kLiteralCount = 256;
inline constexpr uint32_t kLengthSymbolBase = kLiteralCount - kMinMatchLength;  // 254
inline constexpr uint32_t kEndSymbol = kLengthSymbolBase + kEndLength;          // 773
inline constexpr uint32_t kSymbolCount = kEndSymbol + 1;                        // 774
static_assert(kSymbolCount == 774);

inline constexpr uint32_t kLengthGroupCount = 16;

// --- Header ---------------------------------------------------------------------

// Byte 0: literals are plain 8-bit values, the only mode there is. Byte 1:
// the dictionary's low offset bits.
inline constexpr uint32_t kHeaderBytes = 2;
inline constexpr uint8_t kPlainLiterals = 0;

constexpr bool IsLowOffsetBits(uint32_t byte) {
  return byte >= kMinLowOffsetBits && byte <= kMaxLowOffsetBits;
}

}  // namespace kx9::format
