// SPDX-License-Identifier: MIT
// The library's streaming calls with buffers of every size the fuzzer
// picks, at every level: a stream compressed in pieces equals the one-shot
// stream, it
// expands back in pieces, and any input expanded in pieces gives the one-shot
// expansion's result, offset and data.
//
// Input: byte 0 picks the dictionary and the level (0 to 9), bytes 1 to 4
// seed the piece sizes, the rest is the data (and, as it stands, a stream to
// expand).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "kx9.h"
#include "tests/support/random.h"
#include "tests/support/streaming.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  __builtin_printf("library_stream_fuzz: %s\n", what);
  std::abort();
}

kx9_compressor* Compressor() {
  // Serves every level.
  static const kx9_options kEveryLevel = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST};
  static kx9_compressor* const compressor = kx9_compressor_create(&kEveryLevel);
  return compressor;
}

kx9_expander* Expander() {
  static kx9_expander* const expander = kx9_expander_create();
  return expander;
}

// Pieces of 1 to 16 bytes most of the time, now and then up to 5000, and
// sometimes none at all for the output.
size_t Piece(kx9::Random& rng, bool mayBeZero) {
  const unsigned pick = rng() % 16;
  if (mayBeZero && pick == 0) {
    return 0;
  }
  return pick < 12 ? 1 + rng() % 16 : 1 + rng() % 5000;
}

struct Expansion {
  kx9_error error;
  kx9_report report;
  std::vector<uint8_t> data;
};

// The streaming calls in pieces (tests/support/streaming.h), held to their
// contract: they come to an end, and a fault stays the same on later calls.
std::vector<uint8_t> CompressInPieces(const uint8_t* data, size_t size, const kx9_options& options,
                                      kx9::Random& rng) {
  const kx9::Streamed s =
      kx9::CompressInPieces(Compressor(), &options, std::span<const uint8_t>(data, size),
                            [&rng](bool forOutput) { return Piece(rng, forOutput); });
  if (!s.completed) {
    Fail("compression never completes");
  }
  if (kx9_is_error(s.result)) {
    Fail(kx9_error_string(kx9_get_error(s.result)));
  }
  return s.bytes;
}

Expansion ExpandInPieces(const uint8_t* stream, size_t size, kx9::Random& rng) {
  const kx9::Streamed s =
      kx9::ExpandInPieces(Expander(), std::span<const uint8_t>(stream, size),
                          [&rng](bool forOutput) { return Piece(rng, forOutput); });
  if (!s.completed) {
    Fail("expansion never completes");
  }
  if (!s.faultKept) {
    Fail("a fault changed on a later call");
  }
  return {kx9_get_error(s.result), s.report, s.bytes};
}

Expansion ExpandOnce(const uint8_t* stream, size_t size, size_t capacity) {
  Expansion x{KX9_OK, {}, std::vector<uint8_t>(capacity)};
  const size_t result = kx9_expand(Expander(), stream, size, x.data.data(), capacity, &x.report);
  x.error = kx9_get_error(result);
  x.data.resize(static_cast<size_t>(x.report.data_bytes));
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* fuzz, size_t fuzzSize) {
  if (fuzzSize < 5) {
    return 0;
  }
  static constexpr unsigned kDictionaries[] = {1024, 2048, 4096};
  const unsigned dictionary = kDictionaries[fuzz[0] % 3];
  const int level = fuzz[0] / 3 % 10;
  uint32_t seed = 0;
  std::memcpy(&seed, fuzz + 1, 4);
  kx9::Random rng(seed);
  const uint8_t* data = fuzz + 5;
  const size_t size = fuzzSize - 5;

  // Compression in pieces equals one-shot compression and expands back.
  std::vector<uint8_t> oneShot(kx9_compress_bound(size));
  const kx9_options options = {sizeof(kx9_options), dictionary, level};
  const size_t streamSize =
      kx9_compress(Compressor(), &options, data, size, oneShot.data(), oneShot.size());
  if (kx9_is_error(streamSize)) {
    Fail("one-shot compression failed within the bound");
  }
  oneShot.resize(streamSize);
  if (CompressInPieces(data, size, options, rng) != oneShot) {
    Fail("streamed compression differs from one-shot");
  }
  const Expansion back = ExpandInPieces(oneShot.data(), oneShot.size(), rng);
  if (back.error != KX9_OK || back.data.size() != size ||
      (size != 0 && std::memcmp(back.data.data(), data, size) != 0)) {
    Fail("a stream does not expand back to its data");
  }

  // Any bytes as a stream: pieces and one-shot agree.
  const Expansion once = ExpandOnce(data, size, size_t{1} << 20);
  const Expansion pieces = ExpandInPieces(data, size, rng);
  if (once.error == KX9_ERROR_DST_TOO_SMALL) {
    return 0;  // more than a megabyte: the streamed data may go on
  }
  if (pieces.error != once.error || pieces.report.stream_offset != once.report.stream_offset ||
      pieces.report.data_bytes != once.report.data_bytes || pieces.data != once.data) {
    Fail("streamed expansion differs from one-shot");
  }
  return 0;
}
