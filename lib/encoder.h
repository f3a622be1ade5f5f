// SPDX-License-Identifier: MIT
// The one seam between the library's calls and its encoders: the exact engine
// (level 0, the module's stream) and the parser levels 1 to 9 behind the same
// four calls. The compressor context knows nothing else of either.
//
// Input goes to the encoder in pieces: the caller copies up to PieceSize()
// bytes to PieceInput(), then EncodePiece codes them, handing the stream to
// the encoder's sink. Every piece but the last is full, so the stream is the
// same whatever pieces the caller's input came in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/work_area.h"
#include "levels/levels.h"

namespace kx9::lib {

// Where an encoder's stream goes: a buffer of fixed capacity. A piece of
// stream that does not fit is dropped and marks the sink as overflowed.
struct Sink {
  uint8_t* dst;
  size_t capacity;
  size_t pos;
  bool overflow;
};

void WriteToSink(Sink& sink, const uint8_t* bytes, size_t size);

// The most stream one piece can add: the staging buffer of a streaming
// compressor holds this much. At the default level: the part of a block that
// was already complete, every position of the chunk and its held-back bytes
// as a 9-bit literal (the costliest token per byte), the end symbol and a
// last partial byte, in whole blocks; at the other levels kLevelOutCapacity.
inline constexpr size_t kMaxExactPieceStream = 4 * kBlockSize;
static_assert((kBlockSize - 1) + ((kChunkSize + kHoldBack) * 9 + 16 + 7) / 8 + 1 <=
              kMaxExactPieceStream);
inline constexpr size_t kMaxPieceStream = kMaxExactPieceStream > levels::kLevelOutCapacity
                                              ? kMaxExactPieceStream
                                              : levels::kLevelOutCapacity;

struct EncoderKind;

// The default level's engine and where its run stands.
struct ExactRun {
  EngineWorkArea workArea;
  RunProgress progress;
};

// An encoder works in memory of its own that its owner provides: enough for
// the highest level it will be asked for (EncoderStateSize), and one piece of
// stream for a streaming sink (PieceStreamCapacity). A context made for the
// default level alone then needs the engine's work area and no more.
struct Encoder {
  void* state;  // EncoderStateSize(maxLevel) bytes, aligned for either state
  int maxLevel;
  const EncoderKind* kind;
  Sink* sink;
};

inline constexpr size_t kEncoderStateAlignment = alignof(ExactRun) > alignof(levels::LevelState)
                                                     ? alignof(ExactRun)
                                                     : alignof(levels::LevelState);

// Whether `level` names an encoder: 0 (the exact engine) or a parser level.
bool IsEncoderLevel(int level);

// The state an encoder for levels up to `maxLevel` needs, and the most
// stream one of its pieces adds. Requires: IsEncoderLevel(maxLevel).
size_t EncoderStateSize(int maxLevel);
size_t PieceStreamCapacity(int maxLevel);

// Starts a fresh stream at `level` with a dictionary of 1024, 2048 or 4096
// bytes, its stream going to `sink`, which must outlive it. Every stream
// depends on its input alone: the engine's window is cleared first, so its
// last searches see what they would see on a new work area. Requires:
// IsEncoderLevel(level), level <= encoder.maxLevel and encoder.state set.
void BeginEncoder(Encoder& encoder, int level, uint32_t dictionarySize, Sink& sink);

// Input bytes per piece: 4096 at the default level, 32 KiB at the others.
uint32_t PieceSize(const Encoder& encoder);

// Where the next piece's bytes go: PieceSize() bytes of room.
uint8_t* PieceInput(Encoder& encoder);

// Codes the `size` bytes at PieceInput(), the stream's last piece when
// `last` (it may then be shorter than PieceSize(), or empty), into the sink.
// After the last piece the stream is complete. Requires: size ==
// PieceSize() unless `last`.
void EncodePiece(Encoder& encoder, uint32_t size, bool last);

// Codes the `size` bytes at PieceInput() (0 to PieceSize()) as a piece that
// more input follows, its last token ending at its last byte, and hands
// every whole byte of the stream so far to the sink; fewer than 8 bits stay
// behind. The parser levels end a block early (their tokens never cross a
// block's end); the exact engine leaves the module's stream there
// (FlushChunk: the 516 bytes it holds back for its look-ahead are coded
// without it).
void FlushPiece(Encoder& encoder, uint32_t size);

}  // namespace kx9::lib
