// SPDX-License-Identifier: MIT
// The engine entry and the compression loop.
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
//
// In a stretch that repeats with a period below the dictionary size every
// token is a 516-byte match whose offset is known once the stretch has been
// searched for a while (fast_forward.h): those tokens are sent without a
// search, and a chunk made only of them is coded without entering its
// offsets in the index, which is then built anew when a search needs it.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/bit_output.h"
#include "engine/code_tables.h"
#include "engine/engine.h"
#include "engine/fast_forward.h"
#include "engine/match_finder.h"
#include "format/fields.h"
#include "format/limits.h"

namespace kx9 {
namespace {

// Matches shorter than this are checked against the next position.
constexpr uint32_t kTakeAtOnceLength = 8;
// A look-ahead that gains a single byte wins only against a far match.
constexpr uint32_t kNearOffset = 128;

struct LoopState {
  EngineWorkArea& workArea;
  BitCursor cursor;
  uint32_t position;
  uint32_t codingEnd;
  uint32_t readEnd;  // the end of the bytes read in this chunk
  bool inputEnded;
};

inline void SendLiteral(LoopState& state) {
  EngineWorkArea& wa = state.workArea;
  const uint8_t byte = wa.window[state.position];
  PutField(wa, state.cursor, wa.symbolBits[byte], wa.symbolCodes[byte]);
  ++state.position;
}

// Sends the length symbol, the distance code and the low offset bits as one
// field of at most 16 + 8 + 6 bits, from the work area's code tables.
inline void SendMatch(LoopState& state, uint32_t length, uint32_t offset) {
  EngineWorkArea& wa = state.workArea;
  const uint32_t symbol = format::kLengthSymbolBase + length;
  const uint32_t lowBits = format::OffsetLowBits(length, wa.distLowBits);
  const uint32_t code = offset >> lowBits;
  const format::Field field =
      format::Then(format::Then({wa.symbolBits[symbol], wa.symbolCodes[symbol]},
                                {wa.distCodeBits[code], wa.distCodes[code]}),
                   {lowBits, offset & ((1u << lowBits) - 1)});
  PutField(wa, state.cursor, field.bits, field.value);
  state.position += length;
}

// A 2-byte match from farther back than the format lets it reach.
inline bool TooFarForShortMatch(uint32_t length, uint32_t offset) {
  return length == kMinMatchLength && offset >= format::kShortMatchReach;
}

// The plain run watches nothing; every test on it folds away.
struct NoWatch {
  static constexpr bool AtToken(const EngineWorkArea& /*wa*/, uint32_t /*position*/,
                                const BitCursor& /*cursor*/) {
    return false;
  }
  static void AtEnd(const EngineWorkArea& /*wa*/) {}
};

// A TokenWatch at work: the stream bits a run has produced before a token are
// the bytes its writeFn has taken, the block's complete bytes and the pending
// bits.
struct Watching {
  TokenWatch& watch;

  bool AtToken(const EngineWorkArea& wa, uint32_t position, const BitCursor& cursor) const {
    if (watch.marks == nullptr) {
      return false;
    }
    const uint64_t bits = (*watch.bytesHandedOut + cursor.outBytes) * 8 + cursor.packer.count;
    uint32_t& mark = watch.marks[position - wa.dictionarySize];
    if (!watch.checking) {
      mark = static_cast<uint32_t>(bits);
      return false;
    }
    if (mark == kNoMark) {
      return false;
    }
    watch.stopped = true;
    watch.stopPosition = position;
    watch.stopBits = bits;
    return true;
  }

  // Before the end symbol goes out: the stream's length before the last
  // byte's padding.
  void AtEnd(const EngineWorkArea& wa) const {
    watch.endBits =
        (*watch.bytesHandedOut + wa.outBytes) * 8 + wa.outBits + wa.symbolBits[format::kEndSymbol];
    watch.finishing = true;
  }
};

// Codes the positions from state.position up to state.codingEnd, or up to
// the first token start where `watch` stops the run (state.position is then
// that token's start).
template <class Watch>
void CodeChunk(LoopState& state, const Watch& watch) {
  EngineWorkArea& wa = state.workArea;
  state.cursor = LoadCursor(wa);
  // How far a token sent without a search may reach: no match is clipped.
  const uint32_t knownLimit = state.inputEnded ? state.codingEnd : state.readEnd;
  bool stopped = false;
  while (!stopped && state.position < state.codingEnd) {
    if (watch.AtToken(wa, state.position, state.cursor)) {
      break;
    }
    if (wa.stretch.period != 0) {
      uint32_t knownOffset;
      if (KnownToken(wa, state.position, knownLimit, knownOffset)) {
        wa.matchOffset = knownOffset;
        SendMatch(state, kMaxMatch, knownOffset);
        continue;
      }
    }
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
        if (length == kMaxMatch) {
          NoteLongMatch(wa, state.position, offset);
        }
        SendMatch(state, length, offset);
        break;
      }
      // The look-ahead only matters when it finds more than `length`.
      const uint32_t keptLength = length;
      const uint32_t keptOffset = offset;
      const uint32_t nextLength = FindMatchLongerThan(wa, state.position + 1, keptLength);
      if (keptLength >= nextLength || (nextLength == keptLength + 1 && keptOffset <= kNearOffset)) {
        wa.matchOffset = keptOffset;
        SendMatch(state, keptLength, keptOffset);
        break;
      }
      SendLiteral(state);
      // The next position starts a token as if it were searched afresh:
      // its match is the longest there, at the same offset.
      if (watch.AtToken(wa, state.position, state.cursor)) {
        stopped = true;
        break;
      }
      length = nextLength;
      offset = wa.matchOffset;
    }
  }
  StoreCursor(wa, state.cursor);
}

// Codes a chunk whose every token KnownThroughChunk vouched for.
void CodeKnownChunk(LoopState& state) {
  EngineWorkArea& wa = state.workArea;
  state.cursor = LoadCursor(wa);
  const uint32_t offset = wa.stretch.offset;
  while (state.position < state.codingEnd) {
    SendMatch(state, kMaxMatch, offset);
  }
  wa.matchOffset = offset;
  StoreCursor(wa, state.cursor);
}

}  // namespace

uint32_t PrepareRun(ReadBlockFn readFn, WriteBlockFn writeFn, EngineWorkArea& workArea, void* param,
                    uint32_t dictionarySize) {
  workArea.readFn = readFn;
  workArea.writeFn = writeFn;
  workArea.param = param;
  workArea.dictionarySize = dictionarySize;
  workArea.distLowBits = format::kMinLowOffsetBits;
  if (!format::IsDictionarySize(dictionarySize)) {
    return kCompressBadDictionary;
  }
  workArea.distLowBits = format::LowOffsetBits(dictionarySize);
  workArea.indexKeys = DrawIndexKeys();
  BuildCodeTables(workArea);
  return kCompressOk;
}

uint32_t CompressStream(ReadBlockFn readFn, WriteBlockFn writeFn, EngineWorkArea& workArea,
                        void* param, const uint32_t& dictionarySize) {
  const uint32_t result = PrepareRun(readFn, writeFn, workArea, param, dictionarySize);
  if (result == kCompressOk) {
    RunCompression(workArea);
  }
  return result;
}

RunProgress BeginRun(EngineWorkArea& workArea) {
  ForgetStretch(workArea);
  workArea.indexStale = 0;
  StartOutput(workArea);
  return {workArea.dictionarySize + kHoldBack, ChunkKind::kFirst, 0};
}

namespace {

// Enters the chunk's new offsets, from the first byte that was not entered
// before, up to `codingEnd`, and sets the lowest offset that may serve as
// history: the input's first byte in the first chunk; later a whole
// dictionary back, except in the second chunk of the 4096-byte dictionary,
// where the window below offset 516 holds no input of this run: there the
// index starts 4096 - 516 bytes back (when the first chunk's last match ran
// k bytes into its held-back bytes, the input's first k bytes stay out as
// well). After a flush, a whole dictionary back but not below the input's
// first byte.
void IndexChunk(EngineWorkArea& workArea, RunProgress& progress, uint32_t codingEnd) {
  const uint32_t dictionarySize = workArea.dictionarySize;
  const uint32_t position = progress.position;
  switch (progress.chunk) {
    case ChunkKind::kFirst:
      ResetMatchIndex(workArea);
      IndexPositions(workArea, position, position, codingEnd);
      progress.chunk =
          dictionarySize == kDictionary4K ? ChunkKind::kSecondOfLargeDictionary : ChunkKind::kLater;
      break;
    case ChunkKind::kSecondOfLargeDictionary:
      IndexPositions(workArea, position - (kChunkSize - kHoldBack), dictionarySize, codingEnd);
      progress.chunk = ChunkKind::kLater;
      break;
    case ChunkKind::kLater:
      // After chunks coded without their index (fast_forward.h) the index
      // is stale: it is built anew over the whole history.
      if (workArea.indexStale != 0) {
        ResetMatchIndex(workArea);
        IndexPositions(workArea, position - dictionarySize, position - dictionarySize, codingEnd);
        workArea.indexStale = 0;
      } else {
        IndexPositions(workArea, position - dictionarySize, dictionarySize, codingEnd);
      }
      break;
    case ChunkKind::kFreshAfterFlush: {
      const uint32_t start = std::max(position - dictionarySize, progress.dataStart);
      ResetMatchIndex(workArea);
      workArea.indexStale = 0;
      IndexPositions(workArea, start, start, codingEnd);
      progress.chunk = ChunkKind::kAfterFlush;
      break;
    }
    case ChunkKind::kAfterFlush:
      IndexPositions(workArea, std::max(position - dictionarySize, progress.dataStart),
                     dictionarySize, codingEnd);
      break;
  }
}

// The window offset of the input's first byte, or 0 when the window holds
// input down to its start.
uint32_t DataStart(const EngineWorkArea& workArea, const RunProgress& progress) {
  switch (progress.chunk) {
    case ChunkKind::kFirst:
      return workArea.dictionarySize + kHoldBack;
    case ChunkKind::kSecondOfLargeDictionary:
      return workArea.dictionarySize + kHoldBack - kChunkSize;
    case ChunkKind::kLater:
      return 0;
    case ChunkKind::kFreshAfterFlush:
    case ChunkKind::kAfterFlush:
      break;
  }
  return progress.dataStart;
}

}  // namespace

void FlushChunk(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes) {
  const uint32_t dictionarySize = workArea.dictionarySize;
  const uint32_t dataStart = DataStart(workArea, progress);
  // Coded as the last chunk is: up to the end of the input, every match
  // clipped there.
  const uint32_t end = dictionarySize + kHoldBack + chunkBytes;
  LoopState state{workArea, {}, progress.position, end, end, true};
  IndexChunk(workArea, progress, state.codingEnd);
  CodeChunk(state, NoWatch{});
  FlushOutput(workArea);
  // The last dictionarySize + kHoldBack bytes of the window move to its
  // start, so the input ends where the next chunk begins; the index is
  // entered afresh with that chunk.
  std::memmove(workArea.window, workArea.window + chunkBytes, dictionarySize + kHoldBack);
  progress.position = state.position - chunkBytes;
  progress.dataStart = dataStart > chunkBytes ? dataStart - chunkBytes : 0;
  progress.chunk = ChunkKind::kFreshAfterFlush;
  // The stretch was recorded in window offsets that moved by `chunkBytes`,
  // not by a chunk: it is found again.
  ForgetStretch(workArea);
}

namespace {

template <class Watch>
void CompressChunkWith(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes,
                       bool inputEnded, const Watch& watch) {
  const uint32_t dictionarySize = workArea.dictionarySize;
  if (inputEnded && chunkBytes == 0 && progress.chunk == ChunkKind::kFirst) {
    watch.AtEnd(workArea);
    FinishOutput(workArea);  // empty input: only the end symbol
    return;
  }
  LoopState state{workArea, {}, progress.position, 0, 0, inputEnded};
  state.codingEnd = dictionarySize + chunkBytes + (inputEnded ? kHoldBack : 0);
  state.readEnd = dictionarySize + kHoldBack + chunkBytes;

  // A later chunk whose every token is known needs no index: its offsets
  // are not entered, and the next search finds the index stale and builds
  // it anew over the whole history, as it stands in the window then.
  bool known = false;
  if (progress.chunk == ChunkKind::kLater && !inputEnded) {
    workArea.indexStart = state.position - dictionarySize;
    known = KnownThroughChunk(workArea, state.position, state.codingEnd);
  }
  if (known) {
    workArea.indexStale = 1;
    // A chunk coded without its index has no token start the watch sees: a
    // watching run meets no other parse inside it.
    CodeKnownChunk(state);
  } else {
    IndexChunk(workArea, progress, state.codingEnd);
    CodeChunk(state, watch);
    if constexpr (!std::is_same_v<Watch, NoWatch>) {
      if (watch.watch.stopped) {
        progress.position = state.position;
        return;
      }
    }
  }
  if (inputEnded) {
    watch.AtEnd(workArea);
    FinishOutput(workArea);
    return;
  }
  // Slide: history and held-back bytes move down by one chunk. The ranges
  // overlap with the 4096-byte dictionary; memmove copies as if through a
  // temporary, so every byte gets its source's old value. The index moves
  // with them.
  std::memmove(workArea.window, workArea.window + kChunkSize, dictionarySize + kHoldBack);
  if (workArea.indexStale == 0) {
    SlideMatchIndex(workArea);
  }
  SlideStretch(workArea);
  progress.position = state.position - kChunkSize;
  progress.dataStart = progress.dataStart > kChunkSize ? progress.dataStart - kChunkSize : 0;
}

}  // namespace

void CompressChunk(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes,
                   bool inputEnded) {
  CompressChunkWith(workArea, progress, chunkBytes, inputEnded, NoWatch{});
}

void CompressChunkWatched(EngineWorkArea& workArea, RunProgress& progress, uint32_t chunkBytes,
                          bool inputEnded, TokenWatch& watch) {
  watch.stopped = false;
  watch.finishing = false;
  CompressChunkWith(workArea, progress, chunkBytes, inputEnded, Watching{watch});
}

void RunCompression(EngineWorkArea& workArea) {
  RunProgress progress = BeginRun(workArea);
  uint8_t* const chunkInput = ChunkInput(workArea);
  for (;;) {
    // Read one chunk, asking each time for exactly the rest of it.
    uint32_t chunkBytes = 0;
    uint32_t delivered;
    do {
      const uint32_t wanted = kChunkSize - chunkBytes;
      uint32_t size = wanted;
      delivered = workArea.readFn(chunkInput + chunkBytes, size, workArea.param);
      // A callback that claims more than it was asked for would move the
      // loop past the window; count no more than was asked for.
      if (delivered > wanted) {
        delivered = wanted;
      }
      chunkBytes += delivered;
    } while (delivered != 0 && chunkBytes < kChunkSize);

    const bool inputEnded = delivered == 0;
    CompressChunk(workArea, progress, chunkBytes, inputEnded);
    if (inputEnded) {
      return;
    }
  }
}

}  // namespace kx9
