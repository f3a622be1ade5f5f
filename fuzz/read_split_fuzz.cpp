// SPDX-License-Identifier: MIT
// Fuzzes the engine with read callbacks that deliver the input in random
// pieces, on a work area kept across all inputs of the fuzzing run.
//
// The engine asks each read for the rest of a 4096-byte chunk and asks again
// until the chunk is full or a read returns 0; a caller may deliver as little
// as one byte at a time. The first input byte picks the dictionary (bits 0
// and 1) and how the pieces are drawn (bits 2 to 4); the next two bytes seed
// the pieces; the rest is the data. Pieces are 1 to 4096 bytes, and in most
// modes often 1 to 16, so that chunks fill in many small steps.
//
// Checks:
// - the stream made on the kept work area decodes back to the data;
// - on a zeroed work area the stream is the same whatever the pieces (two
//   different splits, and the whole chunk at a time);
// - that stream equals QAV_Compress's (the memory driver's, for the 2048-byte
//   dictionary) on a zeroed library work area;
// - every write but the last carries 2048 bytes, and the last 0 to 2048;
// - every read asks for the rest of the chunk, and none follows a 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/random.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "read_split_fuzz: %s\n", what);
    std::abort();
  }
}

// How the pieces are drawn: the chance in 8 of a small piece (1 to 16 bytes)
// rather than one of 1 to 4096 bytes. Mode 0 always takes the whole request.
constexpr int kSmallChanceByMode[8] = {-1, 0, 2, 4, 6, 7, 8, 8};

struct Splitter {
  const uint8_t* data;
  uint32_t size;
  uint32_t position = 0;
  int smallChance;  // -1: deliver all that is asked for
  kx9::Random rng;
  uint32_t chunkFill = 0;  // bytes of the current chunk delivered so far
  bool ended = false;
  std::vector<uint8_t> stream;
  std::vector<uint32_t> writeSizes;

  Splitter(const uint8_t* d, uint32_t n, int chance, uint32_t seed)
      : data(d), size(n), smallChance(chance), rng(seed + 1) {}

  uint32_t Piece(uint32_t asked) {
    if (smallChance < 0) {
      return asked;
    }
    const bool small = static_cast<int>(rng() % 8) < smallChance;
    const uint32_t piece = 1 + static_cast<uint32_t>(rng() % (small ? 16 : 4096));
    return std::min(piece, asked);
  }

  static uint32_t OnRead(uint8_t* buffer, uint32_t& asked, void* param) {
    auto& self = *static_cast<Splitter*>(param);
    Check(!self.ended, "a read after a read that returned 0");
    Check(asked == kx9::kChunkSize - self.chunkFill, "a read that asks for less than the chunk");
    const uint32_t count = std::min(self.Piece(asked), self.size - self.position);
    if (count == 0) {
      self.ended = true;
      return 0;
    }
    std::memcpy(buffer, self.data + self.position, count);
    self.position += count;
    self.chunkFill = (self.chunkFill + count) % kx9::kChunkSize;
    return count;
  }

  static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Splitter*>(param);
    self.writeSizes.push_back(size);
    self.stream.insert(self.stream.end(), buffer, buffer + size);
  }
};

// One run of the engine on `workArea`, with the reads split as `chance` and
// `seed` say, and the checks that hold for every run.
std::vector<uint8_t> Run(kx9::EngineWorkArea& workArea, const uint8_t* data, uint32_t size,
                         uint32_t dictionarySize, int chance, uint32_t seed) {
  Splitter splitter(data, size, chance, seed);
  const uint32_t result =
      kx9::CompressStream(Splitter::OnRead, Splitter::OnWrite, workArea, &splitter, dictionarySize);
  Check(result == kx9::kCompressOk, "the engine refused the run");
  Check(splitter.ended && splitter.position == size, "the input was not read to its end");
  Check(!splitter.writeSizes.empty(), "no write");
  for (size_t i = 0; i + 1 < splitter.writeSizes.size(); ++i) {
    Check(splitter.writeSizes[i] == kx9::kBlockSize, "a write before the last is not 2048 bytes");
  }
  Check(splitter.writeSizes.back() <= kx9::kBlockSize, "the last write exceeds 2048 bytes");
  return std::move(splitter.stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize < 3) {
    return 0;
  }
  constexpr uint32_t kDictionaries[] = {1024, 4096, 2048, 4096};
  const uint32_t dictionarySize = kDictionaries[input[0] & 3];
  const int chance = kSmallChanceByMode[(input[0] >> 2) & 7];
  const uint32_t seed = input[1] | (uint32_t{input[2]} << 8);
  const uint8_t* data = input + 3;
  const auto size = static_cast<uint32_t>(inputSize - 3);

  // The kept work area: what earlier inputs left in it may change the tokens
  // at the end of this one, never the data they decode to.
  static const auto kept = std::make_unique<kx9::EngineWorkArea>();
  const std::vector<uint8_t> reused = Run(*kept, data, size, dictionarySize, chance, seed);
  std::vector<uint8_t> decoded;
  const kx9::expand::ExpandResult expanded = kx9::expand::ExpandBuffer(reused, decoded);
  Check(expanded.error == kx9::expand::ExpandError::kNone, "the stream does not decode");
  Check(expanded.dictionarySize == dictionarySize, "the stream names another dictionary");
  Check(decoded.size() == size && (size == 0 || std::memcmp(decoded.data(), data, size) == 0),
        "the stream decodes to other data");

  // On a zeroed work area the stream depends on the data alone.
  const auto fresh = std::make_unique<kx9::EngineWorkArea>();
  const std::vector<uint8_t> first = Run(*fresh, data, size, dictionarySize, chance, seed);
  std::memset(fresh.get(), 0, sizeof(kx9::EngineWorkArea));
  const std::vector<uint8_t> second = Run(*fresh, data, size, dictionarySize, 8, seed ^ 0x5A5A);
  std::memset(fresh.get(), 0, sizeof(kx9::EngineWorkArea));
  const std::vector<uint8_t> whole = Run(*fresh, data, size, dictionarySize, -1, 0);
  Check(first == second && first == whole, "a fresh work area's stream depends on the pieces");

  // The memory driver on the library's zeroed work area makes the same stream.
  std::memset(&kx9::SharedWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  const uint32_t capacity = size + size / 8 + 64;
  std::vector<uint8_t> out(capacity);
  uint32_t count = 0;
  if (dictionarySize == kx9::kDictionary2K) {
    Check(kx9::CompressShared(data, size, out.data(), capacity, dictionarySize, count),
          "CompressBuffer did not store the stream");
  } else {
    const int32_t type =
        dictionarySize == kx9::kDictionary1K ? KX9_TYPE_DICT_1024 : KX9_TYPE_DICT_4096;
    count = static_cast<uint32_t>(QAV_Compress(type, data, size, out.data(), capacity));
  }
  out.resize(count);
  Check(out == first, "QAV_Compress made another stream");
  return 0;
}
