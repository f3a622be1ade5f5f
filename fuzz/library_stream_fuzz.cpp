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
#include <random>
#include <vector>

#include "kx9.h"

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
size_t Piece(std::mt19937& rng, bool mayBeZero) {
  const unsigned pick = rng() % 16;
  if (mayBeZero && pick == 0) {
    return 0;
  }
  return pick < 12 ? 1 + rng() % 16 : 1 + rng() % 5000;
}

std::vector<uint8_t> CompressInPieces(const uint8_t* data, size_t size, const kx9_options& options,
                                      std::mt19937& rng) {
  if (kx9_compress_begin(Compressor(), &options) != 0) {
    Fail("begin refused");
  }
  std::vector<uint8_t> stream;
  std::vector<uint8_t> room(5000);
  size_t given = 0;
  bool last = false;
  for (unsigned calls = 0;; ++calls) {
    if (calls > 100000000) {
      Fail("compression never completes");
    }
    const size_t inSize = last ? size - given : std::min(size - given, Piece(rng, false));
    kx9_in_buffer in = {data + given, inSize, 0};
    kx9_out_buffer out = {room.data(), Piece(rng, true), 0};
    last = given + inSize == size;
    const size_t result =
        kx9_compress_stream(Compressor(), &out, &in, last ? KX9_FINISH : KX9_CONTINUE);
    if (kx9_is_error(result)) {
      Fail(kx9_error_string(kx9_get_error(result)));
    }
    given += in.pos;
    stream.insert(stream.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
    if (last && in.pos == inSize && result == 0) {
      return stream;
    }
  }
}

struct Expansion {
  kx9_error error;
  kx9_report report;
  std::vector<uint8_t> data;
};

Expansion ExpandInPieces(const uint8_t* stream, size_t size, std::mt19937& rng) {
  Expansion x{KX9_OK, {}, {}};
  kx9_expand_begin(Expander());
  std::vector<uint8_t> room(5000);
  size_t given = 0;
  for (unsigned calls = 0;; ++calls) {
    if (calls > 100000000) {
      Fail("expansion never completes");
    }
    const size_t inSize = std::min(size - given, Piece(rng, false));
    kx9_in_buffer in = {stream + given, inSize, 0};
    kx9_out_buffer out = {room.data(), Piece(rng, true), 0};
    const bool last = given + inSize == size;
    const size_t result =
        kx9_expand_stream(Expander(), &out, &in, last ? KX9_FINISH : KX9_CONTINUE);
    given += in.pos;
    x.data.insert(x.data.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
    if (kx9_is_error(result)) {
      x.error = kx9_get_error(result);
      for (;;) {  // the data decoded before the fault
        kx9_in_buffer none = {nullptr, 0, 0};
        kx9_out_buffer drain = {room.data(), room.size(), 0};
        if (kx9_expand_stream(Expander(), &drain, &none, KX9_FINISH) != result) {
          Fail("a fault changed on a later call");
        }
        if (drain.pos == 0) {
          break;
        }
        x.data.insert(x.data.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(drain.pos));
      }
      break;
    }
    if (result == 0 && last && in.pos == inSize) {
      break;
    }
  }
  kx9_expander_report(Expander(), &x.report);
  return x;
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
  std::mt19937 rng(seed);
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
