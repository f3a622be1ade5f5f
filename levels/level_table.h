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

// How a level finds its candidates.
enum class Finder {
  kSlots,  // two slots per hash, kept by the parser
  kChain,  // hash chains, filled before each block (head3, chain, last2)
  kTree,   // the match tree and last2, kept by the parser
};

struct LevelParams {
  ParseFn parse;
  Finder finder;
  // Candidates walked (chain) or compared (tree) per position; 0: every one
  // in the dictionary.
  uint32_t chainLimit;
  // The lazy parse weighs a literal and the next position's match against
  // the match here.
  bool lazy;
  // A match this long is taken without parsing from the positions inside it
  // (0: never; the lazy parse weighs every match shorter than this).
  uint32_t niceLength;
};

inline constexpr std::array<LevelParams, kMaxLevel + 1> kLevelTable = {{
    {nullptr, Finder::kSlots, 0, false, 0},  // 0: the exact engine, not a parser level
    {ParseGreedy, Finder::kSlots, 2, false, 0},
    {ParseLazy, Finder::kChain, 4, false, 0},
    {ParseLazy, Finder::kChain, 4, true, 32},
    {ParseLazy, Finder::kChain, 16, true, 64},
    {ParseLazy, Finder::kChain, 128, true, 258},
    {ParseShortest, Finder::kChain, 16, false, 32},
    {ParseShortest, Finder::kTree, 16, false, 24},
    {ParseShortest, Finder::kTree, 32, false, 128},
    {ParseShortest, Finder::kTree, 0, false, 0},  // 9: the smallest coding per block
}};

}  // namespace kx9::levels
