// SPDX-License-Identifier: MIT
// CRC-32 (the reflected polynomial 0xEDB88320), for checking a round trip of
// an input that cannot be read a second time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kx9::cli {

namespace crc32_detail {

// Entry i is the remainder of the byte i shifted through the polynomial.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 1) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    table[i] = r;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

}  // namespace crc32_detail

class Crc32 {
 public:
  void Update(const uint8_t* data, size_t size) {
    uint32_t crc = ~value_;
    for (size_t i = 0; i < size; ++i) {
      crc = crc32_detail::kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    value_ = ~crc;
  }
  uint32_t value() const { return value_; }

 private:
  uint32_t value_ = 0;
};

}  // namespace kx9::cli
