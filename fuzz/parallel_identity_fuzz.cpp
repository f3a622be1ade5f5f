// SPDX-License-Identifier: MIT
// The default stream coded by worker threads against the stream of one
// thread, byte for byte, on any data, with segments of 4 to 12 KiB so that
// every input crosses many seams.
//
// Input: byte 0 picks the dictionary and the worker count (2 to 8), byte 1
// the segment size (1 to 3 chunks) and whether to stream, byte 2 how many
// copies of the data make the input (1 to 8, each copy with a few bytes
// changed, so that runs and repeats reach across seams), bytes 3 to 6 seed
// the changes and the streaming pieces, the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kx9.h"
#include "lib/compressor.h"
#include "tests/support/random.h"
#include "tests/support/streaming.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  __builtin_printf("parallel_identity_fuzz: %s\n", what);
  std::abort();
}

constexpr unsigned kMaxWorkers = 8;
constexpr unsigned kSegmentSizes = 3;

// One compressor per worker count and segment size, made once: each starts
// its threads when made.
kx9_compressor* Threaded(unsigned workers, unsigned segmentChunks) {
  static kx9_compressor* compressors[kMaxWorkers + 1][kSegmentSizes + 1] = {};
  kx9_compressor*& c = compressors[workers][segmentChunks];
  if (c == nullptr) {
    kx9_options most = KX9_OPTIONS_DEFAULT;
    most.workers = workers;
    c = kx9::lib::CreateCompressor(&most, segmentChunks * 4096u);
    if (c == nullptr) {
      Fail("no threaded compressor");
    }
  }
  return c;
}

kx9_compressor* Single() {
  static kx9_compressor* const c = kx9_compressor_create(nullptr);
  return c;
}

std::vector<uint8_t> OneShot(kx9_compressor* c, const kx9_options& options,
                             const std::vector<uint8_t>& input) {
  std::vector<uint8_t> out(kx9_compress_bound(input.size()));
  const size_t size = kx9_compress(c, &options, input.data(), input.size(), out.data(), out.size());
  if (kx9_is_error(size)) {
    Fail("kx9_compress failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 7) {
    return 0;
  }
  static constexpr unsigned kDictionaries[] = {1024, 2048, 4096};
  const unsigned dictionary = kDictionaries[(bytes[0] >> 4) % 3];
  const unsigned workers = 2 + (bytes[0] & 15) % (kMaxWorkers - 1);
  const unsigned segmentChunks = 1 + (bytes[1] & 15) % kSegmentSizes;
  const bool streaming = (bytes[1] & 16) != 0;
  const unsigned copies = 1 + bytes[2] % 8;
  uint32_t seed = 0;
  std::memcpy(&seed, bytes + 3, 4);
  kx9::Random rng(seed);
  const uint8_t* data = bytes + 7;
  const size_t dataSize = size - 7;

  std::vector<uint8_t> input;
  input.reserve(dataSize * copies);
  for (unsigned i = 0; i < copies; ++i) {
    const size_t from = input.size();
    input.insert(input.end(), data, data + dataSize);
    for (unsigned change = 0; i != 0 && dataSize != 0 && change < 4; ++change) {
      input[from + rng.Below(static_cast<uint32_t>(dataSize))] = rng.Byte();
    }
  }

  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.dictionary_size = dictionary;
  const std::vector<uint8_t> expected = OneShot(Single(), options, input);
  options.workers = workers;
  kx9_compressor* const c = Threaded(workers, segmentChunks);
  if (OneShot(c, options, input) != expected) {
    Fail("one-shot stream differs from one thread's");
  }
  if (streaming) {
    const kx9::Streamed s = kx9::CompressInPieces(c, &options, input, [&rng](bool forOutput) {
      if (forOutput && rng.Below(8) == 0) {
        return size_t{0};
      }
      return size_t{1} + rng.Below(rng.Percent(75) ? 64 : 20000);
    });
    if (!s.completed || s.result != 0) {
      Fail("streaming did not complete");
    }
    if (s.bytes != expected) {
      Fail("streamed stream differs from one thread's");
    }
  }
  return 0;
}
