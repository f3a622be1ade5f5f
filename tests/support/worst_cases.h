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

// Random letters a and b.
std::vector<uint8_t> MakeTwoLetters(size_t size);

// 4096 random letters a and b, repeated: every position also matches
// exactly one dictionary back.
std::vector<uint8_t> MakeTwoLettersPeriodic(size_t size);

// The binary de Bruijn sequence of order 12 (every 12-letter word over a
// and b once in 4096 letters, the lexicographically least one), repeated.
std::vector<uint8_t> MakeDeBruijn12(size_t size);

// The Thue-Morse sequence and the Fibonacci word are corpus.h's.

// 518 letters a, then one b, repeated.
std::vector<uint8_t> MakeRunsOf518(size_t size);

// All of the above, each `size` bytes.
std::vector<CorpusFile> BuildWorstCases(size_t size);

}  // namespace kx9::corpus
