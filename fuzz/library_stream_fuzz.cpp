// SPDX-License-Identifier: MIT
// The library's streaming calls with buffers of every size the fuzzer
// picks, at every level: a stream compressed in pieces equals the one-shot
// stream, it expands back in pieces, and any input expanded in pieces gives
// the one-shot expansion's result, offset and data, and kx9_expanded_size
// its result and report. Flushes at points the fuzzer picks leave a
// receiver of the stream so far at most one token (518 bytes) behind, never
// change bytes already out, and the finished stream expands to the data.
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
#include "tests/support/contexts.h"
#include "tests/support/random.h"
#include "tests/support/streaming.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  __builtin_printf("library_stream_fuzz: %s\n", what);
  std::abort();
}

kx9_expander* Expander() {
  static kx9_expander* const expander = kx9_expander_create();
  return expander;
}

// The receiver of a stream that is being flushed.
kx9_expander* Receiver() {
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
  const kx9::Streamed s = kx9::CompressInPieces(
      kx9::EveryLevelCompressor(), &options, std::span<const uint8_t>(data, size),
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

// Hands stream[from, size) to the receiver and appends what it delivers.
// Returns the bytes it took.
size_t Receive(const uint8_t* stream, size_t from, size_t size, kx9_end_directive end,
               std::vector<uint8_t>& data) {
  kx9_in_buffer in = {stream + from, size - from, 0};
  uint8_t room[4096];
  for (;;) {
    kx9_out_buffer out = {room, sizeof room, 0};
    const size_t result = kx9_expand_stream(Receiver(), &out, &in, end);
    data.insert(data.end(), room, room + out.pos);
    if (kx9_is_error(result)) {
      Fail("the receiver of a flushed stream found a fault");
    }
    if (out.pos < out.size) {
      return in.pos;
    }
  }
}

// Compresses `data` in pieces with a flush now and then, checking after each
// flush what the receiver of the stream so far delivers.
void CompressWithFlushes(const uint8_t* data, size_t size, const kx9_options& options,
                         kx9::Random& rng) {
  kx9_compressor* const c = kx9::EveryLevelCompressor();
  if (kx9_compress_begin(c, &options) != 0 || kx9_expand_begin(Receiver()) != 0) {
    Fail("begin failed");
  }
  std::vector<uint8_t> stream;
  std::vector<uint8_t> received;
  size_t receivedUpTo = 0;
  std::vector<uint8_t> room;
  size_t given = 0;
  for (uint64_t calls = 0;; ++calls) {
    if (calls > kx9::streaming::kCallLimit) {
      Fail("a flushed stream never completes");
    }
    const bool last = given == size;
    const kx9_end_directive end = last ? KX9_FINISH : rng() % 4 == 0 ? KX9_FLUSH : KX9_CONTINUE;
    const size_t inSize = last ? 0 : std::min(size - given, Piece(rng, false));
    kx9_in_buffer in = {data + given, inSize, 0};
    room.resize(Piece(rng, true));
    kx9_out_buffer out = {room.data(), room.size(), 0};
    size_t result = kx9_compress_stream(c, &out, &in, end);
    if (kx9_is_error(result)) {
      Fail(kx9_result_string(result));
    }
    given += in.pos;
    stream.insert(stream.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
    // Drain a flush or the end with room for everything.
    while (result != 0 && end != KX9_CONTINUE) {
      uint8_t drain[512];
      kx9_out_buffer more = {drain, sizeof drain, 0};
      kx9_in_buffer none = {nullptr, 0, 0};
      result = kx9_compress_stream(c, &more, &none, end);
      if (kx9_is_error(result)) {
        Fail(kx9_result_string(result));
      }
      stream.insert(stream.end(), drain, drain + more.pos);
    }
    if (end == KX9_FLUSH) {
      receivedUpTo += Receive(stream.data(), receivedUpTo, stream.size(), KX9_CONTINUE, received);
      if (received.size() > given || given - received.size() > 518 ||
          (!received.empty() && std::memcmp(received.data(), data, received.size()) != 0)) {
        Fail("after a flush the receiver is more than a token behind");
      }
    }
    if (end == KX9_FINISH) {
      break;
    }
  }
  Receive(stream.data(), receivedUpTo, stream.size(), KX9_FINISH, received);
  kx9_report report{};
  kx9_expander_report(Receiver(), &report);
  if (report.error != KX9_OK || report.stream_offset != stream.size() || received.size() != size ||
      (size != 0 && std::memcmp(received.data(), data, size) != 0)) {
    Fail("a flushed stream does not expand back to its data");
  }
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
  const kx9_options options = {sizeof(kx9_options), dictionary, level, 0};
  const size_t streamSize = kx9_compress(kx9::EveryLevelCompressor(), &options, data, size,
                                         oneShot.data(), oneShot.size());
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
  CompressWithFlushes(data, size, options, rng);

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
  kx9_report sized{};
  const size_t sizeResult = kx9_expanded_size(Expander(), data, size, &sized);
  if (kx9_get_error(sizeResult) != once.error ||
      (once.error == KX9_OK && sizeResult != once.data.size()) || sized.error != once.error ||
      sized.stream_offset != once.report.stream_offset ||
      sized.data_bytes != once.report.data_bytes) {
    Fail("kx9_expanded_size differs from one-shot expansion");
  }
  return 0;
}
