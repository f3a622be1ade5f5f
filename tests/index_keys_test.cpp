// SPDX-License-Identifier: MIT
// The keyed hashes of the engine's index (engine/match_finder.cpp): every
// run draws new multipliers, and whatever they are, down to keys that crowd
// all entries into a few chains, the engine gives the reference engine's
// stream. The inputs built against the engine's former fixed hashes
// (tests/support/corpus.h) are among those checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/match_finder.h"
#include "tests/support/corpus.h"
#include "tests/support/engine_pair.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

constexpr uint32_t kDictionaries[] = {kDictionary1K, kDictionary2K, kDictionary4K};

TEST(IndexKeys, EveryDrawIsNewAndItsMultipliersAreOdd) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const IndexKeys keys = DrawIndexKeys();
    EXPECT_EQ(keys.pair & 1, 1u);
    EXPECT_EQ(keys.three & 1, 1u);
    EXPECT_EQ(keys.five & 1, 1u);
    EXPECT_TRUE(seen.insert(uint64_t{keys.three} << 32 | keys.five).second) << "draw " << i;
  }
}

TEST(IndexKeys, PrepareRunDrawsKeysForEveryRun) {
  auto workArea = std::make_unique<EngineWorkArea>();
  const Bytes input = TextLike(100, 1);
  RunEngine(*workArea, input, kDictionary4K);
  const IndexKeys first = workArea->indexKeys;
  RunEngine(*workArea, input, kDictionary4K);
  EXPECT_NE(first.three, workArea->indexKeys.three);
  EXPECT_NE(first.five, workArea->indexKeys.five);
}

// Keys under which the chains hold far more than one key each: every pair
// in one chain, the 3-byte keys in 128 chains (their top 7 bits), the
// 5-byte keys in chains by 15 bits of bytes 2 and 3; and the multipliers
// the engine used before it keyed its hashes, against which the collision
// inputs were built.
struct NamedKeys {
  const char* name;
  IndexKeys keys;
};
constexpr NamedKeys kKeys[] = {
    {"crowding", {1, 1, 1, 0}},
    {"former fixed", {0x9E3779B1u, 0x9E3779B1u, 0x9E3779B1u, 0x85EBCA77u}},
    {"all bits", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
};

std::vector<std::pair<std::string, Bytes>> Inputs() {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"collide-3", corpus::MakeHash3Collisions(30000)},
      {"collide-5", corpus::MakeHash5Collisions(30000)},
      {"near-keys", corpus::MakeNearKeys(30000)},
      {"text", TextLike(30000, 5)},
      {"two letters", corpus::MakeTwoLetters(20000, 20000)},
      {"runs", corpus::MakeRunsThenOther(20000, 518)},
      {"random", RandomBytes(12000, 9)},
  };
  return inputs;
}

TEST(IndexKeys, AnyKeysGiveTheReferenceStream) {
  for (const auto& [name, input] : Inputs()) {
    for (const uint32_t dictionary : kDictionaries) {
      EnginePair pair;
      const RunTrace reference = RunReference(*pair.reference, input, dictionary);
      EXPECT_TRUE(SameRuns(RunEngine(*pair.engine, input, dictionary), reference))
          << name << ", drawn keys, dictionary " << dictionary;
      for (const NamedKeys& keys : kKeys) {
        EXPECT_TRUE(SameRuns(RunEngine(*pair.engine, input, dictionary, keys.keys), reference))
            << name << ", " << keys.name << " keys, dictionary " << dictionary;
      }
    }
  }
}

}  // namespace
}  // namespace kx9
