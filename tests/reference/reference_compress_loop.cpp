// SPDX-License-Identifier: MIT
// The reference engine entry, compression loop and bit writer.
//
// The loop reads the input in chunks of 4096 bytes to window offset
// dictionarySize + 516, indexes the window by byte pairs once per chunk, and
// walks the chunk position by position choosing a literal or a match:
//
//  - it takes the longest match found, at once when it has 8 bytes or more;
//  - a shorter one is checked against the next position: when that offers a
//    match longer by 2 or more, or by 1 while the current match comes from
//    more than 129 bytes back, the byte goes out as a literal and the next
//    position's match is weighed in turn, without searching it again;
//  - a 2-byte match from 256 bytes back or more is never sent.
//
// The last 516 bytes of a full chunk are coded with the next chunk, so that
// every search outside the last chunk can compare a whole maximal match
// without looking for the end of the data. In the last chunk every match is
// clipped at the end of the input. Between chunks the window slides down by
// 4096 bytes.
//
// The window is never cleared. Past the end of the input it holds what an
// earlier chunk or run left there; the searches at the last positions compare
// those bytes too. They never become data (every match is clipped), but they
// can change the offsets and the choice of literal or match there.
#include <cstring>

#include "engine/code_tables.h"
#include "engine/engine.h"
#include "format/limits.h"
#include "tests/reference/reference_engine.h"

namespace kx9::reference {
namespace {

// --- Bit writer, one byte at a time ------------------------------------------

void StartOutput(ReferenceWorkArea& workArea) {
  workArea.outBlock[0] = format::kPlainLiterals;
  workArea.outBlock[1] = static_cast<uint8_t>(workArea.distLowBits);
  workArea.outBytes = 2;
  std::memset(workArea.outBlock + 2, 0, kOutBlockSize - 2);
  workArea.outBits = 0;
}

void FlushOutBlock(ReferenceWorkArea& workArea) {
  const uint32_t size = kBlockSize;
  workArea.writeFn(workArea.outBlock, size, workArea.param);
  const uint8_t carried = workArea.outBlock[kBlockSize];
  workArea.outBytes -= kBlockSize;
  std::memset(workArea.outBlock, 0, kOutBlockSize);
  if (workArea.outBits != 0) {
    workArea.outBlock[0] = carried;
  }
}

// Up to 8 bits: OR into the current byte, the rest into the next one.
void PutByteBits(ReferenceWorkArea& workArea, uint32_t nbits, uint32_t value) {
  uint8_t* const out = workArea.outBlock;
  out[workArea.outBytes] |= static_cast<uint8_t>(value << workArea.outBits);
  const uint32_t total = workArea.outBits + nbits;
  if (total > 8) {
    ++workArea.outBytes;
    out[workArea.outBytes] = static_cast<uint8_t>(value >> (8 - workArea.outBits));
    workArea.outBits = total - 8;
  } else {
    workArea.outBits = total % 8;
    if (workArea.outBits == 0) {
      ++workArea.outBytes;
    }
  }
  if (workArea.outBytes >= kBlockSize) {
    FlushOutBlock(workArea);
  }
}

// 1 to 16 bits: a field of more than 8 bits goes in as two halves.
void PutBits(ReferenceWorkArea& workArea, uint32_t nbits, uint32_t value) {
  if (nbits > 8) {
    PutByteBits(workArea, 8, value & 0xFF);
    nbits -= 8;
    value >>= 8;
  }
  PutByteBits(workArea, nbits, value);
}

void FinishOutput(ReferenceWorkArea& workArea) {
  PutBits(workArea, workArea.symbolBits[format::kEndSymbol],
          workArea.symbolCodes[format::kEndSymbol]);
  if (workArea.outBits != 0) {
    ++workArea.outBytes;
  }
  const uint32_t size = workArea.outBytes;
  workArea.writeFn(workArea.outBlock, size, workArea.param);
}

// --- Compression loop --------------------------------------------------------

// Matches shorter than this are checked against the next position.
constexpr uint32_t kTakeAtOnceLength = 8;
// A look-ahead that gains a single byte wins only against a far match.
constexpr uint32_t kNearOffset = 128;

struct LoopState {
  ReferenceWorkArea& workArea;
  uint32_t position;
  uint32_t codingEnd;
  bool inputEnded;
};

inline void SendLiteral(LoopState& state) {
  ReferenceWorkArea& wa = state.workArea;
  const uint8_t byte = wa.window[state.position];
  PutBits(wa, wa.symbolBits[byte], wa.symbolCodes[byte]);
  ++state.position;
}

// Requires: matchOffset holds `offset`.
inline void SendMatch(LoopState& state, uint32_t length, uint32_t offset) {
  ReferenceWorkArea& wa = state.workArea;
  const uint32_t symbol = format::kLengthSymbolBase + length;
  PutBits(wa, wa.symbolBits[symbol], wa.symbolCodes[symbol]);
  const uint32_t lowBits = length == kMinMatchLength ? format::kShortMatchLowBits : wa.distLowBits;
  const uint32_t lowMask =
      length == kMinMatchLength ? (1u << format::kShortMatchLowBits) - 1 : wa.distLowMask;
  const uint32_t code = offset >> lowBits;
  PutBits(wa, wa.distCodeBits[code], wa.distCodes[code]);
  PutBits(wa, lowBits, offset & lowMask);
  state.position += length;
}

inline bool TooFarForShortMatch(uint32_t length, uint32_t offset) {
  return length == kMinMatchLength && offset >= format::kShortMatchReach;
}

// Codes the positions from state.position up to state.codingEnd.
void CodeChunk(LoopState& state) {
  ReferenceWorkArea& wa = state.workArea;
  while (state.position < state.codingEnd) {
    uint32_t length = FindLongestMatch(wa, state.position);
    uint32_t offset = wa.matchOffset;
    if (length == 0 || TooFarForShortMatch(length, offset)) {
      SendLiteral(state);
      continue;
    }
    // Weigh the match (length, offset) at state.position; a literal sent in
    // favour of the next position's match comes back here with that match.
    for (;;) {
      if (state.inputEnded && state.position + length > state.codingEnd) {
        length = state.codingEnd - state.position;
        if (length == 1 || TooFarForShortMatch(length, offset)) {
          SendLiteral(state);
        } else {
          SendMatch(state, length, offset);
        }
        break;
      }
      if (length >= kTakeAtOnceLength || state.position + 1 >= state.codingEnd) {
        SendMatch(state, length, offset);
        break;
      }
      const uint32_t keptLength = length;
      const uint32_t keptOffset = offset;
      const uint32_t nextLength = FindLongestMatch(wa, state.position + 1);
      if (keptLength >= nextLength || (nextLength == keptLength + 1 && keptOffset <= kNearOffset)) {
        wa.matchOffset = keptOffset;
        SendMatch(state, keptLength, keptOffset);
        break;
      }
      SendLiteral(state);
      length = nextLength;
      offset = wa.matchOffset;
    }
  }
}

void RunLoop(ReferenceWorkArea& workArea);

}  // namespace

uint32_t CompressStream(ReadBlockFn readFn, WriteBlockFn writeFn, ReferenceWorkArea& workArea,
                        void* param, const uint32_t& dictionarySize) {
  workArea.readFn = readFn;
  workArea.writeFn = writeFn;
  workArea.param = param;
  workArea.dictionarySize = dictionarySize;
  workArea.distLowBits = 4;
  workArea.distLowMask = 0x0F;
  switch (dictionarySize) {
    case kDictionary1K:
      break;
    case kDictionary2K:
      workArea.distLowBits = 5;
      workArea.distLowMask = 0x1F;
      break;
    case kDictionary4K:
      workArea.distLowBits = 6;
      workArea.distLowMask = 0x3F;
      break;
    default:
      return kCompressBadDictionary;
  }
  BuildCodeTables(workArea);
  RunLoop(workArea);
  return kCompressOk;
}

namespace {

void RunLoop(ReferenceWorkArea& workArea) {
  StartOutput(workArea);
  const uint32_t dictionarySize = workArea.dictionarySize;
  const uint32_t readOffset = dictionarySize + kHoldBack;
  LoopState state{workArea, readOffset, 0, false};
  uint32_t chunkPhase = 0;

  for (;;) {
    // Read one chunk, asking each time for exactly the rest of it.
    uint32_t chunkBytes = 0;
    uint32_t delivered;
    do {
      const uint32_t wanted = kChunkSize - chunkBytes;
      uint32_t size = wanted;
      delivered = workArea.readFn(workArea.window + readOffset + chunkBytes, size, workArea.param);
      // A callback that claims more than it was asked for would move the
      // loop past the window; count no more than was asked for.
      if (delivered > wanted) {
        delivered = wanted;
      }
      chunkBytes += delivered;
    } while (delivered != 0 && chunkBytes < kChunkSize);

    if (delivered == 0) {
      if (chunkBytes == 0 && chunkPhase == 0) {
        break;  // empty input: only the end symbol
      }
      state.inputEnded = true;
    }
    state.codingEnd = dictionarySize + chunkBytes + (state.inputEnded ? kHoldBack : 0);

    // Index from the first byte that may serve as history: the input's first
    // byte in the first chunk; later a whole dictionary back, except in the
    // second chunk of the 4096-byte dictionary, where the window below offset
    // 516 holds no input of this run: there the index starts 4096 - 516 bytes
    // back (when the first chunk's last match ran k bytes into its held-back
    // bytes, the input's first k bytes stay out as well).
    uint32_t start;
    switch (chunkPhase) {
      case 0:
        start = state.position;
        chunkPhase = dictionarySize == kDictionary4K ? 1 : 2;
        break;
      case 1:
        start = state.position - (kChunkSize - kHoldBack);
        chunkPhase = 2;
        break;
      default:
        start = state.position - dictionarySize;
        break;
    }
    BuildPairIndex(workArea, start, state.codingEnd + 1);
    CodeChunk(state);
    if (state.inputEnded) {
      break;
    }
    // Slide: history and held-back bytes move down by one chunk. The ranges
    // overlap with the 4096-byte dictionary; memmove copies as if through a
    // temporary, so every byte gets its source's old value.
    std::memmove(workArea.window, workArea.window + kChunkSize, dictionarySize + kHoldBack);
    state.position -= kChunkSize;
  }
  FinishOutput(workArea);
}

}  // namespace
}  // namespace kx9::reference
