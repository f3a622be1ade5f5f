// SPDX-License-Identifier: MIT
// The compression levels other than the default: parsers that write any
// valid stream, not the module's exact one.
//
//  - Level 1: a greedy parse over two slots per hash (greedy_parse.cpp).
//  - Levels 2 to 5: a greedy parse over the first 4 candidates of the hash
//    chain (2), and lazy parses over 4, 16 and 128 (3 to 5) that weigh a
//    literal and the next position's match by their exact bits
//    (lazy_parse.cpp).
//  - Levels 6 to 9, shortest path: every block's tokens are a shortest path
//    over the exact bit costs of the format's fixed codes
//    (shortest_path.cpp), from each position every length that its
//    candidates carry, each at the nearest offset (the cheapest, as the
//    codes grow with the offset). Level 6 takes its candidates from the
//    first 16 of the hash chain, levels 7 and 8 from a match tree walked to
//    16 and 32 positions, and level 9 from the whole tree, so its parse is
//    the smallest the format can hold for the block.
//
// On the benchmark corpus every level gives a smaller total than the one
// before and takes longer, by at most about 2.5x; the default stream (level 0)
// falls between levels 3 and 4 in speed and between 4 and 5 in size.
//
// Which parser runs, and with what limits, comes from one table
// (level_table.h). Input is taken in blocks of kLevelBlockSize bytes;
// matches reach back into the last kLevelHistory bytes of earlier blocks, but
// a token never crosses the end of a block. Memory is the fixed LevelState,
// and for levels 2 to 9 the SearchTables beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bytes.h"
#include "format/limits.h"
#include "levels/level_writer.h"
#include "levels/match_tree.h"

namespace kx9::levels {

struct LevelParams;

inline constexpr uint32_t kLevelBlockSize = 32768;
inline constexpr uint32_t kLevelHistory = format::kMaxDictionary;
// The window holds the history and one block, and room for an 8-byte load
// just past the end of the data.
inline constexpr uint32_t kLevelWindowSize = kLevelHistory + kLevelBlockSize + 8;
inline constexpr uint32_t kHash3Bits = 15;
inline constexpr uint32_t kChainBits = 16;  // more than history and block
inline constexpr uint32_t kChainMask = (1u << kChainBits) - 1;
static_assert((1u << kChainBits) >= kLevelHistory + kLevelBlockSize);
static_assert(kLevelWindowSize <= kNoNode);
// The most stream one block can add: 9 bits per byte, the header, the end
// symbol and a whole 32-bit word of carry.
inline constexpr size_t kLevelOutCapacity = kLevelBlockSize * 9 / 8 + 16;

inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 9;

// The tables of the levels that walk hash chains or a match tree (2 to 9).
// Level 1 needs none of them, so a context made for it has none (see
// NeedsSearchTables).
struct SearchTables {
  uint32_t chain[1u << kChainBits];  // older position with the same hash
  uint32_t last2[1u << 16];          // newest position of each byte pair

  // The shortest-path levels' match tree (match_tree.h).
  uint16_t treeRoots[kTreeRoots];
  uint16_t treeLess[kLevelWindowSize];
  uint16_t treeMore[kLevelWindowSize];
  // Per window index that ends a run of 3 bytes or more: its length, and the
  // end of the newest earlier run of the same byte that is longer.
  uint16_t runLength[kLevelWindowSize];
  uint16_t runLink[kLevelWindowSize];

  // The shortest-path parse, per block position: the bits to get there, and
  // the token that gets there, as its length (1: a literal) in the low 16
  // bits and its offset in the high 16. Costs stay far below 2^31, so they
  // compare as signed numbers, which every SIMD level has.
  int32_t cost[kLevelBlockSize + 1];
  uint32_t step[kLevelBlockSize + 1];
};

// Positions in the tables are absolute stream positions modulo 2^32 (a
// window index plus `base`). Every candidate is checked against the window
// and its bytes compared, so an old entry never yields a wrong match.
struct LevelState {
  const LevelParams* params;  // the level's row of the level table
  uint32_t dictionarySize;
  uint32_t distLowBits;

  uint32_t base;       // absolute position of window[0]
  uint32_t validFrom;  // first window index that holds stream data
  uint32_t inserted;   // absolute: every position before it is in the tables
  bool headerSent;
  LevelBitWriter writer;
  SearchTables* tables;  // the level's search tables, or null at level 1

  // Newest position per hash of 3 bytes; level 1 keeps buckets of two 16-bit
  // positions here instead.
  uint32_t head3[1u << kHash3Bits];

  uint8_t window[kLevelWindowSize];
  uint8_t out[kLevelOutCapacity];
};

// Whether `level` is one of these parsers'.
constexpr bool IsParserLevel(int level) {
  return level >= kMinLevel && level <= kMaxLevel;
}

// Whether a context that serves the levels up to `maxLevel` needs
// SearchTables. Requires IsParserLevel(maxLevel).
bool NeedsSearchTables(int maxLevel);

// Starts a stream. Requires IsParserLevel(level), a dictionary of 1024, 2048
// or 4096 bytes, and `tables` when NeedsSearchTables(level) (it may be null
// otherwise).
void BeginLevel(LevelState& state, int level, uint32_t dictionarySize, SearchTables* tables);

// Where the next block's bytes go: kLevelBlockSize bytes of room.
uint8_t* LevelBlockInput(LevelState& state);

// Codes the `size` bytes at LevelBlockInput (the last block of the stream
// when `last`, which may be empty) and returns the stream bytes it put at
// state.out: every whole byte, fewer than 8 bits staying in the writer. A
// block other than the last may be short too (a flush); its tokens end at
// its end like those of every block. Requires: size <= kLevelBlockSize.
size_t CodeLevelBlock(LevelState& state, uint32_t size, bool last);

// --- Inside the parsers ---------------------------------------------------------

// Puts the positions before window index `end` into the chain tables, as far
// as each has its three bytes before `dataEnd`.
void InsertPositions(LevelState& state, uint32_t end, uint32_t dataEnd);

// Bytes equal at window indexes `a` and `b`, up to `limit`, eight at a time.
// Reads up to 7 bytes past the limit, which the window's padding allows.
inline uint32_t MatchLength(const uint8_t* window, uint32_t a, uint32_t b, uint32_t limit) {
  return format::AgreementPadded(window + a, window + b, limit);
}

// The hash of the three bytes at `p` (which reads a fourth byte: the window
// is padded). The byte order does not matter to a hash.
inline uint32_t Hash3(const uint8_t* p) {
  return ((format::Load32(p) & 0xFFFFFFu) * 2654435761u) >> (32 - kHash3Bits);
}

inline uint32_t Pair(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

// The farthest a match at window index `c` may reach back: the dictionary,
// or the data before c when there is less.
inline uint32_t Reach(const LevelState& s, uint32_t c) {
  return c - s.validFrom < s.dictionarySize ? c - s.validFrom : s.dictionarySize;
}

// Whether a 2-byte match from `distance` bytes back is one the format carries
// and the window holds.
inline bool PairMatches(const LevelState& s, uint32_t c, uint32_t distance) {
  const uint8_t* const w = s.window;
  return distance - 1 < Reach(s, c) && distance <= format::kShortMatchReach &&
         w[c - distance] == w[c] && w[c - distance + 1] == w[c + 1];
}

}  // namespace kx9::levels
