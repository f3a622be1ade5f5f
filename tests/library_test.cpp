// SPDX-License-Identifier: MIT
// The public library (kx9.h): one-shot and streaming compression against the
// module and the engine, one-shot and streaming expansion against the
// decoder driven directly, and the results of every fault and misuse.
#include "kx9.h"
#include "kx9_cmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/contexts.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/streaming.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

// Tests draw from this list with `rng() % 3`, so a fourth size would also need those draws
// changed, or it would never be picked there.
constexpr std::array<unsigned, 3> kDictionaries = {1024, 2048, 4096};

// A compressor for every level.
CompressorPtr NewCompressor() {
  // The highest level makes the context large enough for each lower one, so a single compressor
  // can serve calls at different levels. A failed creation is recorded with EXPECT, since ASSERT
  // cannot be used in a function that returns a value. The null pointer then still reaches the
  // caller.
  const kx9_options most = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST, 0};
  CompressorPtr c(kx9_compressor_create(&most));
  EXPECT_NE(c, nullptr);
  return c;
}
ExpanderPtr NewExpander() {
  ExpanderPtr e(kx9_expander_create());
  EXPECT_NE(e, nullptr);
  return e;
}

// Compresses at level 0 into a buffer sized by the library's own bound, then trims it to the size
// returned. The context is borrowed and can be used again afterwards.
Bytes CompressOnce(kx9_compressor* c, const Bytes& input, unsigned dictionarySize) {
  const kx9_options options = {sizeof(kx9_options), dictionarySize, 0, 0};
  Bytes out(kx9_compress_bound(input.size()));
  const size_t size = kx9_compress(c, &options, input.data(), input.size(), out.data(), out.size());
  EXPECT_FALSE(kx9_is_error(size)) << kx9_error_string(kx9_get_error(size));
  // The returned size_t holds either a size or an error. Resizing to an error value would ask for
  // an absurd amount of memory, so a failed call yields an empty result, and the comparison in the
  // calling test fails normally.
  out.resize(kx9_is_error(size) ? 0 : size);
  return out;
}

// Pieces of 1 to `maxPiece` bytes, drawn from `rng`; now and then no room at
// all for the output.
auto RandomPieces(Random& rng, size_t maxPiece) {
  // `rng` is captured by reference, so the caller's generator moves on with each draw and must
  // outlive the returned function. `maxPiece` is copied.
  return [&rng, maxPiece](bool forOutput) -> size_t {
    // About one output piece in eight is empty, which makes the library hold its output and resume
    // later. Input pieces are never empty, so input is always on offer until it runs out.
    if (forOutput && rng.Below(8) == 0) {
      return 0;
    }
    // `maxPiece` must be at least 1 and fit in 32 bits because of the cast. With 1, each piece
    // that is not empty is exactly one byte.
    return 1 + rng.Below(static_cast<uint32_t>(maxPiece));
  };
}

// Streams `input` through the compressor in pieces of random sizes from 1 to
// `maxPiece` (the out buffer sometimes empty).
Bytes CompressStreaming(kx9_compressor* c, const Bytes& input, unsigned dictionarySize, Random& rng,
                        size_t maxPiece) {
  const kx9_options options = {sizeof(kx9_options), dictionarySize, 0, 0};
  // The options match those of CompressOnce, level 0 and the same dictionary, so the two outputs
  // can be compared byte for byte.
  const Streamed s = CompressInPieces(c, &options, input, RandomPieces(rng, maxPiece));
  EXPECT_TRUE(s.completed) << "the stream never completed";
  EXPECT_EQ(s.result, 0u) << kx9_error_string(kx9_get_error(s.result));
  // A result of 0 means that the stream is complete and nothing waits. Anything else returns no
  // bytes, so a partial stream cannot be mistaken for a whole one.
  return s.result == 0 ? s.bytes : Bytes{};
}

// What the module gives on a fresh work area.
Bytes ModuleStream(const Bytes& input, int32_t type) {
  // The work area is shared between calls, so it is cleared first. Otherwise the expected stream
  // could depend on what an earlier test left there.
  ZeroSharedWorkArea();
  // The added 64 bytes matter for tiny inputs: an empty input still produces a stream, and twice
  // its size would leave no room at all.
  Bytes out(input.size() * 2 + 64);
  const int32_t size = QAV_Compress(type, input.data(), static_cast<uint32_t>(input.size()),
                                    out.data(), static_cast<uint32_t>(out.size()));
  out.resize(static_cast<size_t>(size));
  return out;
}

// What the engine gives on a fresh work area, for any dictionary.
Bytes EngineStream(const Bytes& input, uint32_t dictionarySize) {
  // The callbacks below capture nothing and reach their state through the `void* param` argument.
  // This struct is that state: the input, how far it has been read, and the output so far.
  struct Io {
    const Bytes* input;
    size_t pos;
    Bytes out;
  } io{&input, 0, {}};
  auto work = std::make_unique<EngineWorkArea>();
  // Zeroing the work area gives the engine the same starting point that ModuleStream gives the
  // module, so both can serve as references for a new stream.
  std::memset(work.get(), 0, sizeof(EngineWorkArea));
  const auto read = [](uint8_t* buffer, uint32_t& size, void* param) -> uint32_t {
    auto& io = *static_cast<Io*>(param);
    // Gives the engine what it asks for or what is left, whichever is smaller. With 100 bytes left
    // and 4096 asked for, it returns 100, and the next call returns 0 because nothing remains.
    const auto n = static_cast<uint32_t>(std::min<size_t>(size, io.input->size() - io.pos));
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (n != 0) {
      std::memcpy(buffer, io.input->data() + io.pos, n);
    }
    io.pos += n;
    return n;
  };
  const auto write = [](const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& io = *static_cast<Io*>(param);
    io.out.insert(io.out.end(), buffer, buffer + size);
  };
  EXPECT_EQ(CompressStream(read, write, *work, &io, dictionarySize), kCompressOk);
  return io.out;
}

// --- Version ---------------------------------------------------------------------

TEST(LibraryVersion, FunctionsAgreeWithTheMacros) {
  // The macros come from the header this test was compiled with and the functions from the linked
  // library, so a mismatch between the two shows up here.
  EXPECT_EQ(kx9_version_number(), static_cast<unsigned>(KX9_VERSION_NUMBER));
  EXPECT_STREQ(kx9_version_string(), KX9_VERSION_STRING);
  // The string must be exactly the three numbers joined by dots, so a suffix added to the version
  // string would fail this check.
  EXPECT_EQ(std::to_string(KX9_VERSION_MAJOR) + "." + std::to_string(KX9_VERSION_MINOR) + "." +
                std::to_string(KX9_VERSION_PATCH),
            KX9_VERSION_STRING);
}

// --- One-shot compression ----------------------------------------------------------

TEST(LibraryCompress, DefaultStreamIsTheModulesOnAFreshWorkArea) {
  const auto c = NewCompressor();
  // The sizes include nothing, a few bytes, both sides of 4096, and lengths that span many
  // dictionaries. The size is also the seed, so the size printed on failure is enough to rebuild
  // the input.
  for (const size_t size : {0u, 1u, 3u, 100u, 4095u, 4096u, 4097u, 20000u, 70001u}) {
    const Bytes input = Mixed(size, static_cast<uint32_t>(size));
    EXPECT_EQ(CompressOnce(c.get(), input, 4096), ModuleStream(input, KX9_TYPE_DICT_4096)) << size;
    EXPECT_EQ(CompressOnce(c.get(), input, 1024), ModuleStream(input, KX9_TYPE_DICT_1024)) << size;
    // For 2048 the reference is the engine driven directly, which takes the dictionary size as a
    // plain number, while the module is called with a type constant.
    EXPECT_EQ(CompressOnce(c.get(), input, 2048), EngineStream(input, 2048)) << size;
  }
}

// Takes the stream made with an explicit 4096 as the reference, then asks for the same stream in
// two other ways: no options at all, and options whose dictionary size is 0.
TEST(LibraryCompress, NullOptionsAndZeroDictionaryMean4096) {
  const auto c = NewCompressor();
  const Bytes input = Mixed(10000, 7);
  const Bytes expected = CompressOnce(c.get(), input, 4096);
  Bytes out(kx9_compress_bound(input.size()));
  EXPECT_EQ(kx9_compress(c.get(), nullptr, input.data(), input.size(), out.data(), out.size()),
            expected.size());
  // The buffer was sized by the bound, so the unused tail has to go before the bytes are compared.
  out.resize(expected.size());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(CompressOnce(c.get(), input, 0), expected);
}

// The compressor starts every stream fresh, so a reused one gives the
// stream a new one gives, whatever came before (including an abandoned
// stream and a failed call).
TEST(LibraryCompress, ReuseEqualsFresh) {
  // This one context lives through all the rounds. The misuse at the end of each round is
  // therefore what the next round's compression has to recover from.
  const auto c = NewCompressor();
  Random rng(11);
  for (int round = 0; round < 12; ++round) {
    const unsigned dictionary = kDictionaries[rng() % 3];
    const Bytes input = Mixed(rng() % 30000, static_cast<uint32_t>(rng()));
    const Bytes reused = CompressOnce(c.get(), input, dictionary);
    const auto fresh = NewCompressor();
    EXPECT_EQ(reused, CompressOnce(fresh.get(), input, dictionary)) << round;
    // Leave a stream half done, and a call that failed for lack of room.
    kx9_compress_begin(c.get(), nullptr);
    // Random bytes hardly compress, so 9000 of them cannot fit in the 100 bytes of room. That
    // leaves the stream with output pending and makes the one-shot call below fail.
    const Bytes other = RandomBytes(rng, 9000);
    std::vector<uint8_t> room(100);
    kx9_in_buffer in = {other.data(), other.size(), 0};
    kx9_out_buffer out = {room.data(), room.size(), 0};
    // The result is ignored on purpose: the call is there to leave the context in the middle of a
    // stream, which is never finished.
    kx9_compress_stream(c.get(), &out, &in, KX9_CONTINUE);
    // The one-shot call is made while the stream above is still open. It must report the lack of
    // room, not complain about the unfinished stream.
    EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), nullptr, other.data(), other.size(), room.data(),
                                         room.size())),
              KX9_ERROR_DST_TOO_SMALL);
  }
}

// Checks two promises for each input and dictionary: the stream never exceeds the bound, and a
// destination is accepted exactly when it can hold the stream.
TEST(LibraryCompress, BoundHoldsAndTheDestinationRuleIsExact) {
  const auto c = NewCompressor();
  Random rng(5);
  for (const size_t size : {0u, 1u, 7u, 8u, 9u, 100u, 4096u, 12345u, 50000u}) {
    // An alphabet of 256 gives data that barely compresses and pushes the size towards the bound.
    // An alphabet of 2 gives many matches and a much smaller stream.
    for (const unsigned alphabet : {256u, 2u}) {
      const Bytes input = RandomBytes(rng, size, alphabet);
      for (const unsigned dictionary : kDictionaries) {
        const Bytes stream = CompressOnce(c.get(), input, dictionary);
        // Even empty input must produce a stream. This is an ASSERT because `stream.size() - 1`
        // below would wrap around to a huge capacity if the stream were empty.
        ASSERT_FALSE(stream.empty());
        EXPECT_LE(stream.size(), kx9_compress_bound(size));
        const kx9_options options = {sizeof(kx9_options), dictionary, 0, 0};
        // Exactly the stream's size is enough; one byte less is not.
        Bytes exact(stream.size());
        EXPECT_EQ(kx9_compress(c.get(), &options, input.data(), size, exact.data(), exact.size()),
                  stream.size());
        EXPECT_EQ(exact, stream);
        const size_t shortResult =
            kx9_compress(c.get(), &options, input.data(), size, exact.data(), stream.size() - 1);
        EXPECT_EQ(kx9_get_error(shortResult), KX9_ERROR_DST_TOO_SMALL) << size;
      }
    }
  }
  EXPECT_EQ(kx9_compress_bound(0), 4u);
  // These values fit four bytes plus nine bits for each input byte, rounded up. Eight bytes take
  // 72 bits, so 9 + 4 = 13; nine bytes take 81 bits, so 11 + 4 = 15.
  EXPECT_EQ(kx9_compress_bound(8), 13u);
  EXPECT_EQ(kx9_compress_bound(9), 15u);
  // No size_t can hold the bound for this size, and 0 reports that. It cannot be confused with a
  // real bound, since even empty input needs 4.
  EXPECT_EQ(kx9_compress_bound(SIZE_MAX), 0u);
}

// Each bad set of options is given to both the one-shot call and the streaming begin, which must
// refuse it with the same error. The argument checks that follow pass null options, which are
// valid, so that the null pointer under test is the sole cause of the refusal.
TEST(LibraryCompress, RefusesBadOptionsAndArguments) {
  const auto c = NewCompressor();
  uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[64];
  struct Case {
    kx9_options options;
    kx9_error error;
  };
  constexpr size_t kSize = sizeof(kx9_options);
  // The first three cases are dictionary sizes other than the supported ones, including 4097, just
  // past the largest. The next two are levels above and below the range.
  for (const Case& k : {Case{{kSize, 512, 0, 0}, KX9_ERROR_BAD_OPTIONS},
                        Case{{kSize, 4097, 0, 0}, KX9_ERROR_BAD_OPTIONS},
                        Case{{kSize, 8192, 0, 0}, KX9_ERROR_BAD_OPTIONS},
                        Case{{kSize, 4096, 10, 0}, KX9_ERROR_BAD_OPTIONS},
                        Case{{kSize, 4096, -1, 0}, KX9_ERROR_BAD_OPTIONS},
                        // A layout older than the first, or newer than this library's.
                        Case{{0, 4096, 0, 0}, KX9_ERROR_BAD_OPTIONS},
                        Case{{offsetof(kx9_options, level), 4096, 0, 0}, KX9_ERROR_BAD_OPTIONS},
                        Case{{kSize + 1, 4096, 0, 0}, KX9_ERROR_BAD_OPTIONS}}) {
    EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), &k.options, src, 4, dst, 64)), k.error);
    EXPECT_EQ(kx9_get_error(kx9_compress_begin(c.get(), &k.options)), k.error);
  }
  EXPECT_EQ(kx9_get_error(kx9_compress(nullptr, nullptr, src, 4, dst, 64)), KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), nullptr, nullptr, 4, dst, 64)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), nullptr, src, 4, nullptr, 64)),
            KX9_ERROR_BAD_ARGUMENT);
  // An empty input needs no source.
  EXPECT_EQ(kx9_compress(c.get(), nullptr, nullptr, 0, dst, 64), 4u);
  EXPECT_EQ(kx9_get_error(kx9_compress_begin(nullptr, nullptr)), KX9_ERROR_BAD_ARGUMENT);
}

// --- Streaming compression ------------------------------------------------------------

TEST(LibraryCompressStream, AnyPiecesGiveTheOneShotStream) {
  const auto c = NewCompressor();
  // The seed can be set through the environment, to try other inputs or to repeat a failing run.
  // Without it the test uses 21 and is repeatable.
  Random rng(EnvOr("KX9_SEED", 21));
  for (int round = 0; round < 40; ++round) {
    const unsigned dictionary = kDictionaries[rng() % 3];
    // The first four rounds use sizes 0, 1, 2 and 3, which a random draw below 40000 would hardly
    // ever produce.
    const size_t size = round < 4 ? static_cast<size_t>(round) : rng() % 40000;
    const Bytes input = Mixed(size, static_cast<uint32_t>(rng()));
    // The one-shot call and the streaming call after it share the context, so this also relies on
    // each stream starting fresh.
    const Bytes expected = CompressOnce(c.get(), input, dictionary);
    // The piece limit follows the round: single bytes, small pieces, pieces near the dictionary
    // sizes, and a limit above the largest input, where one piece may carry everything.
    const size_t maxPiece = std::array<size_t, 4>{1, 16, 3000, 70000}[round % 4];
    EXPECT_EQ(CompressStreaming(c.get(), input, dictionary, rng, maxPiece), expected)
        << "round " << round << ", size " << size << ", pieces up to " << maxPiece;
  }
}

// Offers at most one byte of input and one byte of output room per call, so the compressor has to
// stop and resume at each byte boundary of the stream.
TEST(LibraryCompressStream, OneByteAtATimeBothWays) {
  const auto c = NewCompressor();
  const Bytes input = Mixed(9000, 99);
  const kx9_options options = {sizeof(kx9_options), 2048, 0, 0};
  ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
  Bytes stream;
  size_t given = 0;
  // Starts at a value other than 0, so the loop cannot end before the library itself has reported
  // completion.
  size_t result = 1;
  // Both conditions are needed. A call may return 0 while input remains to be given, and once the
  // input is used up there may still be output to drain.
  while (given < input.size() || result != 0) {
    uint8_t byte = 0;
    // True from the call that offers the final byte. With 9000 bytes that is when `given` is 8999,
    // and it stays true at 9000, so the draining calls keep passing KX9_FINISH with an empty
    // input.
    const bool last = given + 1 >= input.size();
    kx9_in_buffer in = {input.data() + given, given < input.size() ? 1u : 0u, 0};
    kx9_out_buffer out = {&byte, 1, 0};
    result = kx9_compress_stream(c.get(), &out, &in, last ? KX9_FINISH : KX9_CONTINUE);
    ASSERT_FALSE(kx9_is_error(result)) << kx9_error_string(kx9_get_error(result));
    // Advances by what was taken, not by what was offered. A call may take nothing while earlier
    // output still waits, and the same byte is then offered again.
    given += in.pos;
    if (out.pos == 1)
      stream.push_back(byte);
  }
  const auto fresh = NewCompressor();
  EXPECT_EQ(stream, CompressOnce(fresh.get(), input, 2048));
}

// Stalls a stream by giving it no output room, then finishes it and compares the whole with a
// one-shot result. Output that waited must come out first, with nothing lost or repeated.
TEST(LibraryCompressStream, ReportsWhatWaitsAndKeepsOrder) {
  const auto c = NewCompressor();
  const Bytes input = RandomBytes(20000, 8);
  ASSERT_EQ(kx9_compress_begin(c.get(), nullptr), 0u);
  // With no room at all, full chunks are coded and wait.
  kx9_in_buffer in = {input.data(), input.size(), 0};
  // A null buffer is acceptable here because its size is 0.
  kx9_out_buffer none = {nullptr, 0, 0};
  const size_t waiting = kx9_compress_stream(c.get(), &none, &in, KX9_CONTINUE);
  ASSERT_FALSE(kx9_is_error(waiting));
  EXPECT_GT(waiting, 0u);
  // Input is taken although nothing could be written, so callers must go by `in.pos` and not
  // assume that a call without output room did nothing.
  EXPECT_GT(in.pos, 0u);
  // Input after KX9_FINISH's input is refused; so is a missing FINISH.
  Bytes rest;
  std::vector<uint8_t> room(1 << 16);
  size_t result = 0;
  do {
    kx9_out_buffer out = {room.data(), room.size(), 0};
    // `in` is the same buffer as in the stalled call, so its `pos` carries on from there. Once the
    // input is used up, further calls with KX9_FINISH just drain what is left.
    result = kx9_compress_stream(c.get(), &out, &in, KX9_FINISH);
    ASSERT_FALSE(kx9_is_error(result));
    // `room` is reused for each call, so the first `out.pos` bytes alone belong to this piece.
    rest.insert(rest.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
  } while (result != 0);
  EXPECT_EQ(in.pos, input.size());
  const auto fresh = NewCompressor();
  EXPECT_EQ(rest, CompressOnce(fresh.get(), input, 4096));
  kx9_in_buffer more = {input.data(), 1, 0};
  kx9_out_buffer out = {room.data(), room.size(), 0};
  // The stream ended in the loop above, so one more byte is refused whichever directive comes with
  // it. A new begin is needed before the context takes input again.
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &more, KX9_FINISH)), KX9_ERROR_STAGE);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &more, KX9_CONTINUE)),
            KX9_ERROR_STAGE);
}

// Checks calls made at the wrong stage and calls with bad buffers. The two kinds have different
// errors, so the order of the steps matters.
TEST(LibraryCompressStream, RefusesMisuse) {
  const auto c = NewCompressor();
  uint8_t byte = 0;
  uint8_t room[16];
  kx9_in_buffer in = {&byte, 1, 0};
  kx9_out_buffer out = {room, sizeof room, 0};
  // Before any begin.
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_CONTINUE)), KX9_ERROR_STAGE);
  // Without an open stream the calls below could be refused for their stage, and the checks of
  // their arguments would prove nothing.
  ASSERT_EQ(kx9_compress_begin(c.get(), nullptr), 0u);
  // The position is 2 in a buffer of 1 byte. A remaining length worked out as size minus pos would
  // wrap around, so the library must compare the two first.
  kx9_in_buffer pastEnd = {&byte, 1, 2};
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &pastEnd, KX9_CONTINUE)),
            KX9_ERROR_BAD_ARGUMENT);
  kx9_out_buffer outPastEnd = {room, sizeof room, sizeof room + 1};
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &outPastEnd, &in, KX9_CONTINUE)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), nullptr, &in, KX9_CONTINUE)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, nullptr, KX9_CONTINUE)),
            KX9_ERROR_BAD_ARGUMENT);
  // A failed begin leaves no stream.
  const kx9_options bad = {sizeof(kx9_options), 100, 0, 0};
  // A stream was begun successfully earlier in this test. After this failed begin it cannot be
  // continued either, as the stage error on the next call shows.
  EXPECT_EQ(kx9_get_error(kx9_compress_begin(c.get(), &bad)), KX9_ERROR_BAD_OPTIONS);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_CONTINUE)), KX9_ERROR_STAGE);
}

// --- Contexts in caller memory ----------------------------------------------------------

TEST(LibraryContexts, InitInCallerMemoryOfAnyAlignment) {
  const Bytes input = Mixed(30000, 4);
  const auto reference = NewCompressor();
  const Bytes expected = CompressOnce(reference.get(), input, 4096);

  // The 16 spare bytes leave room for the shifted starts below, the largest of which is 6.
  std::vector<uint8_t> memory(kx9_compressor_size(nullptr) + 16);
  // One byte less than the reported size must be refused with null, and so must null memory,
  // however large the size given with it.
  EXPECT_EQ(kx9_compressor_init(memory.data(), kx9_compressor_size(nullptr) - 1, nullptr), nullptr);
  EXPECT_EQ(kx9_compressor_init(nullptr, memory.size(), nullptr), nullptr);
  std::vector<uint8_t> expanderMemory(kx9_expander_size() + 16);
  EXPECT_EQ(kx9_expander_init(expanderMemory.data(), kx9_expander_size() - 1), nullptr);
  // Tries offsets 0, 3 and 6. The size passed is exactly the reported one, so that size must
  // already cover whatever the library needs to cope with a misaligned start.
  for (size_t misalign = 0; misalign < 8; misalign += 3) {
    // The context lives inside `memory`, which the vector owns, so it is not passed to the free
    // function. Each pass simply sets up a new context over the last one.
    kx9_compressor* c =
        kx9_compressor_init(memory.data() + misalign, kx9_compressor_size(nullptr), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CompressOnce(c, input, 4096), expected);
    kx9_expander* e = kx9_expander_init(expanderMemory.data() + misalign, kx9_expander_size());
    ASSERT_NE(e, nullptr);
    Bytes data(input.size());
    // The report is optional; null leaves it out.
    EXPECT_EQ(kx9_expand(e, expected.data(), expected.size(), data.data(), data.size(), nullptr),
              input.size());
    EXPECT_EQ(data, input);
  }
  // Freeing null must do nothing, as with the standard free, so that cleanup code needs no check.
  kx9_compressor_free(nullptr);
  kx9_expander_free(nullptr);
}

// A context is as large as the highest level it was made for: the default
// level needs the engine's work area and little more, and a call above the
// context's level is refused without touching the stream in progress.
TEST(LibraryContexts, MemoryFollowsTheHighestLevel) {
  // Null options stand for the default level, and the size they give is the baseline for the
  // comparisons below.
  const size_t defaultSize = kx9_compressor_size(nullptr);
  EXPECT_LT(defaultSize, size_t{256} * 1024);
  // Level 0 named in the options, with any dictionary, is the same context.
  for (const uint32_t dictionary : {1024u, 2048u, 4096u}) {
    const kx9_options level0 = {sizeof(kx9_options), dictionary, 0, 0};
    EXPECT_EQ(kx9_compressor_size(&level0), defaultSize) << "dictionary " << dictionary;
  }
  // Level 1 keeps its two small tables beside the window; the levels above it
  // add hash chains, a match tree and the shortest path's arrays.
  const kx9_options fastest = {sizeof(kx9_options), 4096, KX9_LEVEL_FAST, 0};
  const size_t fastestSize = kx9_compressor_size(&fastest);
  EXPECT_GT(fastestSize, defaultSize);
  EXPECT_LT(fastestSize, size_t{256} * 1024);
  const kx9_options level2 = {sizeof(kx9_options), 4096, 2, 0};
  const size_t searchSize = kx9_compressor_size(&level2);
  // Level 2 is the first to need the larger memory. The loop below requires each higher level to
  // need exactly the same amount, so a context made for level 2 is as large as one made for the
  // best level.
  EXPECT_GT(searchSize, fastestSize);
  for (int level = 3; level <= KX9_LEVEL_BEST; ++level) {
    const kx9_options most = {sizeof(kx9_options), 4096, level, 0};
    EXPECT_EQ(kx9_compressor_size(&most), searchSize) << "level " << level;
  }
  // For options that are refused, the size is 0 and creation gives null. A caller must check for 0
  // before allocating memory of that size.
  const kx9_options refused = {sizeof(kx9_options), 4096, 10, 0};
  EXPECT_EQ(kx9_compressor_size(&refused), 0u);
  EXPECT_EQ(kx9_compressor_create(&refused), nullptr);

  const Bytes input = Mixed(20000, 5);
  // Exactly the default size, with nothing to spare, so any need beyond the reported size would
  // run past the vector.
  std::vector<uint8_t> memory(defaultSize);
  kx9_compressor* c = kx9_compressor_init(memory.data(), memory.size(), nullptr);
  ASSERT_NE(c, nullptr);
  const kx9_options fast = {sizeof(kx9_options), 4096, KX9_LEVEL_FAST, 0};
  Bytes out(kx9_compress_bound(input.size()));
  // These options are valid in themselves, so the error differs from the one for bad options: it
  // says that this context was made for a lower level.
  EXPECT_EQ(
      kx9_get_error(kx9_compress(c, &fast, input.data(), input.size(), out.data(), out.size())),
      KX9_ERROR_BEYOND_CONTEXT);
  EXPECT_EQ(kx9_get_error(kx9_compress_begin(c, &fast)), KX9_ERROR_BEYOND_CONTEXT);
  // The default level still works in the same context.
  const auto reference = NewCompressor();
  EXPECT_EQ(CompressOnce(c, input, 4096), CompressOnce(reference.get(), input, 4096));

  // A level-1 context in memory of exactly its size codes levels 0 and 1 as a
  // full-size context does, and refuses level 2.
  std::vector<uint8_t> small(fastestSize);
  kx9_compressor* f = kx9_compressor_init(small.data(), small.size(), &fastest);
  ASSERT_NE(f, nullptr);
  // `f` already lives in this memory and is used again below, so the refused call must fail before
  // it writes anything there.
  EXPECT_EQ(kx9_compressor_init(small.data(), small.size() - 1, &fastest), nullptr);
  const kx9_options best = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST, 0};
  const std::unique_ptr<kx9_compressor, decltype(&kx9_compressor_free)> full(
      kx9_compressor_create(&best), kx9_compressor_free);
  ASSERT_NE(full, nullptr);
  // The pair covers both levels this context can code, level 1 with 4096 and level 0 with 2048.
  // The level matters here, not the dictionary, since memory does not depend on the dictionary
  // size.
  for (const kx9_options& options : {fastest, kx9_options{sizeof(kx9_options), 2048, 0, 0}}) {
    Bytes a(kx9_compress_bound(input.size()));
    Bytes b(a.size());
    const size_t sizeA = kx9_compress(f, &options, input.data(), input.size(), a.data(), a.size());
    const size_t sizeB =
        kx9_compress(full.get(), &options, input.data(), input.size(), b.data(), b.size());
    ASSERT_FALSE(kx9_is_error(sizeA)) << kx9_result_string(sizeA);
    a.resize(sizeA);
    b.resize(sizeB);
    EXPECT_EQ(a, b) << "level " << options.level;
  }
  EXPECT_EQ(
      kx9_get_error(kx9_compress(f, &level2, input.data(), input.size(), out.data(), out.size())),
      KX9_ERROR_BEYOND_CONTEXT);
}

// --- One-shot expansion -----------------------------------------------------------------

// Streams and their results, with the data decoded before a fault.
struct StreamCase {
  const char* name;
  const char* stream;
  // The expected error is checked twice, in the value returned and in the report, which must
  // agree.
  kx9_error error;
  // On success this is the length of the whole stream. On a fault it is the position the report
  // must give, such as 4 for the trailing byte, which is where the extra byte stands.
  uint64_t offset;
  // Held as a C string, so a case cannot expect data that contains a zero byte.
  const char* data;
};

// Several cases are small changes to the two valid streams at the top. Cutting the last byte from
// the six-byte one gives a truncation at offset 5, and changing that byte gives a padding fault at
// the same offset. In both the literal before it has already been decoded.
constexpr StreamCase kStreamCases[] = {
    {"empty data", "00 04 01 FF", KX9_OK, 4, ""},
    {"one literal", "00 04 82 02 FE 01", KX9_OK, 6, "A"},
    {"no input", "", KX9_ERROR_TRUNCATED, 0, ""},
    {"header only", "00 04", KX9_ERROR_TRUNCATED, 2, ""},
    {"bad literal mode", "01 04 01 FF", KX9_ERROR_BAD_HEADER, 0, ""},
    {"bad dictionary", "00 07 01 FF", KX9_ERROR_BAD_DICTIONARY, 1, ""},
    {"truncated after a literal", "00 04 82 02 FE", KX9_ERROR_TRUNCATED, 5, "A"},
    {"distance before the start", "00 04 3B 01 FF", KX9_ERROR_DISTANCE_BEFORE_START, 2, ""},
    {"non-zero padding", "00 04 82 02 FE 03", KX9_ERROR_NONZERO_PADDING, 5, "A"},
    {"trailing byte", "00 04 01 FF 00", KX9_ERROR_TRAILING_BYTES, 4, ""},
};

TEST(LibraryExpand, KnownStreamsGiveTheirResults) {
  const auto e = NewExpander();
  for (const StreamCase& k : kStreamCases) {
    const Bytes stream = Hex(k.stream);
    // The fill value differs from the expected data, so a byte that the library failed to write
    // shows up in the comparison.
    Bytes data(64, 0xEE);
    kx9_report report{};
    const size_t result =
        kx9_expand(e.get(), stream.data(), stream.size(), data.data(), data.size(), &report);
    const std::string expectedData = k.data;
    EXPECT_EQ(kx9_get_error(result), k.error) << k.name;
    EXPECT_EQ(report.error, k.error) << k.name;
    EXPECT_EQ(report.stream_offset, k.offset) << k.name;
    EXPECT_EQ(report.data_bytes, expectedData.size()) << k.name;
    // The data is compared for the faulty streams too: what was decoded before the fault must be
    // in the destination although the call returned an error.
    EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<ptrdiff_t>(expectedData.size())),
              expectedData)
        << k.name;
    // The returned value is a data size just on success, so it is compared with the length here
    // alone.
    if (k.error == KX9_OK) {
      EXPECT_EQ(result, expectedData.size()) << k.name;
      EXPECT_EQ(report.dictionary_size, 1024u) << k.name;
    }
  }
}

// The library's one-shot and streaming results against those of the decoder
// driven directly (expand::ExpandBuffer), on valid streams and on damaged ones.
kx9_error FromDecoder(expand::ExpandError error) {
  switch (error) {
    case expand::ExpandError::kNone:
      return KX9_OK;
    case expand::ExpandError::kBadLiteralMode:
      return KX9_ERROR_BAD_HEADER;
    case expand::ExpandError::kBadDictionaryCode:
      return KX9_ERROR_BAD_DICTIONARY;
    case expand::ExpandError::kTruncated:
      return KX9_ERROR_TRUNCATED;
    case expand::ExpandError::kDistanceBeforeStart:
      return KX9_ERROR_DISTANCE_BEFORE_START;
    case expand::ExpandError::kNonZeroPadding:
      return KX9_ERROR_NONZERO_PADDING;
    case expand::ExpandError::kTrailingBytes:
      return KX9_ERROR_TRAILING_BYTES;
    // The library has no matching stream fault for this one. It ends in KX9_ERROR_BAD_ARGUMENT,
    // which the well-formed calls in the comparison do not expect, so it would show up as a
    // mismatch.
    case expand::ExpandError::kWriteRefused:
      break;
  }
  return KX9_ERROR_BAD_ARGUMENT;
}

// Gathers what a streaming expansion produced, so that it can be compared field by field with the
// decoder's result.
struct Expanded {
  kx9_error error;
  kx9_report report;
  Bytes data;
};

// Expands with in and out pieces of random sizes up to `maxPiece`.
Expanded ExpandStreaming(kx9_expander* e, const Bytes& stream, Random& rng, size_t maxPiece) {
  const Streamed s = ExpandInPieces(e, stream, RandomPieces(rng, maxPiece));
  EXPECT_TRUE(s.completed) << "the expansion never completed";
  // Once a fault has been reported it must stay. Further calls on the same stream may not replace
  // it with another error or with success.
  EXPECT_TRUE(s.faultKept) << "a later call changed the fault";
  return {kx9_get_error(s.result), s.report, s.bytes};
}

// Makes valid streams, damages four out of five, and decodes each in three ways: by the decoder
// directly, in one call, and in pieces. All three must agree on the error, the offset and the data
// decoded before the fault.
TEST(LibraryExpand, AgreesWithTheTestDecoderOnDamagedStreams) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  Random rng(77);
  Bytes data;
  std::vector<uint8_t> dst;
  for (int round = 0; round < 600; ++round) {
    const Bytes input = Mixed(rng() % 12000, static_cast<uint32_t>(rng()));
    Bytes stream = CompressOnce(c.get(), input, kDictionaries[rng() % 3]);
    // Damage most streams: flip bits, cut, or add bytes.
    switch (round % 5) {
      case 0:
        break;
      case 1:
      case 2:
        // Flips one to three bits. A flipped stream may still be valid or fail in any of several
        // ways, so the expected result is taken from the decoder and not from the kind of damage.
        for (unsigned flips = 1 + rng() % 3; flips > 0; --flips) {
          stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        break;
      case 3:
        // The new length runs from 0 to one less than the old, so the stream is always cut,
        // sometimes down to nothing.
        stream.resize(rng() % stream.size());
        break;
      default:
        stream.push_back(static_cast<uint8_t>(rng()));
        break;
    }
    const expand::ExpandResult oracle = expand::ExpandBuffer(stream, data);
    const kx9_error error = FromDecoder(oracle.error);

    // The spare 16 bytes keep the destination from being the limit. With too little room the
    // library could report that in place of the fault being compared, and with no data at all the
    // pointer could be null.
    dst.assign(data.size() + 16, 0);
    kx9_report report{};
    const size_t result =
        kx9_expand(e.get(), stream.data(), stream.size(), dst.data(), dst.size(), &report);
    // Stops the test at the first disagreement, since the offsets and data of two different
    // outcomes are not worth comparing.
    ASSERT_EQ(kx9_get_error(result), error) << "round " << round;
    EXPECT_EQ(report.stream_offset, oracle.streamBytes) << "round " << round;
    EXPECT_EQ(report.data_bytes, data.size()) << "round " << round;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dst.begin())) << "round " << round;
    if (round % 5 == 0) {  // undamaged
      EXPECT_EQ(result, input.size());
      EXPECT_EQ(data, input);
    }

    // The piece limit repeats every 3 rounds and the damage every 5. The two cycles share no
    // factor, so each kind of damage meets each limit once in 15 rounds.
    const size_t maxPiece = std::array<size_t, 3>{1, 37, 50000}[round % 3];
    // Uses the expander that has just finished a one-shot call, perhaps with a fault, so this also
    // checks that nothing carries over into the new stream.
    const Expanded streamed = ExpandStreaming(e.get(), stream, rng, maxPiece);
    EXPECT_EQ(streamed.error, error) << "round " << round;
    EXPECT_EQ(streamed.report.error, error) << "round " << round;
    EXPECT_EQ(streamed.report.stream_offset, oracle.streamBytes) << "round " << round;
    EXPECT_EQ(streamed.report.data_bytes, data.size()) << "round " << round;
    EXPECT_EQ(streamed.data, data) << "round " << round;
  }
}

// Expands into a destination of exactly the data's size, which must work, and then into one byte
// less, which must fail both in the result and in the report.
TEST(LibraryExpand, DestinationMustHoldTheData) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  for (const size_t size : {1u, 100u, 5000u, 40000u}) {
    const Bytes input = Mixed(size, 3);
    const Bytes stream = CompressOnce(c.get(), input, 4096);
    Bytes dst(size);
    kx9_report report{};
    EXPECT_EQ(kx9_expand(e.get(), stream.data(), stream.size(), dst.data(), size, &report), size);
    EXPECT_EQ(dst, input);
    EXPECT_EQ(report.stream_offset, stream.size());
    // For the one-byte input this gives a capacity of 0 with a valid pointer, which must be
    // refused as too small like the larger sizes.
    const size_t result =
        kx9_expand(e.get(), stream.data(), stream.size(), dst.data(), size - 1, &report);
    EXPECT_EQ(kx9_get_error(result), KX9_ERROR_DST_TOO_SMALL) << size;
    EXPECT_EQ(report.error, KX9_ERROR_DST_TOO_SMALL);
  }
  // An empty stream's data fits anywhere, even with no destination.
  const Bytes empty = Hex("00 04 01 FF");
  EXPECT_EQ(kx9_expand(e.get(), empty.data(), empty.size(), nullptr, 0, nullptr), 0u);
}

// Passes a valid stream throughout, so that each refusal can come from nothing but the argument
// that was made wrong.
TEST(LibraryExpand, RefusesMisuse) {
  const auto e = NewExpander();
  const Bytes stream = Hex("00 04 82 02 FE 01");
  uint8_t room[8];
  EXPECT_EQ(kx9_get_error(kx9_expand(nullptr, stream.data(), stream.size(), room, 8, nullptr)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_expand(e.get(), nullptr, stream.size(), room, 8, nullptr)),
            KX9_ERROR_BAD_ARGUMENT);
  // A null destination is refused because a capacity of 8 is claimed for it. With a capacity of 0
  // null is allowed, as the test above shows for empty data.
  EXPECT_EQ(kx9_get_error(kx9_expand(e.get(), stream.data(), stream.size(), nullptr, 8, nullptr)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_expand_begin(nullptr)), KX9_ERROR_BAD_ARGUMENT);
  // The position is one past the size, the smallest value that is out of range; a position equal
  // to the size just means that the input is used up.
  kx9_in_buffer in = {stream.data(), stream.size(), stream.size() + 1};
  kx9_out_buffer out = {room, sizeof room, 0};
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  EXPECT_EQ(kx9_get_error(kx9_expand_stream(e.get(), &out, &in, KX9_FINISH)),
            KX9_ERROR_BAD_ARGUMENT);
}

// The stream ends in the first call and the extra byte arrives in the second, so the expander has
// to remember that it is done.
TEST(LibraryExpandStream, TrailingBytesInALaterCallAreFound) {
  const auto e = NewExpander();
  const Bytes stream = Hex("00 04 82 02 FE 01");
  uint8_t room[8];
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  kx9_in_buffer in = {stream.data(), stream.size(), 0};
  kx9_out_buffer out = {room, sizeof room, 0};
  // The result is 0 although KX9_FINISH was never given, because the stream itself marks where it
  // ends.
  EXPECT_EQ(kx9_expand_stream(e.get(), &out, &in, KX9_CONTINUE), 0u);
  EXPECT_EQ(out.pos, 1u);
  const uint8_t extra = 0;
  kx9_in_buffer more = {&extra, 1, 0};
  EXPECT_EQ(kx9_get_error(kx9_expand_stream(e.get(), &out, &more, KX9_CONTINUE)),
            KX9_ERROR_TRAILING_BYTES);
  kx9_report report{};
  kx9_expander_report(e.get(), &report);
  // The offset stays at 6, the length of the valid stream, which is where the extra byte begins.
  EXPECT_EQ(report.stream_offset, 6u);
}

// --- Words ---------------------------------------------------------------------------------

TEST(LibraryResults, EveryErrorHasItsOwnWords) {
  std::vector<std::string> seen;
  // Relies on the codes running without gaps from KX9_OK to KX9_ERROR_TRAILING_BYTES. A code added
  // after that one needs this limit moved, or its words go unchecked.
  for (int error = KX9_OK; error <= KX9_ERROR_TRAILING_BYTES; ++error) {
    const std::string words = kx9_error_string(static_cast<kx9_error>(error));
    EXPECT_FALSE(words.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), words), 0) << words;
    seen.push_back(words);
  }
  // A value outside the known codes still gives a usable string and not null, so callers can print
  // any code.
  EXPECT_STREQ(kx9_error_string(static_cast<kx9_error>(99)), "unknown error");
  EXPECT_FALSE(kx9_is_error(0));
  // An ordinary size must not be read as an error, since both travel in the same size_t.
  EXPECT_FALSE(kx9_is_error(123456));
  EXPECT_EQ(kx9_get_error(123456), KX9_OK);
}

// --- Beyond 4 GiB ---------------------------------------------------------------------------

// A stream of the longest matches expands far past 4 GiB in fixed memory,
// and the counts go on past 32 bits. The stream is made by compressing a
// long run through the streaming calls, so compression past 4 GiB is
// checked on the way.
TEST(LibraryLarge, StreamsPastFourGiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "too slow under the sanitizers; the release build runs it";
#endif
  // Any value but 0 in this variable skips the test, for machines where coding over 4 GiB takes
  // too long.
  if (EnvOr("KX9_SKIP_LARGE", 0) != 0) {
    GTEST_SKIP() << "KX9_SKIP_LARGE is set";
  }
  // The total is 4294979641 bytes. A count kept in 32 bits would wrap and end at 12345, which the
  // checks at the end would catch.
  constexpr uint64_t kTotal = (uint64_t{1} << 32) + 12345;
  const auto c = NewCompressor();
  const auto e = NewExpander();
  // Both streams are open at once, and each piece of compressed output goes straight into the
  // expander. Neither the data nor the stream is ever held whole; the three buffers below are all
  // the test needs.
  ASSERT_EQ(kx9_compress_begin(c.get(), nullptr), 0u);
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  std::vector<uint8_t> chunk(1 << 20, 'z');
  std::vector<uint8_t> streamRoom(1 << 16);
  std::vector<uint8_t> dataRoom(1 << 20);
  uint64_t given = 0;
  uint64_t streamTotal = 0;
  uint64_t dataTotal = 0;
  bool dataOk = true;
  // Starts at a value other than 0, so the check after the loop passes only if the expander itself
  // reported the end.
  size_t eresult = 1;
  bool finished = false;
  while (!finished) {
    // The data is one repeated byte, so each call can start again at the front of `chunk`, even if
    // the last one took only part of it. The length alone shrinks near the end, so that the total
    // comes out exact.
    const size_t inSize = static_cast<size_t>(std::min<uint64_t>(chunk.size(), kTotal - given));
    kx9_in_buffer in = {chunk.data(), inSize, 0};
    kx9_out_buffer out = {streamRoom.data(), streamRoom.size(), 0};
    // Stays true once all the input has been given. `inSize` is then 0, and further calls with
    // KX9_FINISH drain the rest of the output.
    const bool last = given + inSize == kTotal;
    const size_t cresult =
        kx9_compress_stream(c.get(), &out, &in, last ? KX9_FINISH : KX9_CONTINUE);
    ASSERT_FALSE(kx9_is_error(cresult));
    given += in.pos;
    // All three conditions are needed: KX9_FINISH was given, its input was taken, and nothing
    // still waits to be written.
    finished = last && in.pos == inSize && cresult == 0;
    streamTotal += out.pos;
    // Expand what came out at once.
    kx9_in_buffer sin = {streamRoom.data(), out.pos, 0};
    // A small piece of this stream can expand to far more than the 1 MiB of room, so one input
    // buffer may need many calls, each with an empty output buffer.
    do {
      kx9_out_buffer dout = {dataRoom.data(), dataRoom.size(), 0};
      // KX9_FINISH is given only with the compressor's last piece. Given earlier, it would declare
      // the input complete in the middle of the stream.
      eresult = kx9_expand_stream(e.get(), &dout, &sin, finished ? KX9_FINISH : KX9_CONTINUE);
      ASSERT_FALSE(kx9_is_error(eresult)) << kx9_error_string(kx9_get_error(eresult));
      // Gathers the comparison in one flag, which is checked once after the loop. After a first
      // mismatch the remaining data is no longer scanned.
      dataOk = dataOk &&
               std::all_of(dataRoom.begin(), dataRoom.begin() + static_cast<ptrdiff_t>(dout.pos),
                           [](uint8_t b) { return b == 'z'; });
      dataTotal += dout.pos;
      // Input that has been used up is not enough to stop, because decoded data may still wait
      // inside the expander. A call that also produced nothing shows that it is drained.
      if (dout.pos == 0 && sin.pos == sin.size)
        break;
    } while (true);
  }
  EXPECT_EQ(eresult, 0u);
  EXPECT_TRUE(dataOk);
  EXPECT_EQ(dataTotal, kTotal);
  kx9_report report{};
  kx9_expander_report(e.get(), &report);
  EXPECT_EQ(report.error, KX9_OK);
  // The expander's own 64-bit count must match as well as the test's sum, which proves that the
  // count in the report does not wrap at 32 bits.
  EXPECT_EQ(report.data_bytes, kTotal);
  EXPECT_EQ(report.stream_offset, streamTotal);
}

}  // namespace
}  // namespace kx9
