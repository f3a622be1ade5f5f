// SPDX-License-Identifier: MIT
#include "engine/segment.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/fast_forward.h"
#include "engine/match_finder.h"
#include "format/bytes.h"

namespace kx9 {

RunProgress SetUpBeforeChunk(EngineWorkArea& workArea, uint64_t chunk, uint32_t entry,
                             ChunkHistory history) {
  const uint32_t dictionarySize = workArea.dictionarySize;
  uint8_t* const w = workArea.window;
  // Offset x below the chunk's input holds input byte chunk * 4096 - (dict +
  // 516) + x: the end of chunk - 1 and, with the 4096-byte dictionary, the
  // last 516 bytes of chunk - 2 (nothing before the input: 0, as a fresh
  // window has it). After them, up to the window's end, the run still has
  // chunk - 1's bytes where the chunk's input goes; past those, zeros.
  std::memset(w, 0, kWindowSize);
  const uint32_t below = dictionarySize + kHoldBack;
  const uint32_t fromPrevious = std::min(below, kChunkSize);
  std::memcpy(w + below - fromPrevious, history.previous + kChunkSize - fromPrevious, fromPrevious);
  if (below > kChunkSize && history.earlier != nullptr) {
    const uint32_t fromEarlier = below - kChunkSize;
    std::memcpy(w, history.earlier + kChunkSize - fromEarlier, fromEarlier);
  }
  std::memcpy(w + below, history.previous, kChunkSize);

  // The index as the run left it: every offset of the history entered in
  // order, from the first that held input (chunk 1 of the 4096-byte
  // dictionary: offset 516).
  const bool second = chunk == 1 && dictionarySize == kDictionary4K;
  ResetMatchIndex(workArea);
  const uint32_t first = second ? kHoldBack : 0;
  IndexPositions(workArea, first, first, dictionarySize);
  // No periodic stretch known yet: the run finds its own (the tokens are the
  // same, only how soon they are known differs), and the index matches the
  // window.
  ForgetStretch(workArea);
  workArea.indexStale = 0;

  std::memset(workArea.outBlock, 0, sizeof workArea.outBlock);
  workArea.outBytes = 0;
  workArea.outBits = 0;
  return {dictionarySize + entry, second ? ChunkKind::kSecondOfLargeDictionary : ChunkKind::kLater,
          0};
}

bool TokensCanMeetIn(uint64_t chunk, uint32_t dictionarySize) {
  return !(chunk == 1 && dictionarySize == kDictionary4K);
}

void AppendBits(BitSplice& splice, const uint8_t* src, uint64_t fromBit, uint64_t toBit) {
  uint64_t bit = fromBit;
  // Whole source words while at least 64 bits and one byte more are left.
  while (toBit - bit >= 72) {
    const uint8_t* const at = src + (bit >> 3);
    const uint32_t shift = static_cast<uint32_t>(bit & 7);
    uint64_t word = format::LoadLittleEndian64(at) >> shift;
    if (shift != 0) {
      word |= uint64_t{at[8]} << (64 - shift);
    }
    // 64 new bits after pendingBits old ones: 8 whole bytes out.
    const uint64_t out = splice.pending | (word << splice.pendingBits);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(splice.dst + splice.pos, &out, sizeof out);
    } else {
      for (uint32_t i = 0; i < 8; ++i) {
        splice.dst[splice.pos + i] = static_cast<uint8_t>(out >> (8 * i));
      }
    }
    splice.pos += 8;
    splice.pending = splice.pendingBits == 0 ? 0 : word >> (64 - splice.pendingBits);
    bit += 64;
  }
  while (bit < toBit) {
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(8, toBit - bit));
    const uint8_t* const at = src + (bit >> 3);
    const uint32_t shift = static_cast<uint32_t>(bit & 7);
    uint32_t value = at[0] >> shift;
    if (shift + take > 8) {
      value |= uint32_t{at[1]} << (8 - shift);
    }
    value &= (1u << take) - 1;
    splice.pending |= uint64_t{value} << splice.pendingBits;
    splice.pendingBits += take;
    if (splice.pendingBits >= 8) {
      splice.dst[splice.pos++] = static_cast<uint8_t>(splice.pending);
      splice.pending >>= 8;
      splice.pendingBits -= 8;
    }
    bit += take;
  }
}

void FinishSplice(BitSplice& splice) {
  if (splice.pendingBits != 0) {
    splice.dst[splice.pos++] = static_cast<uint8_t>(splice.pending);
    splice.pending = 0;
    splice.pendingBits = 0;
  }
}

}  // namespace kx9
