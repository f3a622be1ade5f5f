// SPDX-License-Identifier: MIT
// Level 9 against a straightforward shortest path, on inputs too long for
// the exhaustive search of levels_test: the worst cases of the match tree
// (two letters, periods, runs), text and mixed data, across blocks and for
// every dictionary. The oracle finds every position's nearest distance for
// each length from how far it agrees with the bytes at every distance, and
// parses each 32 KiB block as the
// levels do (matches reach into the history, never past the block's end);
// the stream must be exactly as long as its fewest bits give. And the match
// tree's steps against every distance tried, at every position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/fields.h"
#include "kx9.h"
#include "levels/levels.h"
#include "levels/match_tree.h"
#include "tests/support/corpus.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/test_support.h"
#include "tests/support/worst_cases.h"

namespace kx9 {
namespace {

constexpr uint32_t kBlock = levels::kLevelBlockSize;

// For position i: nearest[L] is the nearest distance of a match of L bytes
// (0: none), from L = 2, for matches that stay before `blockEnd`.
void NearestDistances(const Bytes& data, size_t i, size_t blockEnd, unsigned dictionary,
                      std::vector<uint32_t>& nearest) {
  std::fill(nearest.begin(), nearest.end(), 0);
  const size_t cap = std::min<size_t>(format::kMaxMatchLength, blockEnd - i);
  size_t longest = 1;
  for (size_t d = 1; d <= std::min<size_t>(i, dictionary) && longest < cap; ++d) {
    size_t length = 0;
    while (length < cap && data[i + length] == data[i + length - d]) {
      ++length;
    }
    for (; longest < length; ++longest) {
      nearest[longest + 1] = static_cast<uint32_t>(d);
    }
  }
}

// The fewest bits of the stream's symbols (without header and end) when
// every block is parsed on its own, each from its end back: agree[d] is how
// far position i agrees with the bytes d back, within the block and the
// longest match.
uint64_t FewestBits(const Bytes& data, unsigned dictionary) {
  const uint32_t lowBits = format::LowOffsetBits(dictionary);
  uint64_t total = 0;
  std::vector<uint32_t> nearest(format::kMaxMatchLength + 1);
  std::vector<uint32_t> agree(dictionary + 1);
  for (size_t begin = 0; begin < data.size(); begin += kBlock) {
    const size_t end = std::min(data.size(), begin + kBlock);
    std::vector<uint64_t> fewest(end - begin + 1, 0);
    std::fill(agree.begin(), agree.end(), 0);
    for (size_t i = end; i-- > begin;) {
      const auto cap = static_cast<uint32_t>(std::min<size_t>(format::kMaxMatchLength, end - i));
      const size_t reach = std::min<size_t>(i, dictionary);
      uint32_t longest = 1;
      for (size_t d = 1; d <= reach; ++d) {
        agree[d] = data[i] == data[i - d] ? std::min(agree[d] + 1, cap) : 0;
        for (; longest < agree[d]; ++longest) {
          nearest[longest + 1] = static_cast<uint32_t>(d);
        }
      }
      uint64_t best = format::kLiteralBits + fewest[i + 1 - begin];
      for (uint32_t length = 2; length <= longest; ++length) {
        const uint32_t d = nearest[length];
        if (format::IsCodableMatch(length, d - 1, lowBits)) {  // not a pair beyond 256
          best = std::min(best,
                          format::MatchBits(length, d - 1, lowBits) + fewest[i + length - begin]);
        }
      }
      fewest[i - begin] = best;
    }
    total += fewest[0];
  }
  return total;
}

struct CompressorFree {
  void operator()(kx9_compressor* c) const { kx9_compressor_free(c); }
};

Bytes CompressAtNine(const Bytes& input, unsigned dictionary) {
  static const kx9_options kMost = {sizeof(kx9_options), 4096, 9, 0};
  static const std::unique_ptr<kx9_compressor, CompressorFree> compressor(
      kx9_compressor_create(&kMost));
  const kx9_options options = {sizeof(kx9_options), dictionary, 9, 0};
  Bytes out(kx9_compress_bound(input.size()));
  const size_t size =
      kx9_compress(compressor.get(), &options, input.data(), input.size(), out.data(), out.size());
  EXPECT_FALSE(kx9_is_error(size));
  out.resize(kx9_is_error(size) ? 0 : size);
  return out;
}

std::vector<corpus::CorpusFile> Inputs(size_t size) {
  std::vector<corpus::CorpusFile> inputs = corpus::BuildWorstCases(size);
  inputs.push_back({"text", corpus::MakeText(size)});
  inputs.push_back({"runs", corpus::MakeRuns(size)});
  inputs.push_back({"three-letter-runs", corpus::MakeThreeLetterRuns(size)});
  inputs.push_back({"short-periods", corpus::MakeShortPeriods(size)});
  inputs.push_back({"x86-code", corpus::MakeMachineCode(size)});
  return inputs;
}

TEST(LevelNine, SmallestOnLongHardInputs) {
  const size_t size = EnvOr("KX9_LEVEL_NINE_BYTES", 36000);
  for (const corpus::CorpusFile& input : Inputs(size)) {
    for (const unsigned dictionary : {1024u, 2048u, 4096u}) {
      const Bytes stream = CompressAtNine(input.data, dictionary);
      const uint64_t bits = FewestBits(input.data, dictionary) + format::kEndField.bits;
      EXPECT_EQ(stream.size(), 2 + (bits + 7) / 8) << input.name << ", dictionary " << dictionary;
      Bytes data;
      EXPECT_EQ(expand::ExpandBuffer(stream, data).error, expand::ExpandError::kNone);
      EXPECT_EQ(data, input.data) << input.name;
    }
  }
}

// The tree alone: every position of one window, every step checked.
TEST(MatchTree, StepsAreTheNearestForEveryLength) {
  std::vector<Bytes> inputs;
  for (const corpus::CorpusFile& input : Inputs(6000)) {
    inputs.push_back(input.data);
  }
  inputs.push_back(RandomBytes(6000, 4, 3));
  std::vector<uint16_t> roots(levels::kTreeRoots);
  for (const Bytes& input : inputs) {
    Bytes window = input;
    window.resize(input.size() + 8);
    std::vector<uint16_t> less(window.size()), more(window.size());
    std::fill(roots.begin(), roots.end(), levels::kNoNode);
    const levels::MatchTree tree{roots.data(), less.data(), more.data()};
    std::vector<levels::MatchStep> steps(levels::kMaxSteps);
    std::vector<uint32_t> nearest(format::kMaxMatchLength + 1);
    const auto n = static_cast<uint32_t>(input.size());
    for (uint32_t c = 0; c + 3 <= n; ++c) {
      // One tree for all: the steps stay exact, only the walk gets longer.
      const uint32_t keyLength = std::min(format::kMaxMatchLength, n - c);
      const uint32_t count = levels::FindAndInsert(tree, window.data(), c, 0, keyLength,
                                                   std::min(c, 4096u), 0, 2, steps.data());
      NearestDistances(input, c, n, 4096, nearest);
      uint32_t length = 2;
      for (uint32_t k = 0; k < count; ++k) {
        for (++length; length <= steps[k].length; ++length) {
          ASSERT_EQ(steps[k].distance, nearest[length])
              << "position " << c << ", length " << length;
        }
        --length;
      }
      ASSERT_TRUE(length + 1 > keyLength || nearest[length + 1] == 0) << "position " << c;
    }
  }
}

}  // namespace
}  // namespace kx9
