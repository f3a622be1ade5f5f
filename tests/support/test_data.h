// SPDX-License-Identifier: MIT
// Byte helpers and data generators shared by every test program, the native
// suites and the Windows host tests alike: plain standard C++, no test
// framework and no part of the library, so that a Windows host built with
// MinGW includes it as it is.
//
// Every generator draws from kx9::Random (random.h) with integer arithmetic
// alone: it is a pure function of its arguments and the generator's state, so
// the same seed gives the same bytes on every build. A generator that takes a
// Random& goes on from where the caller's sequence stands, so a test draws
// one input after another from one seed; the overloads that take a seed start
// a sequence of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/random.h"

namespace kx9 {

using Bytes = std::vector<uint8_t>;

// The number in environment variable `name`, or `fallback` when it is unset
// or empty: for test settings such as seeds and round counts.
inline uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0'
             ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10))
             : fallback;
}

// --- Bytes --------------------------------------------------------------------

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

// --- Generated data -------------------------------------------------------------

// Bytes drawn uniformly from 0 to alphabet - 1 (1 to 256).
Bytes RandomBytes(Random& rng, size_t size, unsigned alphabet = 256);
Bytes RandomBytes(size_t size, uint64_t seed, unsigned alphabet = 256);

// Words drawn uniformly from `vocabulary`, one straight after another, until
// `size` bytes are reached (the last one cut).
Bytes Words(Random& rng, std::span<const char* const> vocabulary, size_t size);
Bytes Words(std::span<const char* const> vocabulary, size_t size, uint64_t seed);

// Words of a small vocabulary with spaces and now and then a line break:
// many short and medium matches, near and far.
Bytes TextLike(Random& rng, size_t size);
Bytes TextLike(size_t size, uint64_t seed);

// Prose: sentences of 4 to 15 words that start with a capital and end with a
// full stop (now and then a question mark), commas, lines wrapped at 72
// columns and paragraphs. The words come from a vocabulary of about fifty,
// the first ones far more often than the last, as in real text.
Bytes Prose(Random& rng, size_t size);

// Runs of one byte value, each `shortest` to `longest` bytes long (1 <=
// shortest <= longest) and of a value drawn from 0 to alphabet - 1.
Bytes Runs(Random& rng, size_t size, uint32_t shortest, uint32_t longest, unsigned alphabet = 256);

// A random unit of `period` bytes (period >= 1, drawn from 0 to alphabet - 1)
// repeated: every repeat lies exactly `period` bytes back.
Bytes Periodic(Random& rng, size_t size, size_t period, unsigned alphabet = 256);
Bytes Periodic(size_t size, uint64_t seed, size_t period, unsigned alphabet = 256);

// Pieces of 1 to maxPiece bytes, each of one kind: random bytes, three
// letters, a run of one byte, text-like words, or a copy of the bytes from 1
// to 5000 back, made byte by byte so that a near copy repeats itself.
Bytes Mixed(Random& rng, size_t size, size_t maxPiece = 3000);
Bytes Mixed(size_t size, uint64_t seed, size_t maxPiece = 3000);

// A sequence over the byte values `first` to 255 in which no pair of
// consecutive bytes occurs twice (a de Bruijn sequence of order 2): nothing
// in it agrees with anything else in two bytes. At most (256 - first)^2
// bytes; shorter when more are asked for.
Bytes NoRepeatedPairs(size_t size, unsigned first = 8);

// Pieces of 500 to 20,499 bytes, each noise, a run of one byte or text, so
// that literals, short matches and long matches all occur.
inline Bytes TextNoiseAndRuns(size_t size, uint64_t seed) {
  Random rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const size_t piece = rng.Between(500, 20499);
    Bytes part;
    switch (rng.Below(4)) {
      case 0:
        part = RandomBytes(rng, piece);
        break;
      case 1:
        part.assign(piece / 4, rng.Byte());
        break;
      default:
        part = TextLike(rng, piece);
        break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

}  // namespace kx9
