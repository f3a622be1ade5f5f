// SPDX-License-Identifier: MIT
// kx9_count: one compression of one file, for counting its instructions.
//
//   valgrind --tool=callgrind --instr-atstart=no kx9_count CODEC FILE [MAX_BYTES]
//
// Reads FILE (its first MAX_BYTES bytes when given), makes the output buffer
// and the compressor's long-lived state, then switches callgrind's
// instrumentation on for the one call of CODEC (a name from bench/codecs.h)
// and off again, so that callgrind's total counts that call alone. Afterwards
// it checks that the output decodes to the input and prints
// "CODEC input-bytes output-bytes". Outside valgrind the requests do nothing
// and the program simply compresses once. scripts/bench.sh --instructions
// runs it for every file and codec and prints instructions per input byte.
#ifdef KX9_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "bench/codecs.h"

int main(int argc, char** argv) {
  using namespace kx9::bench;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kx9_count CODEC FILE [MAX_BYTES]\n");
    return 2;
  }
  const Codec* codec = FindCodec(argv[1]);
  if (codec == nullptr) {
    std::fprintf(stderr, "kx9_count: no codec is called %s\n", argv[1]);
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "kx9_count: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> in{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (argc == 4) {
    in.resize(std::min<size_t>(in.size(), std::strtoull(argv[3], nullptr, 10)));
  }
  if (in.size() > codec->maxInput) {
    std::fprintf(stderr, "kx9_count: %s is too large for %s\n", argv[2], codec->name);
    return 1;
  }
  PrepareCodecs();
  // Zero-filled, so that no page of it is first touched inside the call.
  std::vector<uint8_t> out(std::max(codec->bound(in.size()), in.size()));

  CALLGRIND_START_INSTRUMENTATION;
  const size_t produced = codec->compress(in.data(), in.size(), out.data(), out.size());
  CALLGRIND_STOP_INSTRUMENTATION;

  if (produced == 0 || !codec->decodesTo(std::span(out.data(), produced), in)) {
    std::fprintf(stderr, "kx9_count: %s on %s: the output does not decode to the input\n",
                 codec->name, argv[2]);
    return 1;
  }
  std::printf("%s %zu %zu\n", codec->name, in.size(), produced);
  return 0;
}
