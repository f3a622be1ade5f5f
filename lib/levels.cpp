// The levels' common part: the window and its history, the position tables
// and the stream around the parsers' tokens.
#include "lib/levels.h"

#include <algorithm>
#include <cstring>

namespace kx9::lib {
namespace {

constexpr uint32_t kChainMask = (1u << kChainBits) - 1;

// Candidates walked per position, by level.
constexpr uint32_t kChainLimits[kMaxLevel + 1] = {0, 1, 4, 4, 16, 32, 64, 128, 256, 0};

}  // namespace

void BeginLevel(LevelState& state, int level, uint32_t dictionarySize) {
  state.level = level;
  state.dictionarySize = dictionarySize;
  state.distLowBits = dictionarySize == 1024 ? 4 : dictionarySize == 2048 ? 5 : 6;
  state.chainLimit = kChainLimits[level];
  // Stream data starts after the history space, at absolute position
  // kLevelHistory; table entries of 0 then lie before the data, and the
  // stream depends on its input alone.
  state.base = 0;
  state.validFrom = kLevelHistory;
  state.inserted = kLevelHistory;
  state.headerSent = false;
  state.writer = LevelBitWriter{0, 0, state.out, 0};
  std::memset(state.head3, 0, sizeof state.head3);
  if (level != 1) {
    std::memset(state.last2, 0, sizeof state.last2);
  } else {
    // Level 1 keeps a second slot per hash in the chain table.
    std::memset(state.chain, 0, sizeof(uint32_t) << kHash3Bits);
    std::memset(state.pairSlots, 0, sizeof state.pairSlots);
  }
}

uint8_t* LevelBlockInput(LevelState& state) {
  return state.window + kLevelHistory;
}

void InsertPositions(LevelState& state, uint32_t end, uint32_t dataEnd) {
  const uint32_t last = std::min(end, dataEnd >= 2 ? dataEnd - 2 : 0);
  for (uint32_t index = state.inserted - state.base; index < last; ++index) {
    const uint32_t position = state.base + index;
    const uint8_t* const p = state.window + index;
    const uint32_t hash = Hash3(p);
    state.chain[position & kChainMask] = state.head3[hash];
    state.head3[hash] = position;
    state.last2[Pair(p)] = position;
    state.inserted = position + 1;
  }
}

size_t CodeLevelBlock(LevelState& state, uint32_t size, bool last) {
  LevelBitWriter& writer = state.writer;
  writer.out = state.out;
  writer.pos = 0;
  if (!state.headerSent) {
    writer.Put(16, uint32_t{state.distLowBits} << 8);  // bytes 0 and 1
    state.headerSent = true;
  }
  const uint32_t begin = kLevelHistory;
  const uint32_t end = begin + size;
  // The last positions of the block before have their bytes now (level 1
  // keeps its own tables).
  if (state.level != 1) {
    InsertPositions(state, begin, end);
  }
  if (state.level <= 3) {
    ParseFast(state, begin, end);
  } else {
    ParseShortest(state, begin, end);
  }
  if (last) {
    writer.Put(16, 0xFF01);                   // the end symbol
    writer.count = (writer.count + 7) & ~7u;  // zero bits to the byte's end
  }
  writer.FlushBytes();
  if (!last) {
    // The block's last kLevelHistory bytes become the history.
    std::memmove(state.window, state.window + size, kLevelHistory);
    state.base += size;
    state.validFrom = state.validFrom > size ? state.validFrom - size : 0;
  }
  return writer.pos;
}

}  // namespace kx9::lib
