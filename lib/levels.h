// The library's compression levels other than the default: parsers that
// write any valid stream, not the module's exact one.
//
//  - Levels 1 to 3, fast: a greedy parse over two slots per hash (1) or a
//    chain of 4 (2), and a lazy parse over a chain of 4 (3).
//  - Levels 4 to 9, shortest path: every block's tokens are a shortest path
//    over the exact bit costs of the format's fixed codes. For every position
//    the parser considers every match length, each at the nearest offset
//    (the cheapest, as the codes grow with the offset) that carries it.
//    Level 9 walks every candidate of the dictionary, so its parse is the
//    smallest the format can hold for the block; levels 4 to 8 walk at most
//    16, 32, 64, 128 and 256 candidates per position.
//
// Input is taken in blocks of kLevelBlockSize bytes; matches reach back into
// the last kLevelHistory bytes of earlier blocks, but a token never crosses
// the end of a block. Memory is the fixed LevelState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/level_codes.h"

namespace kx9::lib {

inline constexpr uint32_t kLevelBlockSize = 32768;
inline constexpr uint32_t kLevelHistory = 4096;
// The window holds the history and one block, and room for an 8-byte load
// just past the end of the data.
inline constexpr uint32_t kLevelWindowSize = kLevelHistory + kLevelBlockSize + 8;
inline constexpr uint32_t kHash3Bits = 15;
inline constexpr uint32_t kChainBits = 16;  // more than history and block
inline constexpr uint32_t kPairHashBits = 12;
static_assert((1u << kChainBits) >= kLevelHistory + kLevelBlockSize);
// The most stream one block can add: 9 bits per byte, the header, the end
// symbol and a whole 32-bit word of carry.
inline constexpr size_t kLevelOutCapacity = kLevelBlockSize * 9 / 8 + 16;

inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 9;

// Positions in the tables are absolute stream positions modulo 2^32 (a
// window index plus `base`). Every candidate is checked against the window
// and its bytes compared, so an old entry never yields a wrong match.
struct LevelState {
  int level;
  uint32_t dictionarySize;
  unsigned distLowBits;
  uint32_t chainLimit;  // candidates walked per position; 0: all

  uint32_t base;       // absolute position of window[0]
  uint32_t validFrom;  // first window index that holds stream data
  uint32_t inserted;   // absolute: every position before it is in the tables
  bool headerSent;
  LevelBitWriter writer;

  uint32_t head3[1u << kHash3Bits];         // newest position per hash of 3 bytes
  uint32_t chain[1u << kChainBits];         // older position with the same hash
  uint32_t last2[1u << 16];                 // newest position of each byte pair
  uint32_t pairSlots[1u << kPairHashBits];  // level 1's newest position per pair hash

  // The shortest-path parse, per block position: the bits to get there, and
  // the token that gets there, as its length (1: a literal) in the low 16
  // bits and its offset in the high 16. Costs stay far below 2^31, so they
  // compare as signed numbers, which every SIMD level has.
  int32_t cost[kLevelBlockSize + 1];
  uint32_t step[kLevelBlockSize + 1];

  uint8_t window[kLevelWindowSize];
  uint8_t out[kLevelOutCapacity];
};

// Whether `level` is one of these parsers'.
constexpr bool IsParserLevel(int level) {
  return level >= kMinLevel && level <= kMaxLevel;
}

// Starts a stream. Requires IsParserLevel(level) and a dictionary of 1024,
// 2048 or 4096 bytes.
void BeginLevel(LevelState& state, int level, uint32_t dictionarySize);

// Where the next block's bytes go: kLevelBlockSize bytes of room.
uint8_t* LevelBlockInput(LevelState& state);

// Codes the `size` bytes at LevelBlockInput (the last block of the stream
// when `last`, which may be empty) and returns the stream bytes it put at
// state.out. Requires: size == kLevelBlockSize unless `last`.
size_t CodeLevelBlock(LevelState& state, uint32_t size, bool last);

// --- Inside the parsers ---------------------------------------------------------

// Puts the positions before window index `end` into the tables, as far as
// each has its three bytes before `dataEnd`.
void InsertPositions(LevelState& state, uint32_t end, uint32_t dataEnd);

// The fast parse and the shortest-path parse of the block's bytes at window
// indexes [begin, end), written to state.writer.
void ParseFast(LevelState& state, uint32_t begin, uint32_t end);
void ParseShortest(LevelState& state, uint32_t begin, uint32_t end);

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the byte order does not matter to a hash
}

// Bytes equal at window indexes `a` and `b`, up to `limit`, eight at a time.
// Reads up to 7 bytes past the limit, which the window's padding allows.
inline uint32_t MatchLength(const uint8_t* window, uint32_t a, uint32_t b, uint32_t limit) {
  uint32_t length = 0;
  while (length < limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, window + a + length, 8);
    std::memcpy(&y, window + b + length, 8);
    if (x != y) {
      length += static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
      return length < limit ? length : limit;
    }
    length += 8;
  }
  return limit;
}

// Hashes of the three bytes and of the two bytes at `p` (which may read a
// fourth byte: the window is padded).
inline uint32_t Hash3(const uint8_t* p) {
  return ((Load32(p) & 0xFFFFFFu) * 2654435761u) >> (32 - kHash3Bits);
}
inline uint32_t HashPair(const uint8_t* p) {
  return ((Load32(p) & 0xFFFFu) * 2654435761u) >> (32 - kPairHashBits);
}

inline uint32_t Pair(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

}  // namespace kx9::lib
