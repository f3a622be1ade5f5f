// The engine's whole state and its callback contracts.
//
// A compression run keeps everything it needs in one EngineWorkArea that the
// caller owns: parameters, code tables, the output block, the sliding window
// and the pair index. The engine allocates nothing. The sizes below are tied
// together so that changing one cannot silently break another.
#pragma once

#include <cstdint>

namespace kx9 {

// --- Geometry -------------------------------------------------------------

// The longest match the finder reports and the loop sends. The format itself
// could carry lengths up to 518; this engine never goes beyond 516.
inline constexpr uint32_t kMaxMatch = 516;

// Bytes of a full chunk that are coded together with the next chunk. Holding
// back one maximal match length means every search outside the last chunk can
// compare all kMaxMatch bytes without checking for the end of the data.
inline constexpr uint32_t kHoldBack = kMaxMatch;

// New input is read in chunks of this many bytes; the window slides by as much.
inline constexpr uint32_t kChunkSize = 4096;

// The three dictionary sizes the stream format knows.
inline constexpr uint32_t kDictionary1K = 1024;
inline constexpr uint32_t kDictionary2K = 2048;
inline constexpr uint32_t kDictionary4K = 4096;
inline constexpr uint32_t kMaxDictionary = kDictionary4K;

// History, then the held-back bytes, then one chunk of new input.
inline constexpr uint32_t kWindowSize = kMaxDictionary + kHoldBack + kChunkSize;
static_assert(kWindowSize == 8708);
// Window offsets and positionTable entries are stored in 16 bits.
static_assert(kWindowSize <= 0x10000);

// Output goes to the write callback in blocks of this many bytes. The block
// array has one byte more for bits that run past the block's end, and one
// more that always stays 0.
inline constexpr uint32_t kBlockSize = 2048;
inline constexpr uint32_t kOutBlockSize = kBlockSize + 2;

// The pair hash 4 * b0 + 5 * b1 of two bytes lies in 0 to 2295; the bucket
// table is rounded up to a whole number of 256-entry pages.
inline constexpr uint32_t kMaxPairHash = 4 * 255 + 5 * 255;
inline constexpr uint32_t kPairHashCount = 2304;
static_assert(kPairHashCount > kMaxPairHash && kPairHashCount % 256 == 0);

// Symbols: 0 to 255 are literals, kLengthSymbolBase + L is a match of length
// L (2 to 519), and length 519 is the end symbol.
inline constexpr uint32_t kLiteralCount = 256;
inline constexpr uint32_t kMinMatch = 2;
inline constexpr uint32_t kLengthSymbolBase = kLiteralCount - kMinMatch;  // 254
inline constexpr uint32_t kEndLength = 519;
inline constexpr uint32_t kEndSymbol = kLengthSymbolBase + kEndLength;  // 773
inline constexpr uint32_t kSymbolCount = kEndSymbol + 1;                // 774
static_assert(kSymbolCount == 774);

inline constexpr uint32_t kLengthGroupCount = 16;
inline constexpr uint32_t kDistCodeCount = 64;

// The search tables that the engine keeps beside the pair index: chains that
// link every window offset to the previous offset with the same 2-, 3- and
// 5-byte key (match_finder.h). Their hash tables have these many heads.
inline constexpr uint32_t kHash2Bits = 12;
inline constexpr uint32_t kHash3Bits = 15;
inline constexpr uint32_t kHash5Bits = 15;
inline constexpr uint32_t kHash2Count = 1u << kHash2Bits;
inline constexpr uint32_t kHash3Count = 1u << kHash3Bits;
inline constexpr uint32_t kHash5Count = 1u << kHash5Bits;

// --- Callbacks ------------------------------------------------------------

// Copies up to `size` bytes of input to `buffer` and returns how many it
// delivered; it may lower `size`. A return of 0 ends the input, and the
// engine does not call it again in that run. It must never return more than
// `size` on entry.
using ReadBlockFn = uint32_t (*)(uint8_t* buffer, uint32_t& size, void* param);

// Takes `size` bytes of stream from `buffer` before it returns. Called with
// exactly kBlockSize bytes for every full block and once at the end of the
// run with the rest (0 to kBlockSize bytes). It has no way to refuse a block.
using WriteBlockFn = void (*)(const uint8_t* buffer, const uint32_t& size, void* param);

// --- Work area ------------------------------------------------------------

struct EngineWorkArea {
  uint32_t matchOffset;     // offset (distance - 1) of the match last found
  uint32_t outBytes;        // index of the output byte being filled
  uint32_t outBits;         // bits already in outBlock[outBytes], 0 to 7
  uint32_t distLowBits;     // low offset bits sent verbatim: 4, 5 or 6
  uint32_t distLowMask;     // (1 << distLowBits) - 1
  uint32_t dictionarySize;  // 1024, 2048 or 4096
  uint8_t distCodeBits[kDistCodeCount];
  uint8_t distCodes[kDistCodeCount];
  uint8_t symbolBits[kSymbolCount];
  uint16_t symbolCodes[kSymbolCount];
  void* param;
  ReadBlockFn readFn;
  WriteBlockFn writeFn;
  int16_t borderTable[kMaxMatch];        // prefix borders of the long-match search
  uint16_t bucketStart[kPairHashCount];  // first positionTable index per pair hash
  uint8_t outBlock[kOutBlockSize];
  uint8_t window[kWindowSize];
  uint16_t positionTable[kWindowSize];  // window offsets sorted by pair hash, then offset

  // The engine's own search index (match_finder.h), after the fields above.
  // Every link and head is a window offset; 0 stands for "none", since offset
  // 0 is never a candidate: every searched position lies at dictionarySize or
  // above, and its candidates less than dictionarySize below it.
  uint32_t indexStart;             // lowest offset that may be a candidate in this chunk
  uint16_t pairLink[kWindowSize];  // previous offset with the same pair hash
  uint16_t link3[kWindowSize];     // previous offset with the same 3-byte hash
  uint16_t link5[kWindowSize];     // previous offset with the same 5-byte hash
  uint16_t pairHead[kHash2Count];
  uint16_t head3[kHash3Count];
  uint16_t head5[kHash5Count];
};

}  // namespace kx9
