// SPDX-License-Identifier: MIT
// Level 1's fast loop against the same parse written plainly
// (tests/reference/level_one_reference.h): the same stream, byte for byte,
// one-shot and with flushes, on every kind of data and around the edges of
// the blocks, where the loop changes form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kx9.h"
#include "tests/reference/level_one_reference.h"
#include "tests/support/contexts.h"
#include "tests/support/corpus.h"
#include "tests/support/random.h"
#include "tests/support/stream_writer.h"
#include "tests/support/test_data.h"

namespace kx9 {
namespace {

constexpr size_t kBlock = 32768;

// A context made for level 1 alone, shared by every case.
kx9_compressor* Shared() {
  static const kx9_options kFast = {sizeof(kx9_options), 4096, KX9_LEVEL_FAST, 0};
  static const CompressorPtr compressor(kx9_compressor_create(&kFast));
  return compressor.get();
}

// The stream the plain parse gives for blocks ending at `blockEnds`.
Bytes ReferenceStream(const Bytes& input, unsigned dictionary,
                      const std::vector<size_t>& blockEnds) {
  oracle::Tokens tokens;
  for (const reference::LevelOneToken& token :
       reference::LevelOneTokens(input, dictionary, blockEnds)) {
    tokens.push_back(token.length == 1 ? oracle::Lit(token.distance)
                                       : oracle::Match(token.length, token.distance - 1));
  }
  return oracle::Encode(oracle::LowBitsFor(dictionary), tokens);
}

// Whole blocks, and a short one at the end.
std::vector<size_t> WholeBlocks(size_t size) {
  std::vector<size_t> ends;
  for (size_t end = kBlock; end < size; end += kBlock) {
    ends.push_back(end);
  }
  ends.push_back(size);
  return ends;
}

Bytes CompressOnce(const Bytes& input, unsigned dictionary) {
  const kx9_options options = {sizeof(kx9_options), dictionary, KX9_LEVEL_FAST, 0};
  Bytes out(kx9_compress_bound(input.size()));
  const size_t size =
      kx9_compress(Shared(), &options, input.data(), input.size(), out.data(), out.size());
  EXPECT_FALSE(kx9_is_error(size)) << kx9_result_string(size);
  out.resize(kx9_is_error(size) ? 0 : size);
  return out;
}

// The stream with a flush after each of `flushes` (ascending), and the
// blocks that gives: a flush ends the block it falls in.
Bytes CompressWithFlushes(const Bytes& input, unsigned dictionary,
                          const std::vector<size_t>& flushes, std::vector<size_t>& blockEnds) {
  const kx9_options options = {sizeof(kx9_options), dictionary, KX9_LEVEL_FAST, 0};
  EXPECT_EQ(kx9_compress_begin(Shared(), &options), 0u);
  Bytes out(kx9_compress_bound(input.size()) + 8 * flushes.size());
  kx9_out_buffer room = {out.data(), out.size(), 0};
  size_t given = 0;
  for (const size_t point : flushes) {
    kx9_in_buffer in = {input.data(), point, given};
    EXPECT_EQ(kx9_compress_stream(Shared(), &room, &in, KX9_FLUSH), 0u);
    given = point;
  }
  kx9_in_buffer in = {input.data(), input.size(), given};
  EXPECT_EQ(kx9_compress_stream(Shared(), &room, &in, KX9_FINISH), 0u);
  out.resize(room.pos);

  blockEnds.clear();
  size_t start = 0;
  auto next = flushes.begin();
  while (start < input.size()) {
    next = std::upper_bound(next, flushes.end(), start);
    size_t end = std::min(start + kBlock, input.size());
    if (next != flushes.end() && *next < end) {
      end = *next;
    }
    blockEnds.push_back(end);
    start = end;
  }
  if (blockEnds.empty()) {
    blockEnds.push_back(0);
  }
  return out;
}

struct Case {
  std::string name;
  Bytes data;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const corpus::CorpusFile& file : corpus::BuildCorpus(150000)) {
    cases.push_back({file.name, file.data});
  }
  // Around the edges of a block and of the fast loop's part of it.
  const Bytes text = corpus::MakeText(3 * kBlock + 700);
  for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{9},
                            size_t{519}, size_t{520}, size_t{521}, size_t{600}, kBlock - 521,
                            kBlock - 1, kBlock, kBlock + 1, kBlock + 519, 2 * kBlock + 3}) {
    cases.push_back({"text of " + std::to_string(size), Bytes(text.begin(), text.begin() + size)});
  }
  // Long matches that reach a block's end, and runs of one byte.
  Bytes runs;
  Random rng(2027);
  while (runs.size() < 3 * kBlock) {
    runs.insert(runs.end(), rng.Between(1, 1400), static_cast<uint8_t>(rng.Below(3)));
  }
  cases.push_back({"runs of up to 1400", runs});
  // Repeats of a stretch at every distance up to beyond the dictionary.
  Bytes repeats;
  while (repeats.size() < 2 * kBlock) {
    const size_t length = rng.Between(3, 40);
    const size_t distance = rng.Between(1, 5000);
    for (size_t i = 0; i < length; ++i) {
      repeats.push_back(repeats.size() >= distance ? repeats[repeats.size() - distance]
                                                   : static_cast<uint8_t>(rng.Next()));
    }
    repeats.push_back(static_cast<uint8_t>(rng.Next()));
  }
  cases.push_back({"repeats", repeats});
  return cases;
}

TEST(LevelOne, OneShotStreamsAreThePlainParses) {
  for (const Case& c : Cases()) {
    for (const unsigned dictionary : {1024u, 2048u, 4096u}) {
      EXPECT_EQ(CompressOnce(c.data, dictionary),
                ReferenceStream(c.data, dictionary, WholeBlocks(c.data.size())))
          << c.name << ", dictionary " << dictionary;
    }
  }
}

// Flushes make short blocks anywhere, so the loop's near-end form runs at
// every kind of place.
TEST(LevelOne, FlushedStreamsAreThePlainParses) {
  Random rng(31);
  for (const Case& c : Cases()) {
    if (c.data.size() < 1000) {
      continue;
    }
    for (const unsigned dictionary : {1024u, 4096u}) {
      std::vector<size_t> flushes;
      for (size_t at = rng.Between(1, 3000); at < c.data.size(); at += rng.Between(1, 20000)) {
        flushes.push_back(at);
      }
      std::vector<size_t> blockEnds;
      const Bytes stream = CompressWithFlushes(c.data, dictionary, flushes, blockEnds);
      EXPECT_EQ(stream, ReferenceStream(c.data, dictionary, blockEnds))
          << c.name << ", dictionary " << dictionary << ", " << flushes.size() << " flushes";
    }
  }
}

}  // namespace
}  // namespace kx9
