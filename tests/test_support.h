// Small helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/work_area.h"
#include "front/transfer.h"

namespace kx9 {

using Bytes = std::vector<uint8_t>;

// "00 04 01 FF" -> {0x00, 0x04, 0x01, 0xFF}; spaces are ignored.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  unsigned value = 0;
  int digits = 0;
  for (char ch : text) {
    if (ch == ' ') {
      continue;
    }
    value = value * 16 + static_cast<unsigned>(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
    if (++digits == 2) {
      out.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

// Bytes drawn uniformly from 0 to alphabet - 1.
inline Bytes RandomBytes(std::mt19937& rng, size_t size, unsigned alphabet = 256) {
  Bytes out(size);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(rng() % alphabet);
  }
  return out;
}

inline Bytes RandomBytes(size_t size, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  return RandomBytes(rng, size, alphabet);
}

// Words drawn uniformly from `vocabulary` until `size` bytes are reached.
inline Bytes Words(std::span<const char* const> vocabulary, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const std::string_view word = vocabulary[rng() % vocabulary.size()];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

// The number in environment variable `name`, or `fallback` when it is unset
// or empty: for test settings such as seeds and round counts.
inline uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0'
             ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10))
             : fallback;
}

// Puts the library's work area back in its state at load time. Only for
// programs linked with the static library.
inline void ZeroLibraryWorkArea() {
  std::memset(&LibraryWorkArea(), 0, sizeof(EngineWorkArea));
}

}  // namespace kx9
