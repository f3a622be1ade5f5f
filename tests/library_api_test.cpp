// SPDX-License-Identifier: MIT
// What kx9.h promises beyond compressing and expanding: flushes at random
// points of a stream, the size of a stream's data without a destination,
// the coding and the words of results, empty null buffers, and contexts
// that serve again after every kind of error.
#include "kx9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/contexts.h"
#include "tests/support/corpus.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/random.h"
#include "tests/support/test_data.h"

namespace kx9 {
namespace {

CompressorPtr NewCompressor(int mostLevel = KX9_LEVEL_BEST) {
  const kx9_options most = {sizeof(kx9_options), 4096, mostLevel, 0};
  CompressorPtr c(kx9_compressor_create(&most));
  EXPECT_NE(c, nullptr);
  return c;
}
ExpanderPtr NewExpander() {
  ExpanderPtr e(kx9_expander_create());
  EXPECT_NE(e, nullptr);
  return e;
}

kx9_options Options(unsigned dictionarySize, int level) {
  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.dictionary_size = dictionarySize;
  options.level = level;
  return options;
}

Bytes CompressOnce(kx9_compressor* c, const kx9_options& options, const Bytes& input) {
  Bytes out(kx9_compress_bound(input.size()));
  const size_t size = kx9_compress(c, &options, input.data(), input.size(), out.data(), out.size());
  EXPECT_FALSE(kx9_is_error(size)) << kx9_result_string(size);
  out.resize(kx9_is_error(size) ? 0 : size);
  return out;
}

// The most data one token carries: a match of the longest length.
constexpr size_t kLongestToken = 518;

// Text with runs of zero bytes: the bytes a fresh window holds before the
// data, so that a match reaching before the data's start would find them.
Bytes TextWithZeros(size_t size) {
  Bytes bytes = corpus::MakeText(size);
  for (size_t i = 0; i < size; ++i) {
    if (i % 700 < 40) {
      bytes[i] = 0;
    }
  }
  return bytes;
}

// A streaming compression and, beside it, a streaming expansion of every
// byte it hands out, so that a test can ask after each flush what a
// receiver of the stream so far can deliver.
class FlushedStream {
 public:
  FlushedStream(kx9_compressor* c, kx9_expander* e, const kx9_options& options, uint64_t seed)
      : c_(c), e_(e), rng_(seed) {
    EXPECT_EQ(kx9_compress_begin(c_, &options), 0u);
    EXPECT_EQ(kx9_expand_begin(e_), 0u);
  }

  // Gives `bytes` in pieces of 1 to `maxPiece` bytes with KX9_CONTINUE.
  void Give(const uint8_t* bytes, size_t size, size_t maxPiece) {
    size_t given = 0;
    while (given < size) {
      const size_t piece = std::min<size_t>(size - given, 1 + rng_.Below(uint32_t(maxPiece)));
      kx9_in_buffer in = {bytes + given, piece, 0};
      // Take what the compressor holds until it has taken the whole piece.
      for (int calls = 0; in.pos < in.size; ++calls) {
        ASSERT_LT(calls, 1000) << "the compressor takes no input";
        const size_t result = Call(in, KX9_CONTINUE);
        ASSERT_FALSE(kx9_is_error(result)) << kx9_result_string(result);
      }
      given += piece;
    }
  }

  // Flushes, draining `out` in room of random sizes (sometimes none) until
  // the compressor says 0. Returns false when it never does.
  bool Flush() { return Drain(KX9_FLUSH); }

  // Finishes the stream the same way.
  bool Finish() { return Drain(KX9_FINISH); }

  // Calls with no new input and `directive` until the result is 0.
  bool Drain(kx9_end_directive directive) {
    kx9_in_buffer in = {nullptr, 0, 0};
    for (int calls = 0; calls < 100000; ++calls) {
      const size_t result = Call(in, directive);
      if (kx9_is_error(result)) {
        ADD_FAILURE() << kx9_result_string(result);
        return false;
      }
      if (result == 0) {
        return true;
      }
    }
    return false;
  }

  // Hands the stream bytes not yet expanded to the expander, with
  // `directive`, and returns its last result.
  size_t Expand(kx9_end_directive directive) {
    kx9_in_buffer in = {stream_.data() + expandedUpTo_, stream_.size() - expandedUpTo_, 0};
    std::array<uint8_t, 4096> room;
    size_t result = 0;
    for (int calls = 0; calls < 1000000; ++calls) {
      kx9_out_buffer out = {room.data(), room.size(), 0};
      result = kx9_expand_stream(e_, &out, &in, directive);
      data_.insert(data_.end(), room.begin(), room.begin() + ptrdiff_t(out.pos));
      if (kx9_is_error(result) || out.pos < out.size) {
        break;  // all the decoder could deliver is out
      }
    }
    expandedUpTo_ += in.pos;
    return result;
  }

  const Bytes& stream() const { return stream_; }
  const Bytes& data() const { return data_; }

 private:
  size_t Call(kx9_in_buffer& in, kx9_end_directive directive) {
    std::array<uint8_t, 700> room;
    const size_t roomSize = rng_.Below(8) == 0 ? 0 : 1 + rng_.Below(uint32_t(room.size()));
    kx9_out_buffer out = {room.data(), roomSize, 0};
    const size_t result = kx9_compress_stream(c_, &out, &in, directive);
    stream_.insert(stream_.end(), room.begin(), room.begin() + ptrdiff_t(out.pos));
    return result;
  }

  kx9_compressor* c_;
  kx9_expander* e_;
  Random rng_;
  Bytes stream_;
  size_t expandedUpTo_ = 0;
  Bytes data_;
};

// --- Flush -------------------------------------------------------------------------------

// After every flush the receiver of the bytes handed out so far can deliver
// all the input given so far but the last token (at most 518 bytes); after
// the end, all of it. The bytes handed out before a flush never change, and
// the finished stream expands one-shot to the input too.
TEST(LibraryFlush, RandomFlushPointsKeepWhatTheHeaderPromises) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  const auto check = e.get();
  struct Input {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Input> inputs = {
      {"text", corpus::MakeText(150000)},    {"runs", corpus::MakeLongRuns(120000)},
      {"random", corpus::MakeRandom(70000)}, {"mixed", Mixed(90000, 5)},
      {"zeros", TextWithZeros(60000)},
  };
  const std::array<unsigned, 3> dictionaries = {1024, 2048, 4096};
  int round = 0;
  for (const Input& input : inputs) {
    for (int level = KX9_LEVEL_DEFAULT; level <= KX9_LEVEL_BEST; ++level) {
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      const kx9_options options = Options(dictionaries[round % 3], level);
      Random rng({uint64_t(round), 21});
      const Bytes oneShot = CompressOnce(c.get(), options, input.bytes);
      FlushedStream s(c.get(), e.get(), options, rng());
      size_t given = 0;
      const size_t size = input.bytes.size();
      bool beforeFirstFlush = true;
      while (given < size) {
        // Flush points: now and then right after one another, at the
        // start, on a block's edge, or anywhere.
        size_t next = 0;
        switch (rng.Below(4)) {
          case 0:
            next = given + rng.Below(3);
            break;
          case 1:
            next = (given / 32768 + 1) * 32768;
            break;
          default:
            next = given + 1 + rng.Below(40000);
            break;
        }
        next = std::min(next, size);
        s.Give(input.bytes.data() + given, next - given, 1 + rng.Below(9000));
        given = next;
        const Bytes before = s.stream();
        if (beforeFirstFlush) {
          // Before the first flush: the stream without flushes.
          ASSERT_LE(before.size(), oneShot.size());
          ASSERT_TRUE(std::equal(before.begin(), before.end(), oneShot.begin()));
          beforeFirstFlush = false;
        }
        ASSERT_TRUE(s.Flush()) << "the flush at " << given << " never completed";
        ASSERT_TRUE(std::equal(before.begin(), before.end(), s.stream().begin()));
        ASSERT_FALSE(kx9_is_error(s.Expand(KX9_CONTINUE)));
        const Bytes& data = s.data();
        ASSERT_LE(data.size(), given);
        EXPECT_LE(given - data.size(), kLongestToken) << "flushed at " << given;
        ASSERT_TRUE(std::equal(data.begin(), data.end(), input.bytes.begin()));
      }
      const Bytes flushed = s.stream();
      ASSERT_TRUE(s.Finish());
      ASSERT_TRUE(std::equal(flushed.begin(), flushed.end(), s.stream().begin()));
      EXPECT_EQ(s.Expand(KX9_FINISH), 0u);
      EXPECT_EQ(s.data(), input.bytes);
      Bytes whole(size + 1);
      EXPECT_EQ(kx9_expand(check, s.stream().data(), s.stream().size(), whole.data(), whole.size(),
                           nullptr),
                size);
      whole.resize(size);
      EXPECT_EQ(whole, input.bytes);
      ++round;
    }
  }
}

// The cases at the edges: a flush before any input writes the header, one
// with nothing new writes nothing, a flush on a block's edge and one after
// a single byte.
TEST(LibraryFlush, EdgesOfTheStream) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  const Bytes input = corpus::MakeText(70000);
  for (const unsigned dictionary : {1024u, 2048u, 4096u}) {
    const kx9_options options = Options(dictionary, KX9_LEVEL_FAST);
    ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
    std::array<uint8_t, 100000> room;
    kx9_out_buffer out = {room.data(), room.size(), 0};
    kx9_in_buffer in = {nullptr, 0, 0};
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH), 0u);
    ASSERT_EQ(out.pos, 2u);
    EXPECT_EQ(room[0], 0);
    EXPECT_EQ(room[1], dictionary == 1024 ? 4 : dictionary == 2048 ? 5 : 6);
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH), 0u);
    EXPECT_EQ(out.pos, 2u) << "a flush with nothing new wrote bytes";

    // One byte: 9 bits, so one whole byte goes out and one bit waits.
    in = {input.data(), 1, 0};
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH), 0u);
    EXPECT_EQ(in.pos, 1u);
    EXPECT_EQ(out.pos, 3u);
    EXPECT_EQ(room[2], uint8_t(input[0] << 1));
    // A whole block of 32 KiB, then the rest.
    in = {input.data(), 32769, 1};
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH), 0u);
    in = {input.data(), input.size(), 32769};
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH), 0u);
    EXPECT_EQ(in.pos, input.size());
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH), 0u);
    Bytes data(input.size());
    EXPECT_EQ(kx9_expand(e.get(), room.data(), out.pos, data.data(), data.size(), nullptr),
              input.size());
    EXPECT_EQ(data, input);
  }
}

// The default level up to a flush is the module's exact stream: the bytes
// handed out before it are the one-shot stream's first bytes. A flush
// leaves that stream: the bytes it holds back for its look-ahead are coded
// without it, and the window starts again after them. Flush points at every
// kind of place: in the first chunk, at and around the held-back bytes, in
// the second chunk (where the 4096-byte dictionary's history starts part
// way), later, twice in a row; each stream expands to the input, so no
// match reaches before the data or into bytes that are not yet input.
TEST(LibraryFlush, DefaultLevelAtEveryKindOfPoint) {
  const auto c = NewCompressor(KX9_LEVEL_DEFAULT);
  const auto e = NewExpander();
  const std::vector<Bytes> inputs = {corpus::MakeText(30000), corpus::MakeLongRuns(30000),
                                     Mixed(30000, 77), corpus::MakeRandom(30000),
                                     TextWithZeros(30000)};
  const std::vector<std::vector<size_t>> flushPoints = {
      {0},          {1},          {2, 3},       {515},        {516},
      {517},        {1030},       {4095},       {4096},       {4097},
      {4096 + 516}, {4096 + 517}, {4612, 4613}, {5000, 9000}, {8191},
      {8192},       {8192 + 516}, {12000},      {100, 20000}, {4096, 8192, 12288, 16384},
      {29999},      {30000},
  };
  for (const unsigned dictionary : {1024u, 2048u, 4096u}) {
    const kx9_options options = Options(dictionary, KX9_LEVEL_DEFAULT);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Bytes& input = inputs[i];
      const Bytes oneShot = CompressOnce(c.get(), options, input);
      for (const std::vector<size_t>& points : flushPoints) {
        SCOPED_TRACE("dictionary " + std::to_string(dictionary) + ", input " + std::to_string(i) +
                     ", first flush at " + std::to_string(points[0]));
        FlushedStream s(c.get(), e.get(), options, points[0] + i);
        size_t given = 0;
        for (const size_t point : points) {
          s.Give(input.data() + given, point - given, 5000);
          given = point;
          if (point == points[0]) {
            // Before the first flush: the module's stream.
            const Bytes& before = s.stream();
            ASSERT_LE(before.size(), oneShot.size());
            ASSERT_TRUE(std::equal(before.begin(), before.end(), oneShot.begin()));
          }
          ASSERT_TRUE(s.Flush());
          ASSERT_FALSE(kx9_is_error(s.Expand(KX9_CONTINUE)));
          ASSERT_LE(s.data().size(), given);
          EXPECT_LE(given - s.data().size(), kLongestToken);
        }
        s.Give(input.data() + given, input.size() - given, 5000);
        ASSERT_TRUE(s.Finish());
        ASSERT_EQ(s.Expand(KX9_FINISH), 0u);
        EXPECT_EQ(s.data(), input);
      }
    }
  }
}

// Without a flush the stream is the one-shot stream: the flush code leaves
// the default stream as it was.
TEST(LibraryFlush, WithoutAFlushTheDefaultStreamStaysTheOneShotStream) {
  const auto c = NewCompressor(KX9_LEVEL_DEFAULT);
  for (const unsigned dictionary : {1024u, 2048u, 4096u}) {
    const Bytes input = corpus::MakeText(50000);
    const kx9_options options = Options(dictionary, KX9_LEVEL_DEFAULT);
    const Bytes oneShot = CompressOnce(c.get(), options, input);
    ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
    Bytes room(kx9_compress_bound(input.size()));
    kx9_out_buffer out = {room.data(), room.size(), 0};
    kx9_in_buffer in = {input.data(), 5000, 0};
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_CONTINUE), 0u);
    in.size = input.size();
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH), 0u);
    room.resize(out.pos);
    EXPECT_EQ(room, oneShot);
  }
}

TEST(LibraryFlush, OutOfOrderFlushesAreRefused) {
  const auto c = NewCompressor();
  std::array<uint8_t, 64> room;
  kx9_out_buffer out = {room.data(), room.size(), 0};
  kx9_in_buffer in = {nullptr, 0, 0};
  // No stream yet.
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH)), KX9_ERROR_STAGE);
  const kx9_options options = Options(4096, 3);
  ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
  // An unknown directive.
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, kx9_end_directive(3))),
            KX9_ERROR_BAD_ARGUMENT);
  // After KX9_FINISH, during and after the end.
  const uint8_t byte = 'a';
  in = {&byte, 1, 0};
  out.size = 1;
  ASSERT_NE(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH), 0u);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH)), KX9_ERROR_STAGE);
  out.size = room.size();
  ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH), 0u);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_FLUSH)), KX9_ERROR_STAGE);
  const Bytes expected = {0x00, 0x06, 0xC2, 0x02, 0xFE, 0x01};
  EXPECT_EQ(Bytes(room.begin(), room.begin() + ptrdiff_t(out.pos)), expected);
}

// --- The size of the data ------------------------------------------------------------------

// kx9_expanded_size gives what kx9_expand into a buffer big enough gives,
// result and report, on valid streams and on damaged ones.
TEST(LibraryExpandedSize, AgreesWithExpandingIntoABufferBigEnough) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  Random rng(2101);
  Bytes data;
  for (int round = 0; round < 400; ++round) {
    const size_t size = round % 50 == 0 ? 300000 : rng.Below(12000);
    const Bytes input = round % 7 == 3 ? corpus::MakeLongRuns(size) : Mixed(size, rng());
    Bytes stream = CompressOnce(
        c.get(), Options(std::array{1024u, 2048u, 4096u}[round % 3], int(rng.Below(10))), input);
    switch (round % 5) {
      case 0:
        break;
      case 1:
      case 2:
        for (unsigned flips = 1 + rng.Below(3); flips > 0; --flips) {
          stream[rng.Below(uint32_t(stream.size()))] ^= uint8_t(1u << rng.Below(8));
        }
        break;
      case 3:
        stream.resize(rng.Below(uint32_t(stream.size())));
        break;
      default:
        stream.push_back(rng.Byte());
        break;
    }
    const expand::ExpandResult oracle = expand::ExpandBuffer(stream, data);
    Bytes dst(data.size() + 1);
    kx9_report expanded{};
    const size_t expandResult =
        kx9_expand(e.get(), stream.data(), stream.size(), dst.data(), dst.size(), &expanded);
    kx9_report sized{};
    const size_t sizeResult = kx9_expanded_size(e.get(), stream.data(), stream.size(), &sized);
    ASSERT_EQ(sizeResult, expandResult)
        << "round " << round << ": " << kx9_result_string(sizeResult);
    EXPECT_EQ(sized.error, expanded.error) << "round " << round;
    EXPECT_EQ(sized.stream_offset, expanded.stream_offset) << "round " << round;
    EXPECT_EQ(sized.data_bytes, expanded.data_bytes) << "round " << round;
    EXPECT_EQ(sized.dictionary_size, expanded.dictionary_size) << "round " << round;
    EXPECT_EQ(sized.data_bytes, data.size()) << "round " << round;
    EXPECT_EQ(sized.stream_offset, oracle.streamBytes) << "round " << round;
    if (round % 5 == 0) {
      EXPECT_EQ(sizeResult, input.size()) << "round " << round;
    }
    // The report may be left out.
    EXPECT_EQ(kx9_expanded_size(e.get(), stream.data(), stream.size(), nullptr), sizeResult);
  }
}

// A size past the decoder's buffer many times over, and the sizes that
// kx9_expand's DST_TOO_SMALL leaves a caller to find.
TEST(LibraryExpandedSize, TellsTheBufferThatDstTooSmallAsksFor) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  const Bytes input = corpus::MakeLongRuns(size_t{3} << 20);
  const Bytes stream = CompressOnce(c.get(), Options(4096, 0), input);
  Bytes small(1000);
  EXPECT_EQ(kx9_get_error(kx9_expand(e.get(), stream.data(), stream.size(), small.data(),
                                     small.size(), nullptr)),
            KX9_ERROR_DST_TOO_SMALL);
  const size_t size = kx9_expanded_size(e.get(), stream.data(), stream.size(), nullptr);
  ASSERT_EQ(size, input.size());
  Bytes data(size);
  EXPECT_EQ(kx9_expand(e.get(), stream.data(), stream.size(), data.data(), data.size(), nullptr),
            size);
  EXPECT_EQ(data, input);
}

TEST(LibraryExpandedSize, ArgumentsAndTheStreamItAbandons) {
  const auto e = NewExpander();
  const Bytes empty = {0x00, 0x04, 0x01, 0xFF};
  EXPECT_EQ(kx9_expanded_size(e.get(), empty.data(), empty.size(), nullptr), 0u);
  EXPECT_EQ(kx9_get_error(kx9_expanded_size(nullptr, empty.data(), empty.size(), nullptr)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_expanded_size(e.get(), nullptr, 4, nullptr)), KX9_ERROR_BAD_ARGUMENT);
  // No bytes at all: a stream cut before its header.
  kx9_report report{};
  EXPECT_EQ(kx9_get_error(kx9_expanded_size(e.get(), nullptr, 0, &report)), KX9_ERROR_TRUNCATED);
  EXPECT_EQ(report.stream_offset, 0u);
  // A stream in progress is abandoned: streaming needs a new begin.
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  kx9_in_buffer in = {empty.data(), 2, 0};
  std::array<uint8_t, 16> room;
  kx9_out_buffer out = {room.data(), room.size(), 0};
  EXPECT_EQ(kx9_expand_stream(e.get(), &out, &in, KX9_CONTINUE), 1u);
  EXPECT_EQ(kx9_expanded_size(e.get(), empty.data(), empty.size(), nullptr), 0u);
  in = {empty.data(), empty.size(), 2};
  EXPECT_EQ(kx9_get_error(kx9_expand_stream(e.get(), &out, &in, KX9_FINISH)), KX9_ERROR_STAGE);
}

// --- Results --------------------------------------------------------------------------------

TEST(LibraryResults, ErrorsAreTheirCodesNegated) {
  for (size_t code = 1; code <= KX9_ERROR_MAX_CODE; ++code) {
    const size_t result = size_t{0} - code;
    EXPECT_TRUE(kx9_is_error(result)) << code;
    EXPECT_EQ(size_t(kx9_get_error(result)), code);
    EXPECT_STREQ(kx9_result_string(result), kx9_error_string(kx9_error(code))) << code;
  }
  EXPECT_STREQ(kx9_result_string(size_t{0} - 40), "unknown error");
  // Every count below the error codes is a count.
  for (const size_t count :
       {size_t{0}, size_t{1}, size_t{0} - KX9_ERROR_MAX_CODE - 1, size_t{1} << 40}) {
    EXPECT_FALSE(kx9_is_error(count)) << count;
    EXPECT_EQ(kx9_get_error(count), KX9_OK);
    EXPECT_STREQ(kx9_result_string(count), "no error");
  }
  // The named errors lie below the highest code.
  EXPECT_LE(size_t{KX9_ERROR_BEYOND_CONTEXT}, size_t{KX9_ERROR_MAX_CODE});
}

// A null pointer with a size of 0 is an empty buffer; with a size above 0
// it is refused.
TEST(LibraryResults, NullBuffersOfSizeZeroAreEmpty) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  std::array<uint8_t, 16> room;
  const Bytes emptyStream = {0x00, 0x06, 0x01, 0xFF};
  EXPECT_EQ(kx9_compress(c.get(), nullptr, nullptr, 0, room.data(), room.size()), 4u);
  EXPECT_EQ(Bytes(room.begin(), room.begin() + 4), emptyStream);
  EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), nullptr, nullptr, 1, room.data(), room.size())),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), nullptr, nullptr, 0, nullptr, 0)),
            KX9_ERROR_DST_TOO_SMALL);
  EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), nullptr, room.data(), 0, nullptr, 1)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_expand(e.get(), emptyStream.data(), emptyStream.size(), nullptr, 0, nullptr), 0u);
  EXPECT_EQ(kx9_get_error(kx9_expand(e.get(), nullptr, 0, nullptr, 0, nullptr)),
            KX9_ERROR_TRUNCATED);
  EXPECT_EQ(kx9_get_error(kx9_expand(e.get(), nullptr, 1, room.data(), 1, nullptr)),
            KX9_ERROR_BAD_ARGUMENT);

  // Streaming: empty null buffers on both sides, at every step.
  ASSERT_EQ(kx9_compress_begin(c.get(), nullptr), 0u);
  kx9_in_buffer noInput = {nullptr, 0, 0};
  kx9_out_buffer noRoom = {nullptr, 0, 0};
  EXPECT_EQ(kx9_compress_stream(c.get(), &noRoom, &noInput, KX9_CONTINUE), 0u);
  EXPECT_EQ(kx9_compress_stream(c.get(), &noRoom, &noInput, KX9_FINISH), 4u);
  kx9_out_buffer out = {room.data(), room.size(), 0};
  EXPECT_EQ(kx9_compress_stream(c.get(), &out, &noInput, KX9_FINISH), 0u);
  EXPECT_EQ(out.pos, 4u);
  kx9_in_buffer nullInput = {nullptr, 1, 0};
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  EXPECT_EQ(kx9_get_error(kx9_expand_stream(e.get(), &noRoom, &nullInput, KX9_CONTINUE)),
            KX9_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(kx9_expand_stream(e.get(), &noRoom, &noInput, KX9_CONTINUE), 1u);
  kx9_in_buffer in = {emptyStream.data(), emptyStream.size(), 0};
  EXPECT_EQ(kx9_expand_stream(e.get(), &noRoom, &in, KX9_FINISH), 0u);
}

// The positive results of the streaming calls: the bytes that wait for room
// in `out`, or 1 when the expander wants more stream.
TEST(LibraryResults, PositiveResultsOfStreaming) {
  const auto c = NewCompressor();
  const auto e = NewExpander();
  const Bytes input(5000, 'z');
  Bytes stream(kx9_compress_bound(input.size()));
  const size_t size =
      kx9_compress(c.get(), nullptr, input.data(), input.size(), stream.data(), stream.size());
  ASSERT_FALSE(kx9_is_error(size));
  stream.resize(size);

  // The compressor: what waits, shrinking by what each call writes.
  ASSERT_EQ(kx9_compress_begin(c.get(), nullptr), 0u);
  kx9_in_buffer in = {input.data(), input.size(), 0};
  std::array<uint8_t, 3> room;
  kx9_out_buffer out = {room.data(), room.size(), 0};
  size_t waiting = kx9_compress_stream(c.get(), &out, &in, KX9_FINISH);
  EXPECT_EQ(waiting, stream.size() - out.pos);
  while (waiting != 0) {
    out.pos = 0;
    const size_t next = kx9_compress_stream(c.get(), &out, &in, KX9_FINISH);
    EXPECT_EQ(next, waiting - out.pos);
    waiting = next;
  }

  // The expander: 1 while it wants stream (with room left in `out`), the
  // waiting data while `out` is full, 0 at the end with everything out.
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  std::vector<uint8_t> data(input.size() + 1);
  in = {stream.data(), stream.size() - 1, 0};
  out = {data.data(), 100, 0};
  const size_t full = kx9_expand_stream(e.get(), &out, &in, KX9_FLUSH);
  EXPECT_EQ(out.pos, 100u);
  EXPECT_GT(full, 0u);
  EXPECT_LE(full, input.size() - 100);
  out.size = data.size();
  EXPECT_EQ(kx9_expand_stream(e.get(), &out, &in, KX9_CONTINUE), 1u);
  EXPECT_LT(out.pos, out.size);
  in.size = stream.size();
  EXPECT_EQ(kx9_expand_stream(e.get(), &out, &in, KX9_FINISH), 0u);
  EXPECT_EQ(out.pos, input.size());
}

// --- Reuse after errors ------------------------------------------------------------------------

// After each kind of error a context gives exactly what a fresh one gives.
TEST(LibraryReuse, ContextsServeAgainAfterEveryError) {
  const auto c = NewCompressor(3);
  const auto e = NewExpander();
  const Bytes input = corpus::MakeText(40000);
  const kx9_options options = Options(2048, 2);
  const Bytes expected = CompressOnce(NewCompressor(3).get(), options, input);
  Bytes room(kx9_compress_bound(input.size()));
  kx9_options badLevel = options;
  badLevel.level = 12;
  kx9_options beyond = options;
  beyond.level = 5;

  struct Failure {
    const char* name;
    kx9_error error;
    size_t (*make)(kx9_compressor*, const Bytes&, Bytes&, const kx9_options&);
  };
  const std::vector<Failure> failures = {
      {"destination too small", KX9_ERROR_DST_TOO_SMALL,
       [](kx9_compressor* c, const Bytes& in, Bytes& out, const kx9_options& o) {
         return kx9_compress(c, &o, in.data(), in.size(), out.data(), 100);
       }},
      {"bad options", KX9_ERROR_BAD_OPTIONS,
       [](kx9_compressor* c, const Bytes& in, Bytes& out, const kx9_options& o) {
         return kx9_compress(c, &o, in.data(), in.size(), out.data(), out.size());
       }},
      {"level beyond the context", KX9_ERROR_BEYOND_CONTEXT,
       [](kx9_compressor* c, const Bytes&, Bytes&, const kx9_options& o) {
         return kx9_compress_begin(c, &o);
       }},
      {"stream half done, then abandoned by an error", KX9_ERROR_BAD_ARGUMENT,
       [](kx9_compressor* c, const Bytes& in, Bytes& out, const kx9_options& o) {
         kx9_compress_begin(c, &o);
         kx9_in_buffer input = {in.data(), in.size() / 2, 0};
         kx9_out_buffer output = {out.data(), 10, 0};
         kx9_compress_stream(c, &output, &input, KX9_CONTINUE);
         output.pos = 11;
         return kx9_compress_stream(c, &output, &input, KX9_CONTINUE);
       }},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    const kx9_options& o = f.error == KX9_ERROR_BAD_OPTIONS      ? badLevel
                           : f.error == KX9_ERROR_BEYOND_CONTEXT ? beyond
                                                                 : options;
    EXPECT_EQ(kx9_get_error(f.make(c.get(), input, room, o)), f.error);
    EXPECT_EQ(CompressOnce(c.get(), options, input), expected);
    EXPECT_EQ(kx9_get_error(f.make(c.get(), input, room, o)), f.error);
    // Streaming after it, in two halves.
    ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
    kx9_in_buffer in = {input.data(), input.size() / 2, 0};
    kx9_out_buffer out = {room.data(), room.size(), 0};
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_CONTINUE), 0u);
    in.size = input.size();
    ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH), 0u);
    EXPECT_EQ(Bytes(room.begin(), room.begin() + ptrdiff_t(out.pos)), expected);
  }

  // A stream call out of order changes nothing: the stream stays as it was.
  ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
  kx9_in_buffer in = {input.data(), 1000, 0};
  kx9_out_buffer out = {room.data(), room.size(), 0};
  ASSERT_EQ(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH), 0u);
  in.size = input.size();
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_CONTINUE)), KX9_ERROR_STAGE);
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &out, &in, KX9_FINISH)), KX9_ERROR_STAGE);
  EXPECT_EQ(in.pos, 1000u);
  EXPECT_EQ(Bytes(room.begin(), room.begin() + ptrdiff_t(out.pos)),
            CompressOnce(c.get(), options, Bytes(input.begin(), input.begin() + 1000)));

  // The expander after a fault: a new stream, one-shot or streaming, is
  // expanded as by a fresh expander.
  Bytes damaged = expected;
  damaged[1] = 9;
  Bytes data(input.size());
  kx9_report report{};
  EXPECT_EQ(kx9_get_error(kx9_expand(e.get(), damaged.data(), damaged.size(), data.data(),
                                     data.size(), &report)),
            KX9_ERROR_BAD_DICTIONARY);
  EXPECT_EQ(
      kx9_expand(e.get(), expected.data(), expected.size(), data.data(), data.size(), &report),
      input.size());
  EXPECT_EQ(report.error, KX9_OK);
  EXPECT_EQ(data, input);
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  kx9_in_buffer sin = {damaged.data(), damaged.size(), 0};
  kx9_out_buffer sout = {data.data(), data.size(), 0};
  EXPECT_EQ(kx9_get_error(kx9_expand_stream(e.get(), &sout, &sin, KX9_FINISH)),
            KX9_ERROR_BAD_DICTIONARY);
  EXPECT_EQ(kx9_get_error(kx9_expand_stream(e.get(), &sout, &sin, KX9_FINISH)),
            KX9_ERROR_BAD_DICTIONARY);
  ASSERT_EQ(kx9_expand_begin(e.get()), 0u);
  sin = {expected.data(), expected.size(), 0};
  sout = {data.data(), data.size(), 0};
  std::fill(data.begin(), data.end(), 0);
  EXPECT_EQ(kx9_expand_stream(e.get(), &sout, &sin, KX9_FINISH), 0u);
  EXPECT_EQ(data, input);
}

}  // namespace
}  // namespace kx9
