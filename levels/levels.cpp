// SPDX-License-Identifier: MIT
// The levels' common part: the window and its history, the position tables
// and the stream around the parsers' tokens.
#include "levels/levels.h"

#include <algorithm>
#include <cstring>

#include "format/fields.h"
#include "levels/level_table.h"

namespace kx9::levels {

bool NeedsSearchTables(int maxLevel) {
  for (int level = kMinLevel; level <= maxLevel; ++level) {
    if (kLevelTable[level].finder != Finder::kSlots) {
      return true;
    }
  }
  return false;
}

void BeginLevel(LevelState& state, int level, uint32_t dictionarySize, SearchTables* tables) {
  state.params = &kLevelTable[level];
  state.tables = tables;
  state.dictionarySize = dictionarySize;
  state.distLowBits = format::LowOffsetBits(dictionarySize);
  // Stream data starts after the history space, at absolute position
  // kLevelHistory; table entries of 0 then lie before the data, and the
  // stream depends on its input alone.
  state.base = 0;
  state.validFrom = kLevelHistory;
  state.inserted = kLevelHistory;
  state.headerSent = false;
  state.writer = LevelBitWriter{{}, state.out, 0};
  switch (state.params->finder) {
    case Finder::kSlots:
      std::memset(state.head3, 0, sizeof state.head3);
      break;
    case Finder::kChain:
      std::memset(state.head3, 0, sizeof state.head3);
      std::memset(state.tables->last2, 0, sizeof state.tables->last2);
      break;
    case Finder::kTree:
      // The tree is built anew for every block.
      std::memset(state.tables->last2, 0, sizeof state.tables->last2);
      break;
  }
}

uint8_t* LevelBlockInput(LevelState& state) {
  return state.window + kLevelHistory;
}

void InsertPositions(LevelState& state, uint32_t end, uint32_t dataEnd) {
  const uint32_t last = std::min(end, dataEnd >= 2 ? dataEnd - 2 : 0);
  const uint32_t base = state.base;
  uint32_t index = state.inserted - base;
  if (index >= last) {
    return;
  }
  const uint8_t* const window = state.window;
  uint32_t* const head3 = state.head3;
  uint32_t* const chain = state.tables->chain;
  uint32_t* const last2 = state.tables->last2;
  for (; index < last; ++index) {
    const uint32_t position = base + index;
    const uint8_t* const p = window + index;
    const uint32_t hash = Hash3(p);
    chain[position & kChainMask] = head3[hash];
    head3[hash] = position;
    last2[Pair(p)] = position;
  }
  state.inserted = base + last;
}

size_t CodeLevelBlock(LevelState& state, uint32_t size, bool last) {
  LevelBitWriter& writer = state.writer;
  writer.out = state.out;
  writer.pos = 0;
  if (!state.headerSent) {
    writer.Put(format::HeaderField(state.distLowBits));
    state.headerSent = true;
  }
  const uint32_t begin = kLevelHistory;
  const uint32_t end = begin + size;
  // The last positions of the block before have their bytes now.
  if (state.params->finder == Finder::kChain) {
    InsertPositions(state, begin, end);
  }
  state.params->parse(state, begin, end);
  if (last) {
    writer.PutEnd();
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

}  // namespace kx9::levels
