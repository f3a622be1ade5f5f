// SPDX-License-Identifier: MIT
// The engine's whole state and its callback contracts.
//
// A compression run keeps everything it needs in one EngineWorkArea that the
// caller owns: parameters, code tables, the output block, the sliding window
// and the match index. The engine allocates nothing. The sizes below are tied
// together so that changing one cannot silently break another.
#pragma once

#include <cstdint>

#include "format/limits.h"

namespace kx9 {

// --- Geometry -------------------------------------------------------------

using format::kDictionary1K;
using format::kDictionary2K;
using format::kDictionary4K;
using format::kMaxDictionary;
using format::kMinMatchLength;

// The longest match the engine finds and sends. The format could carry
// lengths up to 518; the engine's stream never goes beyond 516, so that one
// maximal match and the 516 held-back bytes line up.
inline constexpr uint32_t kMaxMatch = 516;
static_assert(kMaxMatch <= format::kMaxMatchLength);

// Bytes of a full chunk that are coded together with the next chunk. Holding
// back one maximal match length means every search outside the last chunk can
// compare all kMaxMatch bytes without checking for the end of the data.
inline constexpr uint32_t kHoldBack = kMaxMatch;

// New input is read in chunks of this many bytes; the window slides by as much.
inline constexpr uint32_t kChunkSize = 4096;

// History, then the held-back bytes, then one chunk of new input.
inline constexpr uint32_t kWindowSize = kMaxDictionary + kHoldBack + kChunkSize;
static_assert(kWindowSize == 8708);
// Window offsets and chain links are stored in 16 bits.
static_assert(kWindowSize <= 0x10000);

// Output goes to the write callback in blocks of this many bytes. The block
// array has one byte more for bits that run past the block's end, and one
// more that always stays 0.
inline constexpr uint32_t kBlockSize = 2048;
inline constexpr uint32_t kOutBlockSize = kBlockSize + 2;

// The search tables: chains that link every window offset to the previous
// offset with the same 2-, 3- and 5-byte key (match_finder.h). Their hash
// tables have these many heads.
inline constexpr uint32_t kHash2Bits = 12;
inline constexpr uint32_t kHash3Bits = 15;
inline constexpr uint32_t kHash5Bits = 15;
inline constexpr uint32_t kHash2Count = 1u << kHash2Bits;
inline constexpr uint32_t kHash3Count = 1u << kHash3Bits;
inline constexpr uint32_t kHash5Count = 1u << kHash5Bits;

// The multipliers of the three hashes (match_finder.cpp). PrepareRun draws
// them afresh for every run, so that no input chosen in advance can crowd
// one chain with keys that merely share its hash: the chains' answer does not
// depend on them, only the time a walk takes.
struct IndexKeys {
  uint32_t pair;   // odd: the 2-byte key
  uint32_t three;  // odd: the 3-byte key
  uint32_t five;   // odd: the first four bytes of the 5-byte key
  uint32_t fifth;  // the fifth byte of the 5-byte key
};

// A stretch of the window that repeats with `period` (fast_forward.h): what
// the loop has checked of it, in window offsets, slid with the window.
struct PeriodicStretch {
  uint32_t period;     // 0: no stretch known
  uint32_t start;      // window[i] == window[i + period] for start <= i < end - period
  uint32_t end;        // the bytes below end are checked
  uint32_t offset;     // the offset of the searched 516-byte tokens deep in it
  uint32_t confirmed;  // searched tokens in a row, deep in it, with that offset
};

// --- Callbacks ------------------------------------------------------------

// Copies up to `size` bytes of input to `buffer` and returns how many it
// delivered. The callback may lower `size`, but the engine goes by the count
// it returns and ignores `size` afterwards. A return of 0 ends the input, and
// the engine does not call it again in that run. A count above `size` on
// entry is taken as `size`.
using ReadBlockFn = uint32_t (*)(uint8_t* buffer, uint32_t& size, void* param);

// Takes `size` bytes of stream from `buffer` before it returns. Called with
// exactly kBlockSize bytes for every full block and once at the end of the
// run with the rest (0 to kBlockSize bytes); a run that the library flushes
// (FlushChunk) also hands over the complete bytes of a block at each flush.
// It has no way to refuse a block.
using WriteBlockFn = void (*)(const uint8_t* buffer, const uint32_t& size, void* param);

// --- Work area ------------------------------------------------------------

struct EngineWorkArea {
  uint32_t matchOffset;     // offset (distance - 1) of the match last found
  uint32_t outBytes;        // index of the output byte being filled
  uint32_t outBits;         // bits already in outBlock[outBytes], 0 to 7
  uint32_t distLowBits;     // low offset bits sent verbatim: 4, 5 or 6
  uint32_t dictionarySize;  // 1024, 2048 or 4096
  uint8_t distCodeBits[format::kDistCodeCount];
  uint8_t distCodes[format::kDistCodeCount];
  uint8_t symbolBits[format::kSymbolCount];
  uint16_t symbolCodes[format::kSymbolCount];
  void* param;
  ReadBlockFn readFn;
  WriteBlockFn writeFn;
  uint8_t outBlock[kOutBlockSize];
  uint8_t window[kWindowSize];

  // The search index (match_finder.h). Every link and head is a window
  // offset; 0 stands for "none", since offset 0 is never a candidate: every searched position lies
  // at dictionarySize or above, and its candidates less than dictionarySize below it.
  uint32_t indexStart;             // lowest offset that may be a candidate in this chunk
  IndexKeys indexKeys;             // the run's hash multipliers
  uint32_t indexEnd;               // offsets below this one are entered (IndexPositions)
  uint16_t pairLink[kWindowSize];  // previous offset with the same pair hash
  uint16_t link3[kWindowSize];     // previous offset with the same 3-byte hash
  uint16_t link5[kWindowSize];     // previous offset with the same 5-byte hash
  uint16_t pairHead[kHash2Count];
  uint16_t head3[kHash3Count];
  uint16_t head5[kHash5Count];

  // The fast-forward through periodic stretches (fast_forward.h). BeginRun
  // clears both; a caller that sets up a work area in another way clears
  // them too (ForgetStretch, indexStale 0) with the index matching the window.
  PeriodicStretch stretch;
  uint32_t indexStale;  // 1: a chunk was coded without entering its offsets
};

}  // namespace kx9
