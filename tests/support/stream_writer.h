// SPDX-License-Identifier: MIT
// The stream format as the tests know it, independently of the library and
// the decoder: the length groups and code lengths, the codes derived from
// those lengths alone, tokens, and a bit-by-bit stream writer.
//
// The canonical-code rule: ordered by length and then index, the first code
// is all zeros and each further code is the previous one plus 1, shifted
// left to its own length; the bits sent are the complement, first bit first.
// Both code sets follow from their lengths this way, so nothing here is
// copied from the engine's or the decoder's written-out tables; the tests
// check the derived codes against the format's table values.
//
// Plain standard C++, like test_data.h, so that the Windows host tests can
// include it too.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/test_data.h"

namespace kx9::oracle {

inline constexpr uint32_t kEndLength = 519;  // the length symbol that ends a stream

// Per length group 0 to 15: the code length and the extra bits.
inline constexpr std::array<uint8_t, 16> kGroupCodeBits = {3, 2, 3, 3, 4, 4, 4, 5,
                                                           5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<uint8_t, 16> kGroupExtraBits = {0, 0, 0, 0, 0, 0, 0, 0,
                                                            1, 2, 3, 4, 5, 6, 7, 8};

// The code length of each distance code 0 to 63.
inline std::array<uint8_t, 64> DistCodeBits() {
  std::array<uint8_t, 64> bits{};
  for (unsigned c = 0; c < 64; ++c) {
    bits[c] = c == 0 ? 2 : c <= 2 ? 4 : c <= 6 ? 5 : c <= 21 ? 6 : c <= 47 ? 7 : 8;
  }
  return bits;
}

// The codes of the canonical-code rule for `lengths`, each as the value that
// sends its first bit first (bit 0).
template <size_t N>
std::array<uint32_t, N> SendOrderCodes(const std::array<uint8_t, N>& lengths) {
  std::vector<unsigned> order(N);
  for (unsigned i = 0; i < N; ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
  std::array<uint32_t, N> values{};
  uint32_t code = 0;
  for (size_t k = 0; k < N; ++k) {
    const unsigned i = order[k];
    if (k != 0) {
      code = (code + 1) << (lengths[i] - lengths[order[k - 1]]);
    }
    uint32_t value = 0;
    for (unsigned bit = 0; bit < lengths[i]; ++bit) {
      value |= (((code >> (lengths[i] - 1 - bit)) & 1u) ^ 1u) << bit;
    }
    values[i] = value;
  }
  return values;
}

struct Codes {
  std::array<uint32_t, 16> group = SendOrderCodes(kGroupCodeBits);
  std::array<uint8_t, 64> distBits = DistCodeBits();
  std::array<uint32_t, 64> dist = SendOrderCodes(DistCodeBits());
  std::array<uint32_t, 17> base{};  // first length of each group; base[16] = 520
  Codes() {
    base[0] = 2;
    for (unsigned g = 0; g < 16; ++g) {
      base[g + 1] = base[g] + (1u << kGroupExtraBits[g]);
    }
  }
  unsigned GroupOf(uint32_t length) const {
    unsigned g = 0;
    while (base[g + 1] <= length) {
      ++g;
    }
    return g;
  }
};

inline const Codes& TheCodes() {
  static const Codes codes;
  return codes;
}

// The pair (bit count, value) of everything before a length's distance code:
// the flag bit, the group's code and the extra bits.
inline std::pair<unsigned, uint32_t> LengthSymbol(uint32_t length) {
  const Codes& codes = TheCodes();
  const unsigned g = codes.GroupOf(length);
  const unsigned c = kGroupCodeBits[g];
  const uint32_t k = length - codes.base[g];
  return {1 + c + kGroupExtraBits[g], (k << (c + 1)) | (codes.group[g] << 1) | 1u};
}

// distLowBits of a dictionary size: 4, 5 or 6.
inline unsigned LowBitsFor(uint32_t dictionarySize) {
  return dictionarySize == 1024 ? 4 : dictionarySize == 2048 ? 5 : 6;
}

// --- Tokens ---------------------------------------------------------------------

// A literal (length 1, value the byte) or a match (length 2 to 518, value the
// offset: the backward distance minus 1).
struct Token {
  uint32_t length;
  uint32_t value;
  bool operator==(const Token&) const = default;
};

inline Token Lit(uint32_t byte) {
  return {1, byte};
}
inline Token Match(uint32_t length, uint32_t offset) {
  return {length, offset};
}

using Tokens = std::vector<Token>;

// The data a token list stands for. Requires: every offset reaches back into
// the data.
inline Bytes ExpandTokens(const Tokens& tokens) {
  Bytes data;
  for (const Token& token : tokens) {
    if (token.length == 1) {
      data.push_back(static_cast<uint8_t>(token.value));
      continue;
    }
    for (uint32_t i = 0; i < token.length; ++i) {
      data.push_back(data[data.size() - token.value - 1]);
    }
  }
  return data;
}

// --- The writer -------------------------------------------------------------------

// Writes a stream bit by bit: the header, then tokens (or any bits, for
// malformed streams), then the end symbol.
class StreamWriter {
 public:
  explicit StreamWriter(unsigned distLowBits) : distLowBits_(distLowBits) {
    Put(8, 0);
    Put(8, distLowBits);
  }

  // Appends the `nbits` low bits of `value`, bit 0 first.
  void Put(unsigned nbits, uint32_t value) {
    for (unsigned i = 0; i < nbits; ++i) {
      if (bitCount_ % 8 == 0) {
        bytes_.push_back(0);
      }
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (bitCount_ % 8));
      ++bitCount_;
    }
  }

  void Add(const Token& token) {
    if (token.length == 1) {
      Put(1, 0);
      Put(8, token.value);
      return;
    }
    const auto [n, v] = LengthSymbol(token.length);
    Put(n, v);
    const unsigned low = token.length == 2 ? 2 : distLowBits_;
    const unsigned c = token.value >> low;
    Put(TheCodes().distBits[c], TheCodes().dist[c]);
    Put(low, token.value & ((1u << low) - 1));
  }

  void End() {
    const auto [n, v] = LengthSymbol(kEndLength);
    Put(n, v);
  }

  uint64_t bitCount() const { return bitCount_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  unsigned distLowBits_;
  Bytes bytes_;
  uint64_t bitCount_ = 0;
};

// The whole stream of `tokens`.
inline Bytes Encode(unsigned distLowBits, const Tokens& tokens) {
  StreamWriter writer(distLowBits);
  for (const Token& token : tokens) {
    writer.Add(token);
  }
  writer.End();
  return writer.bytes();
}

}  // namespace kx9::oracle
