// SPDX-License-Identifier: MIT
// Level 1's parse written plainly, over the whole input at once: what the
// library's level 1 must give, token for token, however its loop is made
// fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kx9::reference {

struct LevelOneToken {
  uint32_t length;    // 1: a literal
  uint32_t distance;  // for a match: bytes back; for a literal: the byte
};

// The tokens of `data` coded in blocks that end at `blockEnds` (ascending,
// the last one data.size()), with a dictionary of `dictionarySize` bytes.
std::vector<LevelOneToken> LevelOneTokens(std::span<const uint8_t> data, uint32_t dictionarySize,
                                          const std::vector<size_t>& blockEnds);

}  // namespace kx9::reference
