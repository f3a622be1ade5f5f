// Compression through the library: the compressor context, one-shot
// compression and streaming.
//
// At the default level a compressor holds the engine's work area and drives
// the engine chunk by chunk: input is copied straight into the window's
// chunk space, and every full chunk is coded at once, as the engine does
// with a read callback, so the stream is the same whatever pieces the input
// comes in. The other levels work the same way on their own, larger blocks
// (lib/levels.h). The stream goes to a staging buffer that the caller drains
// through `out`; one-shot compression lets it go straight to the
// destination.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/work_area.h"
#include "kx9.h"
#include "lib/levels.h"
#include "lib/results.h"

namespace {

using kx9::lib::ErrorResult;

// Where the engine's blocks go.
struct Sink {
  uint8_t* dst;
  size_t capacity;
  size_t pos;
  bool overflow;  // a block did not fit: the stream is incomplete
};

void WriteToSink(const uint8_t* block, const uint32_t& size, void* param) {
  auto& sink = *static_cast<Sink*>(param);
  if (size > sink.capacity - sink.pos) {
    sink.overflow = true;
    return;
  }
  std::memcpy(sink.dst + sink.pos, block, size);
  sink.pos += size;
}

// The most stream one chunk can add: the part of a block that was already
// complete, every position of the chunk and its held-back bytes as a 9-bit
// literal (the costliest token per byte), the end symbol and a last partial
// byte.
// A level block's stream is at most kLevelOutCapacity bytes.
constexpr size_t kStagedCapacity =
    std::max<size_t>(4 * kx9::kBlockSize, kx9::lib::kLevelOutCapacity);
static_assert((kx9::kBlockSize - 1) + ((kx9::kChunkSize + kx9::kHoldBack) * 9 + 16 + 7) / 8 + 1 <=
              kStagedCapacity);

enum class Stage {
  kNone,       // no stream: kx9_compress_begin() comes first
  kOpen,       // taking input
  kFinishing,  // KX9_FINISH was given; input left in `in` is the last
  kComplete,   // the last chunk is coded; the staged stream drains
};

}  // namespace

// The default level: the engine's work area and where its run stands.
struct ExactRun {
  kx9::EngineWorkArea workArea;
  kx9::RunProgress progress;
};

struct kx9_compressor {
  // The default level's engine, or another level's parser: one at a time.
  union {
    ExactRun exact;
    kx9::lib::LevelState levels;
  };
  int level;
  Stage stage;
  uint32_t chunkFill;  // input bytes in the chunk or block being filled
  Sink sink;
  size_t stagedTaken;  // staged bytes already written to `out`
  void* allocation;    // what kx9_compressor_create() allocated, or null
  uint8_t staged[kStagedCapacity];
};

namespace {

constexpr size_t kAlignment = alignof(kx9_compressor);

bool ResolveOptions(const kx9_options* options, uint32_t& dictionarySize, int& level) {
  const kx9_options chosen = options != nullptr ? *options : kx9_options KX9_OPTIONS_DEFAULT;
  if (chosen.level != 0 && !kx9::lib::IsParserLevel(chosen.level)) {
    return false;
  }
  level = chosen.level;
  switch (chosen.dictionary_size) {
    case 0:
      dictionarySize = kx9::kDictionary4K;
      return true;
    case kx9::kDictionary1K:
    case kx9::kDictionary2K:
    case kx9::kDictionary4K:
      dictionarySize = chosen.dictionary_size;
      return true;
    default:
      return false;
  }
}

// Sets up a fresh stream whose blocks go to `sink`. The window is cleared so
// that the last searches of every stream see what they would see on a new
// work area: the stream depends on its input alone.
size_t Begin(kx9_compressor& c, const kx9_options* options, Sink sink) {
  uint32_t dictionarySize = 0;
  int level = 0;
  c.stage = Stage::kNone;
  if (!ResolveOptions(options, dictionarySize, level)) {
    return ErrorResult(KX9_ERROR_BAD_OPTIONS);
  }
  c.sink = sink;
  c.level = level;
  if (level != 0) {
    kx9::lib::BeginLevel(c.levels, level, dictionarySize);
  } else {
    if (kx9::PrepareRun(nullptr, WriteToSink, c.exact.workArea, &c.sink, dictionarySize) !=
        kx9::kCompressOk) {
      return ErrorResult(KX9_ERROR_BAD_OPTIONS);
    }
    std::memset(c.exact.workArea.window, 0, sizeof c.exact.workArea.window);
    c.exact.progress = kx9::BeginRun(c.exact.workArea);
  }
  c.chunkFill = 0;
  c.stagedTaken = 0;
  c.stage = Stage::kOpen;
  return 0;
}

// Input bytes that make a full chunk or block.
uint32_t ChunkCapacity(const kx9_compressor& c) {
  return c.level == 0 ? kx9::kChunkSize : kx9::lib::kLevelBlockSize;
}

// Codes the chunk or block being filled; the last one when `last`.
void CodeChunk(kx9_compressor& c, bool last) {
  if (c.level == 0) {
    kx9::CompressChunk(c.exact.workArea, c.exact.progress, c.chunkFill, last);
  } else {
    const size_t size = kx9::lib::CodeLevelBlock(c.levels, c.chunkFill, last);
    WriteToSink(c.levels.out, static_cast<uint32_t>(size), &c.sink);
  }
  c.chunkFill = 0;
  if (last) {
    c.stage = Stage::kComplete;
  }
}

// Copies up to the rest of a chunk from `src`; returns how much it took.
size_t FillChunk(kx9_compressor& c, const uint8_t* src, size_t size) {
  const size_t take = std::min<size_t>(ChunkCapacity(c) - c.chunkFill, size);
  if (take != 0) {
    uint8_t* const input =
        c.level == 0 ? kx9::ChunkInput(c.exact.workArea) : kx9::lib::LevelBlockInput(c.levels);
    std::memcpy(input + c.chunkFill, src, take);
    c.chunkFill += static_cast<uint32_t>(take);
  }
  return take;
}

}  // namespace

extern "C" {

size_t kx9_compress_bound(size_t size) {
  // 16 header bits, at most 9 bits per input byte, 16 bits of end symbol.
  const size_t eighths = size / 8 + (size % 8 != 0 ? 1 : 0);
  if (size > SIZE_MAX - 4 - eighths) {
    return 0;
  }
  return 4 + size + eighths;
}

size_t kx9_compressor_size(void) {
  return sizeof(kx9_compressor) + kAlignment - 1;
}

kx9_compressor* kx9_compressor_init(void* memory, size_t size) {
  if (memory == nullptr || size < kx9_compressor_size()) {
    return nullptr;
  }
  const auto address = reinterpret_cast<uintptr_t>(memory);
  void* const aligned = reinterpret_cast<void*>((address + kAlignment - 1) & ~(kAlignment - 1));
  auto* c = new (aligned) kx9_compressor();  // value-initialised: all zero
  c->stage = Stage::kNone;
  c->allocation = nullptr;
  return c;
}

kx9_compressor* kx9_compressor_create(void) {
  void* const memory = std::malloc(kx9_compressor_size());
  kx9_compressor* const c = kx9_compressor_init(memory, kx9_compressor_size());
  if (c != nullptr) {
    c->allocation = memory;
  }
  return c;
}

void kx9_compressor_free(kx9_compressor* compressor) {
  if (compressor != nullptr && compressor->allocation != nullptr) {
    std::free(compressor->allocation);
  }
}

size_t kx9_compress(kx9_compressor* compressor, const kx9_options* options, const void* src,
                    size_t size, void* dst, size_t capacity) {
  if (compressor == nullptr || (src == nullptr && size != 0) || (dst == nullptr && capacity != 0)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_compressor& c = *compressor;
  const size_t begun = Begin(c, options, Sink{static_cast<uint8_t*>(dst), capacity, 0, false});
  if (begun != 0) {
    return begun;
  }
  const auto* input = static_cast<const uint8_t*>(src);
  size_t left = size;
  for (;;) {
    const size_t taken = FillChunk(c, input, left);
    input += taken;
    left -= taken;
    // A full chunk is coded as one that more input may follow, exactly as
    // the engine does with a read callback; the last chunk may be empty.
    const bool last = c.chunkFill < ChunkCapacity(c);
    CodeChunk(c, last);
    if (c.sink.overflow) {
      c.stage = Stage::kNone;
      return ErrorResult(KX9_ERROR_DST_TOO_SMALL);
    }
    if (last) {
      break;
    }
  }
  c.stage = Stage::kNone;
  return c.sink.pos;
}

size_t kx9_compress_begin(kx9_compressor* compressor, const kx9_options* options) {
  if (compressor == nullptr) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  return Begin(*compressor, options, Sink{compressor->staged, kStagedCapacity, 0, false});
}

size_t kx9_compress_stream(kx9_compressor* compressor, kx9_out_buffer* out, kx9_in_buffer* in,
                           kx9_end_directive end) {
  if (compressor == nullptr || !kx9::lib::BufferIsSound(out) || !kx9::lib::BufferIsSound(in) ||
      (end != KX9_CONTINUE && end != KX9_FINISH)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_compressor& c = *compressor;
  const bool finishing = end == KX9_FINISH;
  switch (c.stage) {
    case Stage::kNone:
      return ErrorResult(KX9_ERROR_STAGE);
    case Stage::kOpen:
      if (finishing) {
        c.stage = Stage::kFinishing;
      }
      break;
    case Stage::kFinishing:
      if (!finishing) {
        return ErrorResult(KX9_ERROR_STAGE);
      }
      break;
    case Stage::kComplete:
      if (!finishing || in->pos != in->size) {
        return ErrorResult(KX9_ERROR_STAGE);
      }
      break;
  }

  const auto* src = static_cast<const uint8_t*>(in->src);
  auto* dst = static_cast<uint8_t*>(out->dst);
  for (;;) {
    // Drain what is staged; code more only once all of it is out.
    const size_t staged = c.sink.pos - c.stagedTaken;
    const size_t room = out->size - out->pos;
    const size_t copied = std::min(staged, room);
    if (copied != 0) {
      std::memcpy(dst + out->pos, c.staged + c.stagedTaken, copied);
      out->pos += copied;
      c.stagedTaken += copied;
    }
    if (copied < staged || c.stage == Stage::kComplete) {
      break;
    }
    c.sink.pos = 0;
    c.stagedTaken = 0;
    in->pos += FillChunk(c, src + in->pos, in->size - in->pos);
    if (c.chunkFill == ChunkCapacity(c)) {
      CodeChunk(c, false);
    } else if (c.stage == Stage::kFinishing) {
      CodeChunk(c, true);  // all of `in` is taken: this is the last chunk
    } else {
      break;  // the chunk waits for more input
    }
    if (c.sink.overflow) {
      // Cannot happen: a chunk's stream always fits in the staging buffer.
      c.stage = Stage::kNone;
      return ErrorResult(KX9_ERROR_STAGE);
    }
  }
  // With KX9_FINISH the loop stops only when `out` is full or the last
  // chunk is coded, so 0 means complete.
  return c.sink.pos - c.stagedTaken;
}

}  // extern "C"
