// SPDX-License-Identifier: MIT
#include "tests/support/test_data.h"

#include <algorithm>
#include <iterator>

namespace kx9 {

// Fills byte vectors from draws on a Random, so the number and order of draws are part of each
// generator's result: moving or adding one changes the bytes that follow it. The overloads with a
// seed start a Random and forward to the ones that take a generator. Most loops append whole words
// or pieces until size is reached and then cut the excess, whose draws stay spent. Mixed and
// Periodic build on RandomBytes, and Mixed also on TextLike, so changing those changes their
// output too. NoRepeatedPairs draws nothing.
Bytes RandomBytes(Random& rng, size_t size, unsigned alphabet) {
  Bytes out(size);
  for (uint8_t& b : out) {
    // The branches take different bits of a draw: for one starting 0x12345678, Byte gives 0x12 but
    // Below(256) would give 0x78. An alphabet of 0 would divide by zero.
    b = alphabet >= 256 ? rng.Byte() : static_cast<uint8_t>(rng.Below(alphabet));
  }
  return out;
}

Bytes RandomBytes(size_t size, uint64_t seed, unsigned alphabet) {
  Random rng(seed);
  return RandomBytes(rng, size, alphabet);
}

Bytes Words(Random& rng, std::span<const char* const> vocabulary, size_t size) {
  Bytes out;
  out.reserve(size + 32);
  // The vocabulary needs at least one word, as Below(0) divides by zero, and at least one that is
  // not empty, or the loop never ends.
  while (out.size() < size) {
    const std::string_view word = vocabulary[rng.Below(static_cast<uint32_t>(vocabulary.size()))];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

Bytes Words(std::span<const char* const> vocabulary, size_t size, uint64_t seed) {
  Random rng(seed);
  return Words(rng, vocabulary, size);
}

Bytes TextLike(Random& rng, size_t size) {
  static const char* const kWords[] = {"window", "match",  "literal", "offset", "length", "stream",
                                       "block",  "symbol", "code",    "bits",   "table",  "chunk",
                                       "search", "the",    "of",      "and",    "a",      "header",
                                       "end",    "pair",   "index",   "input",  "output"};
  Bytes out;
  // The longest word has 7 letters and one separator follows it, so the excess before the cut is
  // at most 7 bytes.
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::string_view word = kWords[rng.Below(std::size(kWords))];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(rng.Below(11) == 0 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

Bytes TextLike(size_t size, uint64_t seed) {
  Random rng(seed);
  return TextLike(rng, size);
}

Bytes Prose(Random& rng, size_t size) {
  // Roughly the most frequent first.
  static constexpr std::string_view kWords[] = {
      "the",    "of",       "and",     "a",      "to",     "in",       "is",     "it",
      "that",   "window",   "match",   "by",     "each",   "bytes",    "stream", "offset",
      "length", "chunk",    "literal", "every",  "from",   "which",    "when",   "code",
      "table",  "block",    "than",    "longer", "found",  "history",  "search", "symbol",
      "output", "input",    "index",   "pair",   "end",    "position", "buffer", "host",
      "call",   "module",   "library", "engine", "prefix", "sorted",   "bucket", "candidate",
      "record", "verbatim", "callback"};
  constexpr uint32_t kCount = std::size(kWords);
  constexpr size_t kLineWidth = 72;
  Bytes out;
  out.reserve(size + 128);
  size_t column = 0;
  // Punctuation is already part of the word, so it counts towards the width. At column 66 a
  // five-letter word ends at 72 and stays; a six-letter one would reach 73 and wraps.
  const auto put = [&](std::string_view word) {
    if (column != 0 && column + 1 + word.size() > kLineWidth) {
      out.push_back('\n');
      column = 0;
    } else if (column != 0) {
      out.push_back(' ');
      ++column;
    }
    out.insert(out.end(), word.begin(), word.end());
    column += word.size();
  };
  while (out.size() < size) {
    const uint32_t length = rng.Between(4, 15);
    // The + 1 keeps the outer bound above zero. The last of the 51 words needs both draws to be
    // 50, a chance of 1 in 2601, while the first can follow any inner draw.
    for (uint32_t w = 0; w < length; ++w) {
      // A draw below a draw: the first words come far more often.
      std::string word(kWords[rng.Below(rng.Below(kCount) + 1)]);
      if (w == 0) {
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
      }
      if (w + 1 == length) {
        word += rng.Below(12) == 0 ? "?" : ".";
      } else if (rng.Below(10) == 0) {
        word += ",";
      }
      put(word);
    }
    // One newline ends the line and the other leaves a blank one; column 0 then stops put from
    // adding a space or a further break.
    if (rng.Below(6) == 0) {
      out.insert(out.end(), {'\n', '\n'});
      column = 0;
    }
  }
  out.resize(size);
  return out;
}

Bytes Runs(Random& rng, size_t size, uint32_t shortest, uint32_t longest, unsigned alphabet) {
  Bytes out;
  out.reserve(size + longest);
  while (out.size() < size) {
    // Neighbouring runs may draw the same value and join, so a run in the output can be longer
    // than longest.
    const uint32_t length = rng.Between(shortest, longest);
    const auto value = alphabet >= 256 ? rng.Byte() : static_cast<uint8_t>(rng.Below(alphabet));
    out.insert(out.end(), length, value);
  }
  out.resize(size);
  return out;
}

Bytes Periodic(Random& rng, size_t size, size_t period, unsigned alphabet) {
  // The whole unit is drawn even when size is smaller than period, so the generator always moves
  // on by period draws.
  const Bytes unit = RandomBytes(rng, period, alphabet);
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = unit[i % period];
  }
  return out;
}

Bytes Periodic(size_t size, uint64_t seed, size_t period, unsigned alphabet) {
  Random rng(seed);
  return Periodic(rng, size, period, alphabet);
}

Bytes Mixed(Random& rng, size_t size, size_t maxPiece) {
  Bytes out;
  out.reserve(size + maxPiece);
  while (out.size() < size) {
    // Length comes first, then kind, then contents. maxPiece must be at least 1 and fit in 32
    // bits.
    const size_t piece = 1 + rng.Below(static_cast<uint32_t>(maxPiece));
    switch (rng.Below(5)) {
      case 0: {
        const Bytes part = RandomBytes(rng, piece);
        out.insert(out.end(), part.begin(), part.end());
        break;
      }
      case 1:
        for (size_t i = 0; i < piece; ++i) {
          out.push_back(static_cast<uint8_t>('a' + rng.Below(3)));
        }
        break;
      case 2:
        out.insert(out.end(), piece, rng.Byte());
        break;
      case 3: {
        const Bytes part = TextLike(rng, piece);
        out.insert(out.end(), part.begin(), part.end());
        break;
      }
      default: {
        // With nothing to copy from yet, the loop goes round again with a new length and kind.
        if (out.empty()) {
          break;
        }
        const size_t distance =
            1 + rng.Below(static_cast<uint32_t>(std::min<size_t>(out.size(), 5000)));
        for (size_t i = 0; i < piece; ++i) {
          // out.size() grows with each byte, so the distance stays fixed and the copy can read its
          // own output: after x y, distance 2 and piece 5 append x y x y x.
          out.push_back(out[out.size() - distance]);
        }
        break;
      }
    }
  }
  out.resize(size);
  return out;
}

Bytes Mixed(size_t size, uint64_t seed, size_t maxPiece) {
  Random rng(seed);
  return Mixed(rng, size, maxPiece);
}

Bytes NoRepeatedPairs(size_t size, unsigned first) {
  const unsigned symbols = 256 - first;
  Bytes out;
  out.reserve(std::min<size_t>(size, size_t{symbols} * symbols));
  // The Lyndon words of length 1 and 2 in lexicographic order, concatenated.
  for (unsigned a = 0; a < symbols && out.size() < size; ++a) {
    out.push_back(static_cast<uint8_t>(first + a));
    for (unsigned b = a + 1; b < symbols; ++b) {
      out.push_back(static_cast<uint8_t>(first + a));
      out.push_back(static_cast<uint8_t>(first + b));
    }
  }
  // A plain resize(size) would pad a short sequence with zeros and so repeat the pair 0 0.
  out.resize(std::min(out.size(), size));
  return out;
}

}  // namespace kx9
