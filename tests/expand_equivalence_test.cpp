// SPDX-License-Identifier: MIT
// The fast decoder against the reference decoder (tests/reference), with
// each build of the fast loop in turn (the generic one, and the two BMI2/
// SSSE3 ones where the processor has them): one-shot into destinations of many sizes,
// the library's streaming with buffers of random sizes call by call, the
// decoder's own steps and its callback interface (tests/support/
// expand_comparison.h) must give the same results, reports, buffer positions
// and bytes, on
//  - the known streams and streams of every level and dictionary of the
//    generated corpus, its hard cases and files of this machine;
//  - random streams from the compressor and from the test writer (every
//    length and offset the format carries, short distances, long matches);
//  - damaged streams: bit flips, every truncation of short streams, bad
//    padding, trailing bytes, and random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "expand/fast_loop.h"
#include "kx9.h"
#include "tests/support/contexts.h"
#include "tests/support/expand_comparison.h"
#include "tests/support/known_streams.h"
#include "tests/support/stream_writer.h"
#include "tests/support/test_support.h"

namespace kx9::comparison {
namespace {

using expand::FastLoopKind;
using oracle::Encode;
using oracle::Lit;
using oracle::Match;
using oracle::Token;

const char* LoopName(FastLoopKind kind) {
  switch (kind) {
    case FastLoopKind::kGeneric:
      return "Generic";
    case FastLoopKind::kBmi2:
      return "Bmi2";
    case FastLoopKind::kBmi2Pext:
      return "Bmi2Pext";
  }
  return "Unknown";
}

class ExpandEquivalence : public testing::TestWithParam<FastLoopKind> {
 protected:
  void SetUp() override {
    if (!expand::SelectFastLoop(GetParam())) {
      GTEST_SKIP() << "this processor has no " << LoopName(GetParam()) << " loop";
    }
  }
};

#define EXPECT_SAME(stream, seed) \
  EXPECT_EQ(CompareAll(stream, seed), "") << "stream of " << (stream).size() << " bytes"

Bytes Compress(const Bytes& data, unsigned dictionary, int level) {
  const kx9_options options = {sizeof(kx9_options), dictionary, level, 0};
  Bytes stream(kx9_compress_bound(data.size()));
  const size_t size = kx9_compress(EveryLevelCompressor(), &options, data.data(), data.size(),
                                   stream.data(), stream.size());
  EXPECT_FALSE(kx9_is_error(size));
  stream.resize(kx9_is_error(size) ? 0 : size);
  return stream;
}

constexpr unsigned kDictionaries[] = {1024, 2048, 4096};

// Random tokens over about `dataBytes` of data, every offset valid; short
// distances and long matches as often as `longPercent` asks.
std::vector<Token> RandomTokens(std::mt19937_64& rng, unsigned lowBits, size_t dataBytes,
                                unsigned literalPercent, unsigned nearPercent) {
  const uint32_t dictionary = 64u << lowBits;
  std::vector<Token> tokens;
  uint64_t produced = 0;
  while (produced < dataBytes) {
    if (produced == 0 || rng() % 100 < literalPercent) {
      tokens.push_back(Lit(static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 'a' + rng() % 6)));
      ++produced;
      continue;
    }
    const unsigned group = rng() % 16;
    const uint32_t base = oracle::TheCodes().base[group];
    const uint32_t length =
        std::min<uint32_t>(base + rng() % (1u << oracle::kGroupExtraBits[group]), 518);
    const uint64_t limit = std::min<uint64_t>(length == 2 ? 256 : dictionary, produced);
    const uint32_t offset = static_cast<uint32_t>(
        rng() % 100 < nearPercent ? rng() % std::min<uint64_t>(limit, 17) : rng() % limit);
    tokens.push_back(Match(length, offset));
    produced += length;
  }
  return tokens;
}

// --- Valid streams ------------------------------------------------------------

TEST_P(ExpandEquivalence, KnownStreams) {
  uint64_t seed = 1;
  for (const known::KnownStream& known : known::KnownStreams()) {
    if (!known.stream.empty()) {
      SCOPED_TRACE(known.name);
      EXPECT_SAME(known.stream, seed++);
    }
  }
}

// Every level and dictionary on slices of the corpus (generated files and
// hard cases) and the files of this machine.
TEST_P(ExpandEquivalence, CorpusAtEveryLevelAndDictionary) {
  std::vector<corpus::CorpusFile> files = corpus::BuildCorpus(size_t{96} << 10);
  for (corpus::CorpusFile& file : corpus::BuildHardCases(size_t{96} << 10)) {
    files.push_back(std::move(file));
  }
  std::vector<std::string> notes;
  for (corpus::CorpusFile& file : bench::ReadSystemFiles(notes)) {
    file.data.resize(std::min<size_t>(file.data.size(), size_t{48} << 10));
    files.push_back(std::move(file));
  }
  uint64_t seed = 100;
  for (const corpus::CorpusFile& file : files) {
    for (int level = 0; level <= 9; ++level) {
      for (unsigned dictionary : kDictionaries) {
        SCOPED_TRACE(file.name + " at level " + std::to_string(level) + ", dictionary " +
                     std::to_string(dictionary));
        const Bytes stream = Compress(file.data, dictionary, level);
        EXPECT_SAME(stream, seed++);
      }
    }
  }
}

// Inputs larger than the decoder's buffer many times over, one-shot and
// streaming: the hand-overs every 32 KiB and the history kept across them.
TEST_P(ExpandEquivalence, LongStreams) {
  std::vector<corpus::CorpusFile> files = corpus::BuildCorpus(size_t{1} << 20);
  uint64_t seed = 7;
  for (size_t i = 0; i < files.size(); i += 2) {
    SCOPED_TRACE(files[i].name);
    EXPECT_SAME(Compress(files[i].data, kDictionaries[i % 3], static_cast<int>(i % 4)), seed++);
  }
  EXPECT_SAME(Compress(corpus::MakeLongRuns(size_t{2} << 20), 4096, 9), seed++);
  EXPECT_SAME(Compress(corpus::MakeShortPeriods(size_t{1} << 20), 1024, 0), seed++);
}

TEST_P(ExpandEquivalence, RandomStreamsFromTheCompressor) {
  std::mt19937_64 rng(0xD5C0DE);
  for (int i = 0; i < 150; ++i) {
    const size_t size = rng() % 4 == 0 ? rng() % 200000 : rng() % 3000;
    Bytes data;
    switch (rng() % 4) {
      case 0:
        data = TextLike(size, static_cast<uint32_t>(rng()));
        break;
      case 1:
        data = RandomBytes(size, static_cast<uint32_t>(rng()), 2 + rng() % 6);
        break;
      case 2: {
        // Runs and short periods.
        while (data.size() < size) {
          const size_t period = 1 + rng() % 9;
          const size_t run = rng() % 700;
          for (size_t k = 0; k < run; ++k) {
            data.push_back(static_cast<uint8_t>('A' + (k % period) * 3 + (rng() % 50 == 0)));
          }
        }
        data.resize(size);
        break;
      }
      default:
        data = RandomBytes(size, static_cast<uint32_t>(rng()));
        break;
    }
    const int level = static_cast<int>(rng() % 10);
    const unsigned dictionary = kDictionaries[rng() % 3];
    SCOPED_TRACE("input " + std::to_string(i) + " at level " + std::to_string(level));
    EXPECT_SAME(Compress(data, dictionary, level), rng());
  }
}

// Streams of the test writer: lengths 517 and 518, which the compressor
// never writes, every distance code, and many short distances.
TEST_P(ExpandEquivalence, RandomStreamsFromTheTestWriter) {
  std::mt19937_64 rng(0x7E57);
  for (int i = 0; i < 90; ++i) {
    const unsigned lowBits = 4 + i % 3;
    const size_t dataBytes = i % 9 == 0 ? 300000 : 1 + rng() % 20000;
    const std::vector<Token> tokens =
        RandomTokens(rng, lowBits, dataBytes, static_cast<unsigned>(rng() % 95),
                     static_cast<unsigned>(rng() % 100));
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_SAME(Encode(lowBits, tokens), rng());
  }
}

// Every length at every short distance, and the longest matches at the
// farthest offsets, with the data ending at each place near a hand-over.
TEST_P(ExpandEquivalence, EveryLengthAtShortDistances) {
  for (unsigned lowBits : {4u, 6u}) {
    std::vector<Token> tokens;
    for (uint32_t i = 0; i < 20; ++i) {
      tokens.push_back(Lit(0x30 + i));
    }
    for (uint32_t length = 2; length <= 518; ++length) {
      tokens.push_back(Match(length, length % 19));
      tokens.push_back(Lit(length & 0xFF));
    }
    for (uint32_t code = 0; code < 64; ++code) {
      tokens.push_back(Match(518, (code << lowBits) | ((1u << lowBits) - 1)));
    }
    EXPECT_SAME(Encode(lowBits, tokens), lowBits);
  }
}

// --- Damaged streams ------------------------------------------------------------

std::vector<Bytes> ShortValidStreams() {
  std::vector<Bytes> streams;
  std::mt19937_64 rng(0x5407);
  for (int i = 0; i < 12; ++i) {
    const unsigned lowBits = 4 + i % 3;
    streams.push_back(Encode(lowBits, RandomTokens(rng, lowBits, 50 + rng() % 2500, 40, 50)));
  }
  streams.push_back(Compress(TextLike(3000, 5), 4096, 0));
  streams.push_back(Compress(TextLike(3000, 6), 1024, 9));
  return streams;
}

TEST_P(ExpandEquivalence, EveryTruncationOfShortStreams) {
  uint64_t seed = 0;
  for (const Bytes& stream : ShortValidStreams()) {
    for (size_t size = 0; size <= stream.size(); ++size) {
      const Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(size));
      ASSERT_EQ(CompareAll(prefix, ++seed), "") << "prefix of " << size << " bytes";
    }
  }
}

TEST_P(ExpandEquivalence, BitFlips) {
  std::mt19937_64 rng(0xF11B);
  std::vector<Bytes> streams = ShortValidStreams();
  streams.push_back(Compress(TextLike(100000, 9), 2048, 3));
  for (const Bytes& stream : streams) {
    for (int i = 0; i < 60; ++i) {
      Bytes damaged = stream;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
        damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      ASSERT_EQ(CompareAll(damaged, rng()), "") << "flip round " << i;
    }
  }
}

TEST_P(ExpandEquivalence, PaddingAndTrailingBytes) {
  uint64_t seed = 0;
  for (const Bytes& stream : ShortValidStreams()) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      Bytes padded = stream;
      padded.back() ^= static_cast<uint8_t>(1u << bit);
      EXPECT_SAME(padded, ++seed);
    }
    for (const Bytes& extra : {Bytes{0}, Bytes{0xFF}, Bytes(40, 0), Bytes(5000, 0x11)}) {
      Bytes longer = stream;
      longer.insert(longer.end(), extra.begin(), extra.end());
      EXPECT_SAME(longer, ++seed);
    }
  }
}

TEST_P(ExpandEquivalence, RandomBytes) {
  std::mt19937_64 rng(0xBAD5);
  for (int i = 0; i < 3000; ++i) {
    Bytes input(rng() % (i % 20 == 0 ? 20000 : 300));
    for (uint8_t& byte : input) {
      byte = static_cast<uint8_t>(rng());
    }
    if (input.size() >= 2 && i % 3 != 0) {
      input[0] = 0;
      input[1] = static_cast<uint8_t>(4 + rng() % 3);
    }
    ASSERT_EQ(CompareAll(input, rng()), "") << "input " << i;
  }
}

// Matches that reach before the start, at every place the fast loop may
// meet them: right after the header, after literals and deep in a stream.
TEST_P(ExpandEquivalence, DistanceBeforeTheStart) {
  std::mt19937_64 rng(0xD157);
  for (int i = 0; i < 200; ++i) {
    const unsigned lowBits = 4 + i % 3;
    const uint32_t literals = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 12 : rng() % 3000);
    std::vector<Token> tokens;
    for (uint32_t k = 0; k < literals; ++k) {
      tokens.push_back(Lit(static_cast<uint8_t>(rng())));
    }
    const uint32_t length = 2 + static_cast<uint32_t>(rng() % 517);
    const uint32_t limit = length == 2 ? 256 : 64u << lowBits;
    if (literals >= limit) {
      continue;
    }
    tokens.push_back(Match(length, literals + static_cast<uint32_t>(rng() % (limit - literals))));
    for (int k = 0; k < 10; ++k) {
      tokens.push_back(Lit(1));
    }
    EXPECT_SAME(Encode(lowBits, tokens), rng());
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, ExpandEquivalence,
                         testing::Values(FastLoopKind::kGeneric, FastLoopKind::kBmi2,
                                         FastLoopKind::kBmi2Pext),
                         [](const testing::TestParamInfo<FastLoopKind>& info) {
                           return std::string(LoopName(info.param));
                         });

TEST(ExpandLoops, GenericIsAlwaysThere) {
  EXPECT_TRUE(expand::FastLoopAvailable(FastLoopKind::kGeneric));
  EXPECT_TRUE(expand::SelectFastLoop(FastLoopKind::kGeneric));
  EXPECT_EQ(expand::SelectedFastLoop(), FastLoopKind::kGeneric);
}

}  // namespace
}  // namespace kx9::comparison
