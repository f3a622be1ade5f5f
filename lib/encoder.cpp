// SPDX-License-Identifier: MIT
#include "lib/encoder.h"

#include <cstring>

namespace kx9::lib {

struct EncoderKind {
  void (*begin)(Encoder& encoder, int level, uint32_t dictionarySize);
  uint32_t pieceSize;
  uint8_t* (*input)(Encoder& encoder);
  void (*encode)(Encoder& encoder, uint32_t size, bool last);
};

namespace {

// The engine writes its blocks through a callback; this one fills the sink.
void WriteBlockToSink(const uint8_t* block, const uint32_t& size, void* param) {
  WriteToSink(*static_cast<Sink*>(param), block, size);
}

constexpr EncoderKind kExactEncoder = {
    [](Encoder& e, int /*level*/, uint32_t dictionarySize) {
      // The dictionary is one of the three, so the run always starts.
      PrepareRun(nullptr, WriteBlockToSink, e.exact.workArea, e.sink, dictionarySize);
      std::memset(e.exact.workArea.window, 0, sizeof e.exact.workArea.window);
      e.exact.progress = BeginRun(e.exact.workArea);
    },
    kChunkSize,
    [](Encoder& e) { return ChunkInput(e.exact.workArea); },
    [](Encoder& e, uint32_t size, bool last) {
      CompressChunk(e.exact.workArea, e.exact.progress, size, last);
    },
};

constexpr EncoderKind kLevelEncoder = {
    [](Encoder& e, int level, uint32_t dictionarySize) {
      levels::BeginLevel(e.levels, level, dictionarySize);
    },
    levels::kLevelBlockSize,
    [](Encoder& e) { return levels::LevelBlockInput(e.levels); },
    [](Encoder& e, uint32_t size, bool last) {
      const size_t stream = levels::CodeLevelBlock(e.levels, size, last);
      WriteToSink(*e.sink, e.levels.out, stream);
    },
};

}  // namespace

void WriteToSink(Sink& sink, const uint8_t* bytes, size_t size) {
  if (size > sink.capacity - sink.pos) {
    sink.overflow = true;
    return;
  }
  if (size != 0) {
    std::memcpy(sink.dst + sink.pos, bytes, size);
  }
  sink.pos += size;
}

bool IsEncoderLevel(int level) {
  return level == 0 || levels::IsParserLevel(level);
}

void BeginEncoder(Encoder& encoder, int level, uint32_t dictionarySize, Sink& sink) {
  encoder.kind = level == 0 ? &kExactEncoder : &kLevelEncoder;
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

}  // namespace kx9::lib
