// SPDX-License-Identifier: MIT
// The one table from level to parser and its limits. A new level, or a new
// trade of speed for size, is a new row here.
#pragma once

#include <array>
#include <cstdint>

#include "levels/levels.h"

namespace kx9::levels {

// Parses the block's bytes at window indexes [begin, end) into state.writer.
using ParseFn = void (*)(LevelState& state, uint32_t begin, uint32_t end);

void ParseGreedy(LevelState& state, uint32_t begin, uint32_t end);
void ParseLazy(LevelState& state, uint32_t begin, uint32_t end);
void ParseShortest(LevelState& state, uint32_t begin, uint32_t end);

struct LevelParams {
  ParseFn parse;
  // Candidates walked per position; 0: every candidate in the dictionary.
  uint32_t chainLimit;
  // The lazy parse weighs a literal and the next position's match against
  // the match here.
  bool lazy;
  // The parser keeps the chain tables (head3, chain, last2) itself, as the
  // greedy level's two slots per hash do; otherwise they are filled before
  // each block.
  bool ownTables;
};

inline constexpr std::array<LevelParams, kMaxLevel + 1> kLevelTable = {{
    {nullptr, 0, false, false},          // 0: the exact engine, not a parser level
    {ParseGreedy, 2, false, true},       // 1: two slots per hash, not a chain
    {ParseLazy, 4, false, false},        // 2: greedy over the chain
    {ParseLazy, 4, true, false},         // 3
    {ParseShortest, 16, false, false},   // 4
    {ParseShortest, 32, false, false},   // 5
    {ParseShortest, 64, false, false},   // 6
    {ParseShortest, 128, false, false},  // 7
    {ParseShortest, 256, false, false},  // 8
    {ParseShortest, 0, false, false},    // 9: the smallest coding per block
}};

}  // namespace kx9::levels
