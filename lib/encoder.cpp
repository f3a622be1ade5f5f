// SPDX-License-Identifier: MIT
#include "lib/encoder.h"

#include <algorithm>
#include <cstring>

namespace kx9::lib {

// Routes the library's encoder calls through a table of function pointers, so callers never branch
// on the level. BeginEncoder picks the exact engine's table for level 0 and the parsers' table
// otherwise, and the piece calls then go through encoder.kind, so it must run before them. Both
// encoders use the same state memory, each as its own type. Their output meets in WriteToSink: the
// engine gets there through a callback, the level encoder by passing on its out buffer after each
// block.
struct EncoderKind {
  void (*begin)(Encoder& encoder, int level, uint32_t dictionarySize);
  uint32_t pieceSize;
  uint8_t* (*input)(Encoder& encoder);
  void (*encode)(Encoder& encoder, uint32_t size, bool last);
  void (*flush)(Encoder& encoder, uint32_t size);
};

namespace {

ExactRun& Exact(Encoder& e) {
  return *static_cast<ExactRun*>(e.state);
}
levels::LevelState& Levels(Encoder& e) {
  return *static_cast<levels::LevelState*>(e.state);
}

// The search tables follow the level state, in contexts whose levels need
// them (level 1 needs none).
constexpr size_t kSearchTablesOffset =
    (sizeof(levels::LevelState) + alignof(levels::SearchTables) - 1) /
    alignof(levels::SearchTables) * alignof(levels::SearchTables);

// Goes by maxLevel, not the level being started, because maxLevel decided in EncoderStateSize
// whether the memory has room for the tables.
levels::SearchTables* SearchTablesOf(Encoder& e) {
  if (!levels::NeedsSearchTables(e.maxLevel)) {
    return nullptr;
  }
  return reinterpret_cast<levels::SearchTables*>(static_cast<uint8_t*>(e.state) +
                                                 kSearchTablesOffset);
}

// The engine writes its blocks through a callback; this one fills the sink.
void WriteBlockToSink(const uint8_t* block, const uint32_t& size, void* param) {
  WriteToSink(*static_cast<Sink*>(param), block, size);
}

constexpr EncoderKind kExactEncoder = {
    [](Encoder& e, int /*level*/, uint32_t dictionarySize) {
      ExactRun& run = Exact(e);
      // The dictionary is one of the three, so the run always starts.
      PrepareRun(nullptr, WriteBlockToSink, run.workArea, e.sink, dictionarySize);
      std::memset(run.workArea.window, 0, sizeof run.workArea.window);
      run.progress = BeginRun(run.workArea);
    },
    kChunkSize,
    [](Encoder& e) { return ChunkInput(Exact(e).workArea); },
    [](Encoder& e, uint32_t size, bool last) {
      // Nothing is written here: finished blocks reach the sink through the callback given to
      // PrepareRun.
      ExactRun& run = Exact(e);
      CompressChunk(run.workArea, run.progress, size, last);
    },
    [](Encoder& e, uint32_t size) {
      ExactRun& run = Exact(e);
      FlushChunk(run.workArea, run.progress, size);
    },
};

constexpr EncoderKind kLevelEncoder = {
    [](Encoder& e, int level, uint32_t dictionarySize) {
      levels::BeginLevel(Levels(e), level, dictionarySize, SearchTablesOf(e));
    },
    levels::kLevelBlockSize,
    [](Encoder& e) { return levels::LevelBlockInput(Levels(e)); },
    [](Encoder& e, uint32_t size, bool last) {
      const size_t stream = levels::CodeLevelBlock(Levels(e), size, last);
      WriteToSink(*e.sink, Levels(e).out, stream);
    },
    // A level block may be short: it ends its tokens at its end and leaves
    // fewer than 8 bits in the writer.
    [](Encoder& e, uint32_t size) {
      const size_t stream = levels::CodeLevelBlock(Levels(e), size, false);
      WriteToSink(*e.sink, Levels(e).out, stream);
    },
};

}  // namespace

void WriteToSink(Sink& sink, const uint8_t* bytes, size_t size) {
  // Subtracting keeps the test from wrapping, given pos <= capacity. With capacity 100 and pos 90,
  // 10 bytes fit, while 11 are dropped whole and pos stays 90. A smaller write may still succeed
  // later, so overflow, not pos, tells whether the stream is complete.
  if (size > sink.capacity - sink.pos) {
    sink.overflow = true;
    return;
  }
  // memcpy must not get a null pointer even for zero bytes, and dst may be null when capacity is
  // 0.
  if (size != 0) {
    std::memcpy(sink.dst + sink.pos, bytes, size);
  }
  sink.pos += size;
}

bool IsEncoderLevel(int level) {
  return level == 0 || levels::IsParserLevel(level);
}

size_t EncoderStateSize(int maxLevel) {
  if (maxLevel == 0) {
    return sizeof(ExactRun);
  }
  const size_t levelsSize = levels::NeedsSearchTables(maxLevel)
                                ? kSearchTablesOffset + sizeof(levels::SearchTables)
                                : sizeof(levels::LevelState);
  // A context for higher levels may also run level 0 in this memory, so it must fit the larger
  // state.
  return std::max(sizeof(ExactRun), levelsSize);
}

size_t PieceStreamCapacity(int maxLevel) {
  return maxLevel == 0 ? kMaxExactPieceStream : kMaxPieceStream;
}

// The sink's pos and overflow are left as the caller set them.
void BeginEncoder(Encoder& encoder, int level, uint32_t dictionarySize, Sink& sink) {
  encoder.kind = level == 0 ? &kExactEncoder : &kLevelEncoder;
  // Must precede begin, which for level 0 hands this pointer to the engine.
  encoder.sink = &sink;
  encoder.kind->begin(encoder, level, dictionarySize);
}

uint32_t PieceSize(const Encoder& encoder) {
  return encoder.kind->pieceSize;
}

uint8_t* PieceInput(Encoder& encoder) {
  return encoder.kind->input(encoder);
}

void EncodePiece(Encoder& encoder, uint32_t size, bool last) {
  encoder.kind->encode(encoder, size, last);
}

void FlushPiece(Encoder& encoder, uint32_t size) {
  encoder.kind->flush(encoder, size);
}

}  // namespace kx9::lib
