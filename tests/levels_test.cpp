// SPDX-License-Identifier: MIT
// The compression levels other than the default: every level's streams
// decode back, one-shot and streaming; level 9 is the smallest stream the
// format can hold, checked against an exhaustive search over every parse of
// short inputs; and no level-9 stream of the corpus is larger than the
// default level's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kx9.h"
#include "tests/support/corpus.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/stream_writer.h"
#include "tests/support/streaming.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

constexpr std::array<unsigned, 3> kDictionaries = {1024, 2048, 4096};

struct CompressorFree {
  void operator()(kx9_compressor* c) const { kx9_compressor_free(c); }
};
using CompressorPtr = std::unique_ptr<kx9_compressor, CompressorFree>;

kx9_compressor* Shared() {
  // Serves every level.
  static const kx9_options kEveryLevel = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST};
  static const CompressorPtr compressor(kx9_compressor_create(&kEveryLevel));
  return compressor.get();
}

Bytes Compress(const Bytes& input, int level, unsigned dictionary) {
  const kx9_options options = {sizeof(kx9_options), dictionary, level};
  Bytes out(kx9_compress_bound(input.size()));
  const size_t size =
      kx9_compress(Shared(), &options, input.data(), input.size(), out.data(), out.size());
  if (kx9_is_error(size)) {
    ADD_FAILURE() << "level " << level << ": " << kx9_error_string(kx9_get_error(size));
    return {};
  }
  out.resize(size);
  return out;
}

// The stream of `input` through the streaming calls, in input pieces of 1
// to 50000 bytes and room for 1 to 40000.
Bytes CompressStreaming(const Bytes& input, int level, unsigned dictionary, Random& rng) {
  const kx9_options options = {sizeof(kx9_options), dictionary, level};
  const Streamed s = CompressInPieces(Shared(), &options, input, [&rng](bool forOutput) -> size_t {
    return rng.Between(1, forOutput ? 40000 : 50000);
  });
  EXPECT_TRUE(s.completed && s.result == 0) << kx9_error_string(kx9_get_error(s.result));
  return s.bytes;
}

testing::AssertionResult DecodesTo(const Bytes& stream, const Bytes& input) {
  Bytes data;
  const expand::ExpandResult result = expand::ExpandBuffer(stream, data);
  if (result.error != expand::ExpandError::kNone) {
    return testing::AssertionFailure()
           << expand::ExpandErrorMessage(result.error) << " at " << result.streamBytes;
  }
  if (data != input) {
    return testing::AssertionFailure() << "decodes to other data";
  }
  return testing::AssertionSuccess();
}

// Inputs of several kinds and sizes around the 32 KiB blocks.
std::vector<Bytes> Inputs() {
  std::vector<Bytes> inputs = {{}, {7}, {1, 1}, {5, 5, 5}};
  Random rng(17);
  for (const size_t size : {100u, 5000u, 32767u, 32768u, 32769u, 70000u, 100003u}) {
    inputs.push_back(Mixed(rng, size, 2000));
  }
  inputs.push_back(corpus::MakeText(60000));
  inputs.push_back(corpus::MakeLongRuns(80000));
  return inputs;
}

TEST(Levels, EveryLevelDecodesBackOneShotAndStreaming) {
  Random rng(3);
  const std::vector<Bytes> inputs = Inputs();
  for (int level = 1; level <= 9; ++level) {
    for (const unsigned dictionary : kDictionaries) {
      for (size_t k = 0; k < inputs.size(); ++k) {
        const Bytes& input = inputs[k];
        const Bytes stream = Compress(input, level, dictionary);
        EXPECT_TRUE(DecodesTo(stream, input))
            << "level " << level << ", dictionary " << dictionary << ", input " << k;
        EXPECT_LE(stream.size(), kx9_compress_bound(input.size()));
        if (k % 3 == 0) {
          EXPECT_EQ(CompressStreaming(input, level, dictionary, rng), stream)
              << "level " << level << ", dictionary " << dictionary << ", input " << k;
        }
      }
    }
  }
}

TEST(Levels, UnknownLevelsAreRefused) {
  const uint8_t byte = 0;
  uint8_t out[16];
  for (const int level : {-1, 10, 100}) {
    const kx9_options options = {sizeof(kx9_options), 4096, level};
    EXPECT_EQ(kx9_get_error(kx9_compress(Shared(), &options, &byte, 1, out, sizeof out)),
              KX9_ERROR_BAD_OPTIONS);
    EXPECT_EQ(kx9_get_error(kx9_compress_begin(Shared(), &options)), KX9_ERROR_BAD_OPTIONS);
  }
}

// A run uses what the default level never writes: offset 0 (distance 1)
// with the longest lengths, 517 and 518.
TEST(Levels, LongestLengthsAndDistanceOneDecode) {
  for (const size_t size : {519u, 520u, 1037u, 5000u}) {
    const Bytes run(size, 'a');
    const Bytes best = Compress(run, 9, 1024);
    const Bytes exact = Compress(run, 0, 1024);
    EXPECT_TRUE(DecodesTo(best, run)) << size;
    EXPECT_LE(best.size(), exact.size()) << size;
  }
  // 1 literal and two matches of 518 at offset 0: 9 + 2 * (16 + 2 + 4) bits,
  // the end symbol, and the header: 2 + ceil(69 / 8) bytes.
  EXPECT_EQ(Compress(Bytes(1037, 'a'), 9, 1024).size(), 2u + (9 + 2 * 22 + 16 + 7) / 8);
}

// --- Level 9 is the smallest stream -------------------------------------------------

// The fewest bits any parse of `input` takes, by trying every literal and
// every match (every length at every distance) at every position, with the
// codes of the test stream writer (stream_writer.h), which shares nothing
// with format/.
uint32_t FewestBits(const Bytes& input, unsigned dictionary) {
  const oracle::Codes& codes = oracle::TheCodes();
  const unsigned lowBits = oracle::LowBitsFor(dictionary);
  const size_t n = input.size();
  std::vector<uint32_t> fewest(n + 1, 0);  // from position i to the end
  for (size_t i = n; i-- > 0;) {
    uint32_t best = 9 + fewest[i + 1];
    for (size_t distance = 1; distance <= std::min<size_t>(i, dictionary); ++distance) {
      for (size_t length = 1; i + length <= n && length <= 518; ++length) {
        if (input[i + length - 1] != input[i + length - 1 - distance]) {
          break;
        }
        if (length == 1) {
          continue;
        }
        if (length == 2 && distance > 256) {
          continue;
        }
        const uint32_t offset = static_cast<uint32_t>(distance - 1);
        const unsigned low = length == 2 ? 2 : lowBits;
        const uint32_t bits = oracle::LengthSymbol(static_cast<uint32_t>(length)).first +
                              codes.distBits[offset >> low] + low + fewest[i + length];
        best = std::min(best, bits);
      }
    }
    fewest[i] = best;
  }
  return fewest[0];
}

// The header's two bytes, the parse and the end symbol, in whole bytes.
size_t SmallestStream(const Bytes& input, unsigned dictionary) {
  const uint32_t endBits = oracle::LengthSymbol(oracle::kEndLength).first;
  return 2 + (FewestBits(input, dictionary) + endBits + 7) / 8;
}

// Every input of up to 12 bytes over two letters, and up to 8 over three.
TEST(LevelNine, SmallestOnEveryShortInput) {
  int checked = 0;
  int failures = 0;
  for (const unsigned letters : {2u, 3u}) {
    const size_t maxLength = letters == 2 ? 12 : 8;
    for (size_t length = 0; length <= maxLength && failures < 5; ++length) {
      size_t count = 1;
      for (size_t i = 0; i < length; ++i)
        count *= letters;
      for (size_t code = 0; code < count && failures < 5; ++code) {
        Bytes input(length);
        size_t rest = code;
        for (size_t i = 0; i < length; ++i, rest /= letters) {
          input[i] = static_cast<uint8_t>('a' + rest % letters);
        }
        const Bytes stream = Compress(input, 9, 1024);
        const size_t smallest = SmallestStream(input, 1024);
        if (stream.size() != smallest || !DecodesTo(stream, input)) {
          ADD_FAILURE() << "input " << std::string(input.begin(), input.end()) << ": "
                        << stream.size() << " bytes, the smallest is " << smallest;
          ++failures;
        }
        ++checked;
      }
    }
  }
  std::printf("checked %d inputs\n", checked);
}

// Random inputs of up to 200 bytes, of few letters and of runs, for all
// dictionaries; the exhaustive search sees every distance.
TEST(LevelNine, SmallestOnRandomInputs) {
  Random rng(EnvOr("KX9_SEED", 12));
  const int rounds = static_cast<int>(EnvOr("KX9_ROUNDS", 300));
  for (int round = 0; round < rounds; ++round) {
    const size_t size = rng() % 200;
    Bytes input = RandomBytes(rng, size, 2 + rng() % 4);
    if (round % 3 == 0) {  // runs
      for (size_t i = 1; i < input.size(); ++i) {
        if (rng() % 8 != 0)
          input[i] = input[i - 1];
      }
    }
    for (const unsigned dictionary : kDictionaries) {
      const Bytes stream = Compress(input, 9, dictionary);
      ASSERT_EQ(stream.size(), SmallestStream(input, dictionary))
          << "round " << round << ", dictionary " << dictionary << ", size " << size;
    }
  }
}

// Inputs longer than 1024 bytes, so that only the dictionary limits the
// distances, with repeats reaching just inside and just outside it.
TEST(LevelNine, SmallestAtTheDictionaryEdge) {
  Random rng(5);
  for (int round = 0; round < 6; ++round) {
    Bytes input = RandomBytes(rng, 1500, 256);
    const size_t from = rng() % 400;
    const size_t back = 1020 + rng() % 10;
    for (size_t i = 0; i < 40; ++i)
      input[from + back + i] = input[from + i];
    const Bytes stream = Compress(input, 9, 1024);
    EXPECT_EQ(stream.size(), SmallestStream(input, 1024)) << round;
    EXPECT_TRUE(DecodesTo(stream, input));
  }
}

// --- Against the default ----------------------------------------------------------

TEST(LevelNine, NeverLargerThanTheDefaultOnTheCorpus) {
  std::vector<corpus::CorpusFile> files = corpus::BuildCorpus(1 << 17);
  for (corpus::CorpusFile& file : corpus::BuildHardCases(1 << 17)) {
    files.push_back(std::move(file));
  }
  for (const corpus::CorpusFile& file : files) {
    for (const unsigned dictionary : kDictionaries) {
      const size_t exact = Compress(file.data, 0, dictionary).size();
      const Bytes best = Compress(file.data, 9, dictionary);
      EXPECT_LE(best.size(), exact) << file.name << ", dictionary " << dictionary;
      EXPECT_TRUE(DecodesTo(best, file.data)) << file.name;
      if (dictionary == 4096) {
        std::printf("%-14s default %8zu  level 9 %8zu  (%.2f%%)\n", file.name.c_str(), exact,
                    best.size(), 100.0 * (1.0 - static_cast<double>(best.size()) / exact));
      }
    }
  }
}

}  // namespace
}  // namespace kx9
