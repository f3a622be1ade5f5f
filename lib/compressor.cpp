// SPDX-License-Identifier: MIT
// Compression through the library: the compressor context, one-shot
// compression and streaming.
//
// A compressor holds one encoder (lib/encoder.h: the exact engine at the
// default level, a parser at the others) and feeds it whole pieces of input.
// One-shot compression gives the encoder the caller's destination as its
// sink; streaming gives it a staging buffer that the caller drains through
// `out`, so the stream is the same whatever pieces the input comes in. A
// compressor made for several workers also holds a parallel encoder
// (lib/parallel_encoder.h), which codes the default level's long inputs on
// its threads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kx9.h"
#include "lib/compressor.h"
#include "lib/encoder.h"
#include "lib/options.h"
#include "lib/parallel_encoder.h"
#include "lib/results.h"

namespace {

using kx9::lib::ErrorResult;

enum class Stage {
  kNone,       // no stream: kx9_compress_begin() comes first
  kOpen,       // taking input
  kFinishing,  // KX9_FINISH was given; input left in `in` is the last
  kComplete,   // the last piece is coded; the staged stream drains
};

}  // namespace

// The context; its encoder's state and its staging buffer follow it in the
// same memory, sized for the highest level it was made for.
struct kx9_compressor {
  kx9::lib::Encoder encoder;
  Stage stage;
  uint32_t pieceFill;  // input bytes in the piece being filled
  bool unflushed;      // input taken, or the header unwritten, since the last flush
  kx9::lib::Sink sink;
  uint8_t* staged;  // one piece of stream, for streaming
  size_t stagedCapacity;
  size_t stagedTaken;                   // staged bytes already written to `out`
  void* allocation;                     // what kx9_compressor_create() allocated, or null
  kx9::lib::ParallelEncoder* parallel;  // for most->workers >= 2, or null
  unsigned workers;                     // the most a call may ask for
  bool threaded;                        // the stream in progress is the parallel encoder's
  bool inputFinished;                   // it has been told that no input follows
};

namespace {

constexpr size_t AlignUp(size_t size, size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

constexpr size_t kAlignment = alignof(kx9_compressor) > kx9::lib::kEncoderStateAlignment
                                  ? alignof(kx9_compressor)
                                  : kx9::lib::kEncoderStateAlignment;

// Where the parts of a compressor for levels up to `maxLevel` lie, from its
// aligned start.
struct Layout {
  size_t state;
  size_t staged;
  size_t total;
};

Layout LayoutFor(int maxLevel) {
  const size_t state = AlignUp(sizeof(kx9_compressor), kx9::lib::kEncoderStateAlignment);
  const size_t staged = state + kx9::lib::EncoderStateSize(maxLevel);
  return {state, staged, staged + kx9::lib::PieceStreamCapacity(maxLevel)};
}

// The highest level a context for `most` serves, or -1 for options the
// library refuses.
int MaxLevelOf(const kx9_options* most) {
  kx9::lib::Settings settings;
  return kx9::lib::ResolveOptions(most, settings) ? settings.level : -1;
}

unsigned WorkersOf(const kx9_options* most) {
  kx9::lib::Settings settings;
  return kx9::lib::ResolveOptions(most, settings) ? settings.workers : 1;
}

// Whether a stream with `settings` goes to the parallel encoder.
bool Threaded(const kx9_compressor& c, const kx9::lib::Settings& settings) {
  return c.parallel != nullptr && settings.level == 0 && settings.workers >= 2;
}

// Sets up a fresh stream whose bytes go to `sink`, or to the parallel
// encoder when `mayThread` and the options ask for workers.
size_t Begin(kx9_compressor& c, const kx9_options* options, kx9::lib::Sink sink, bool mayThread) {
  c.stage = Stage::kNone;
  kx9::lib::Settings settings;
  if (!kx9::lib::ResolveOptions(options, settings)) {
    return ErrorResult(KX9_ERROR_BAD_OPTIONS);
  }
  if (settings.level > c.encoder.maxLevel || settings.workers > c.workers) {
    return ErrorResult(KX9_ERROR_BEYOND_CONTEXT);
  }
  c.threaded = mayThread && Threaded(c, settings);
  c.inputFinished = false;
  if (c.threaded) {
    kx9::lib::BeginStream(*c.parallel, settings.workers, settings.dictionarySize);
    c.stage = Stage::kOpen;
    return 0;
  }
  c.sink = sink;
  kx9::lib::BeginEncoder(c.encoder, settings.level, settings.dictionarySize, c.sink);
  c.pieceFill = 0;
  c.unflushed = true;
  c.stagedTaken = 0;
  c.stage = Stage::kOpen;
  return 0;
}

// Codes the piece being filled; the last one when `last`.
void CodePiece(kx9_compressor& c, bool last) {
  kx9::lib::EncodePiece(c.encoder, c.pieceFill, last);
  c.pieceFill = 0;
  if (last) {
    c.stage = Stage::kComplete;
  }
}

// Copies up to the rest of a piece from `src`; returns how much it took.
size_t FillPiece(kx9_compressor& c, const uint8_t* src, size_t size) {
  const size_t take = std::min<size_t>(kx9::lib::PieceSize(c.encoder) - c.pieceFill, size);
  if (take != 0) {
    std::memcpy(kx9::lib::PieceInput(c.encoder) + c.pieceFill, src, take);
    c.pieceFill += static_cast<uint32_t>(take);
    c.unflushed = true;
  }
  return take;
}

// Codes the piece being filled, however short, and every whole byte coded
// so far goes to the sink.
void FlushPiece(kx9_compressor& c) {
  kx9::lib::FlushPiece(c.encoder, c.pieceFill);
  c.pieceFill = 0;
  c.unflushed = false;
}

bool PieceIsFull(const kx9_compressor& c) {
  return c.pieceFill == kx9::lib::PieceSize(c.encoder);
}

// kx9_compress_stream() on the parallel encoder: input goes to its slots as
// they have room, stream straight to `out`. Returns 0 once complete (or, with
// KX9_CONTINUE, once it waits for input), 1 while stream waits for room.
size_t StreamThreaded(kx9_compressor& c, kx9_out_buffer* out, kx9_in_buffer* in, bool finishing) {
  kx9::lib::ParallelEncoder& encoder = *c.parallel;
  const auto* src = static_cast<const uint8_t*>(in->src);
  if (c.stage == Stage::kComplete) {
    return 0;
  }
  for (;;) {
    const size_t taken = kx9::lib::TakeInput(encoder, src + in->pos, in->size - in->pos);
    in->pos += taken;
    if (finishing && in->pos == in->size && !c.inputFinished) {
      kx9::lib::FinishInput(encoder);
      c.inputFinished = true;
    }
    kx9::lib::StreamOut stream{static_cast<uint8_t*>(out->dst), out->size, out->pos};
    const bool complete = kx9::lib::Produce(encoder, stream);
    const bool wrote = stream.pos != out->pos;
    out->pos = stream.pos;
    if (complete) {
      c.stage = Stage::kComplete;
      return 0;
    }
    if (kx9::lib::WantsRoom(encoder)) {
      return 1;
    }
    // It waits for input: go on while there is some it can take.
    if (in->pos == in->size || (taken == 0 && !wrote)) {
      return c.inputFinished ? 1 : 0;
    }
  }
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

}  // extern "C"

namespace {

size_t ContextSize(int maxLevel) {
  return LayoutFor(maxLevel).total + kAlignment - 1;
}

kx9_compressor* PlaceCompressor(void* memory, int maxLevel) {
  const auto address = reinterpret_cast<uintptr_t>(memory);
  auto* const base = reinterpret_cast<uint8_t*>((address + kAlignment - 1) & ~(kAlignment - 1));
  const Layout layout = LayoutFor(maxLevel);
  std::memset(base, 0, layout.total);
  auto* c = new (base) kx9_compressor();
  c->encoder.state = base + layout.state;
  c->encoder.maxLevel = maxLevel;
  c->staged = base + layout.staged;
  c->stagedCapacity = layout.total - layout.staged;
  c->stage = Stage::kNone;
  c->allocation = nullptr;
  c->parallel = nullptr;
  c->workers = 1;
  return c;
}

}  // namespace

kx9_compressor* kx9::lib::CreateCompressor(const kx9_options* most, uint32_t segmentBytes) {
  const int maxLevel = MaxLevelOf(most);
  if (maxLevel < 0) {
    return nullptr;
  }
  void* const memory = std::malloc(ContextSize(maxLevel));
  if (memory == nullptr) {
    return nullptr;
  }
  kx9_compressor* const c = PlaceCompressor(memory, maxLevel);
  c->allocation = memory;
  const unsigned workers = WorkersOf(most);
  if (workers >= 2) {
    c->parallel = CreateParallelEncoder(workers, segmentBytes);
    if (c->parallel == nullptr) {
      std::free(memory);
      return nullptr;
    }
    c->workers = workers;
  }
  return c;
}

extern "C" {

size_t kx9_compressor_size(const kx9_options* most) {
  const int maxLevel = MaxLevelOf(most);
  return maxLevel < 0 || WorkersOf(most) >= 2 ? 0 : ContextSize(maxLevel);
}

kx9_compressor* kx9_compressor_init(void* memory, size_t size, const kx9_options* most) {
  const int maxLevel = MaxLevelOf(most);
  if (memory == nullptr || maxLevel < 0 || WorkersOf(most) >= 2 ||
      size < kx9_compressor_size(most)) {
    return nullptr;
  }
  return PlaceCompressor(memory, maxLevel);
}

kx9_compressor* kx9_compressor_create(const kx9_options* most) {
  return kx9::lib::CreateCompressor(most, kx9::lib::kDefaultSegmentBytes);
}

void kx9_compressor_free(kx9_compressor* compressor) {
  if (compressor != nullptr && compressor->allocation != nullptr) {
    kx9::lib::FreeParallelEncoder(compressor->parallel);
    std::free(compressor->allocation);
  }
}

size_t kx9_compress(kx9_compressor* compressor, const kx9_options* options, const void* src,
                    size_t size, void* dst, size_t capacity) {
  if (compressor == nullptr || (src == nullptr && size != 0) || (dst == nullptr && capacity != 0)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_compressor& c = *compressor;
  kx9::lib::Settings settings;
  if (kx9::lib::ResolveOptions(options, settings) && settings.workers <= c.workers &&
      Threaded(c, settings) &&
      size / settings.workers >= kx9::lib::EncoderSegmentBytes(*c.parallel)) {
    c.stage = Stage::kNone;
    kx9::lib::StreamOut out{static_cast<uint8_t*>(dst), capacity, 0};
    if (!kx9::lib::CompressWhole(*c.parallel, settings.workers, settings.dictionarySize,
                                 static_cast<const uint8_t*>(src), size, out)) {
      return ErrorResult(KX9_ERROR_DST_TOO_SMALL);
    }
    return out.pos;
  }
  // Shorter inputs, other levels and one thread: the encoder on this thread.
  const size_t begun =
      Begin(c, options, kx9::lib::Sink{static_cast<uint8_t*>(dst), capacity, 0, false}, false);
  if (begun != 0) {
    return begun;
  }

  const auto* input = static_cast<const uint8_t*>(src);
  size_t left = size;
  for (;;) {
    const size_t taken = FillPiece(c, input, left);
    input += taken;
    left -= taken;
    // A full piece is coded as one that more input may follow, exactly as
    // the engine does with a read callback; the last piece may be empty.
    const bool last = !PieceIsFull(c);
    CodePiece(c, last);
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
  return Begin(*compressor, options,
               kx9::lib::Sink{compressor->staged, compressor->stagedCapacity, 0, false}, true);
}

size_t kx9_compress_stream(kx9_compressor* compressor, kx9_out_buffer* out, kx9_in_buffer* in,
                           kx9_end_directive end) {
  if (compressor == nullptr || !kx9::lib::BufferIsSound(out) || !kx9::lib::BufferIsSound(in) ||
      (end != KX9_CONTINUE && end != KX9_FINISH && end != KX9_FLUSH)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_compressor& c = *compressor;
  const bool finishing = end == KX9_FINISH;
  const bool flushing = end == KX9_FLUSH;
  if (c.threaded && flushing) {
    // The workers' segments meet only where their parses agree, and a flush
    // ends the parse where the input ends: a threaded stream has no flush.
    return ErrorResult(KX9_ERROR_STAGE);
  }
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
  if (c.threaded) {
    return StreamThreaded(c, out, in, finishing);
  }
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
    in->pos += FillPiece(c, src + in->pos, in->size - in->pos);
    if (PieceIsFull(c)) {
      CodePiece(c, false);
    } else if (c.stage == Stage::kFinishing) {
      CodePiece(c, true);  // all of `in` is taken: this is the last piece
    } else if (flushing && c.unflushed) {
      FlushPiece(c);  // all of `in` is taken: code it and push it out
    } else {
      break;  // the piece waits for more input
    }
    if (c.sink.overflow) {
      // Cannot happen: a piece's stream always fits in the staging buffer.
      c.stage = Stage::kNone;
      return ErrorResult(KX9_ERROR_STAGE);
    }
  }
  // With KX9_FINISH the loop stops only when `out` is full or the last
  // piece is coded, so 0 means complete; with KX9_FLUSH only when `out` is
  // full or all the input is coded and out.
  return c.sink.pos - c.stagedTaken;
}

}  // extern "C"
