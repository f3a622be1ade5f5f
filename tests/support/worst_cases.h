// SPDX-License-Identifier: MIT
// Inputs that make a shortest-path parse work hardest: two letters, so that
// almost every earlier position shares each position's first bytes and
// almost every candidate nearer than the last is shorter. Each is a pure
// function of its size, the same bytes on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/corpus.h"

namespace kx9::corpus {

// Random letters a and b, one bit of a 64-bit draw per letter: other bytes
// than corpus.h's MakeTwoLetters, which draws once per letter.
std::vector<uint8_t> MakeTwoLettersFromBits(size_t size);

// 4096 such letters (from another seed), repeated: every position also
// matches exactly one dictionary back.
std::vector<uint8_t> MakeTwoLettersFromBitsPeriodic(size_t size);

// A binary de Bruijn sequence of order 12 (every 12-letter word over a and
// b once in 4096 letters), repeated: the one that starts with twelve a's and
// then takes b wherever the new word is unseen. Not corpus.h's MakeDeBruijn,
// the lexicographically least one; this one is its complement, rotated.
std::vector<uint8_t> MakeDeBruijn12(size_t size);

// The Thue-Morse sequence, the Fibonacci word and 518 letters a then one b
// (MakeRunsThenOther) are corpus.h's.

// All of the above, each `size` bytes.
std::vector<CorpusFile> BuildWorstCases(size_t size);

}  // namespace kx9::corpus
