// SPDX-License-Identifier: MIT
// Byte helpers for every encoder and the decoder: unaligned loads and stores,
// little-endian words whatever the machine's byte order, and the agreement of
// two strings eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kx9::format {

inline uint32_t Load32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The eight bytes at `bytes` with the first in bits 0 to 7.
inline uint64_t LoadLittleEndian64(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    return Load64(bytes);
  } else {
    uint64_t word = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      word |= uint64_t{bytes[i]} << (8 * i);
    }
    return word;
  }
}

// Stores `word` with bits 0 to 7 first.
inline void StoreLittleEndian32(uint8_t* bytes, uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &word, sizeof word);
  } else {
    for (uint32_t i = 0; i < 4; ++i) {
      bytes[i] = static_cast<uint8_t>(word >> (8 * i));
    }
  }
}

// The first three bytes at `bytes` as one number, whatever the byte order.
inline uint32_t First3(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    return Load32(bytes) & 0xFFFFFF;
  } else {
    return Load32(bytes) >> 8;
  }
}

// The index of the first byte in which two 8-byte words, loaded from memory
// with Load64, differ. Requires: difference != 0. A 32-bit build counts on
// 32-bit halves, which it has an instruction for.
inline uint32_t FirstDifferentByte(uint64_t difference) {
  if constexpr (std::endian::native == std::endian::big) {
    return static_cast<uint32_t>(std::countl_zero(difference)) / 8;
  } else if constexpr (sizeof(void*) >= sizeof(uint64_t)) {
    return static_cast<uint32_t>(std::countr_zero(difference)) / 8;
  } else {
    const auto low = static_cast<uint32_t>(difference);
    return low != 0 ? static_cast<uint32_t>(std::countr_zero(low)) / 8
                    : 4 + static_cast<uint32_t>(
                              std::countr_zero(static_cast<uint32_t>(difference >> 32))) /
                              8;
  }
}

// The number of leading bytes in which a and b agree, at most `limit`.
// Requires: a[0 .. limit) and b[0 .. limit) can be read; nothing past them
// is.
inline uint32_t Agreement(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    const uint64_t difference = Load64(a + n) ^ Load64(b + n);
    if (difference != 0) {
      return n + FirstDifferentByte(difference);
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) {
    ++n;
  }
  return n;
}

// Agreement for buffers with room behind them: reads whole 8-byte words, up
// to 7 bytes past `limit` on both sides. Requires: a[0 .. limit + 7) and
// b[0 .. limit + 7) can be read.
inline uint32_t AgreementPadded(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  for (uint32_t n = 0; n < limit; n += 8) {
    const uint64_t difference = Load64(a + n) ^ Load64(b + n);
    if (difference != 0) {
      n += FirstDifferentByte(difference);
      return n < limit ? n : limit;
    }
  }
  return limit;
}

}  // namespace kx9::format
