// SPDX-License-Identifier: MIT
// libFuzzer target: the fast decoder against the reference decoder
// (tests/support/expand_comparison.h). Every way of driving the decoder,
// one-shot into destinations of many sizes, streaming with buffers of random
// sizes, its steps and its callbacks, must give the reference's results,
// reports, buffer positions and bytes, with any of the builds of the fast
// loop (chosen by a hash of the input).
//
// Input: when byte 0 is 0 (as in every stream), the whole input is a stream
// to decode. Otherwise byte 0 picks a level (0 to 9) and a dictionary, bytes
// 1 and 2 a damage (none, a bit flip or a
// truncation), and the rest is data (its first 3000 bytes for levels 4 to 9,
// which are slow), compressed and then decoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "expand/fast_loop.h"
#include "kx9.h"
#include "tests/support/contexts.h"
#include "tests/support/expand_comparison.h"

namespace {

uint64_t Seed(const uint8_t* bytes, size_t size) {
  uint64_t seed = 0x9E3779B97F4A7C15u ^ size;
  for (size_t i = 0; i < size && i < 16; ++i) {
    seed = (seed ^ bytes[i]) * 0x100000001B3u;
  }
  return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using kx9::expand::FastLoopKind;
  const uint64_t seed = Seed(bytes, size);
  static const FastLoopKind kLoops[] = {FastLoopKind::kGeneric, FastLoopKind::kBmi2,
                                        FastLoopKind::kBmi2Pext};
  if (!kx9::expand::SelectFastLoop(kLoops[seed % 3])) {
    kx9::expand::SelectFastLoop(FastLoopKind::kGeneric);
  }
  std::vector<uint8_t> stream;
  if (size == 0 || bytes[0] == 0) {
    stream.assign(bytes, bytes + size);
  } else if (size >= 3) {
    static const unsigned kDictionaries[] = {1024, 2048, 4096};
    const kx9_options options = {sizeof(kx9_options), kDictionaries[(bytes[0] >> 4) % 3],
                                 bytes[0] % 10, 0};
    const uint8_t* data = bytes + 3;
    // The slow levels on a few KB only: their streams decode like any other.
    const size_t dataSize = options.level >= 4 ? std::min<size_t>(size - 3, 3000) : size - 3;
    stream.resize(kx9_compress_bound(dataSize));
    const size_t n = kx9_compress(kx9::EveryLevelCompressor(), &options, data, dataSize,
                                  stream.data(), stream.size());
    if (kx9_is_error(n)) {
      std::fprintf(stderr, "expand_equivalence_fuzz: compression failed\n");
      std::abort();
    }
    stream.resize(n);
    const size_t where = (size_t{bytes[1]} << 8 | bytes[2]) % (stream.size() * 8 + 1);
    switch (bytes[1] % 4) {
      case 1:
        stream[where / 8 % stream.size()] ^= static_cast<uint8_t>(1u << (where % 8));
        break;
      case 2:
        stream.resize(where / 8);
        break;
      default:
        break;
    }
  }
  const std::string difference = kx9::comparison::CompareAll(stream, seed);
  if (!difference.empty()) {
    std::fprintf(stderr, "expand_equivalence_fuzz: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
