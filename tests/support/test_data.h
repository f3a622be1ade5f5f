// SPDX-License-Identifier: MIT
// Byte helpers and data generators shared by every test program, the native
// suites and the Windows host tests alike: plain standard C++, no test
// framework and no part of the library, so that a 32-bit Windows host built
// with MinGW includes it as it is. The generators are pure functions of their
// arguments (std::mt19937 is the same on every platform), so both builds make
// the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// {0x00, 0x04, 0x01, 0xFF} -> "00 04 01 FF", for messages.
inline std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += byte;
  }
  return out;
}

// The bytes first, first + 1, ..., last.
inline Bytes Range(unsigned first, unsigned last) {
  Bytes out;
  for (unsigned b = first; b <= last; ++b) {
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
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

// Words with spaces and line breaks: compresses like prose.
inline Bytes TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"window", "match",  "literal", "offset", "length", "stream",
                                       "block",  "symbol", "code",    "bits",   "table",  "chunk",
                                       "search", "the",    "of",      "and",    "a",      "header",
                                       "end",    "pair",   "index",   "input",  "output"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const std::string_view word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Pieces of 500 to 20,499 bytes, each noise, a run of one byte or text, so
// that literals, short matches and long matches all occur.
inline Bytes TextNoiseAndRuns(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const size_t piece = 500 + rng() % 20000;
    Bytes part;
    switch (rng() % 4) {
      case 0:
        part = RandomBytes(rng, piece);
        break;
      case 1:
        part.assign(piece / 4, static_cast<uint8_t>(rng()));
        break;
      default:
        part = TextLike(piece, static_cast<uint32_t>(rng()));
        break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

}  // namespace kx9
