// SPDX-License-Identifier: MIT
// The match finder: the pair index, the search's hand-worked cases, the end
// of the window, and both routines against brute-force references on many
// random and low-entropy windows.
//
// The references below know nothing of buckets, pruning or prefix borders.
// The index reference sorts the range by (pair hash, offset). The search
// reference compares the position with every offset 2 to dictionarySize - 1
// bytes back that the index entered, takes the greatest agreement, and picks
// the nearest candidate that reaches it, or the farthest at kMaxMatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/work_area.h"
#include "tests/reference/reference_engine.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

using reference::BuildPairIndex;
using reference::FindLongestMatch;
using reference::PairHash;

// matchOffset before every search, so that a search that finds nothing can be
// seen to leave it alone.
constexpr uint32_t kUntouched = 0xC0FFEE;

// The pair hash of offset q, written out here rather than taken from the
// engine. The byte past the window pairs as 0.
uint32_t ReferenceHash(const uint8_t* window, uint32_t q) {
  const uint32_t second = q + 1 < kWindowSize ? window[q + 1] : 0;
  return 4 * window[q] + 5 * second;
}

// --- Index reference -------------------------------------------------------

// Every offset start to stop - 1 as the key (hash << 16 | offset), sorted:
// by hash, then by offset.
std::vector<uint32_t> ReferenceIndex(const uint8_t* window, uint32_t start, uint32_t stop) {
  std::vector<uint32_t> keys;
  keys.reserve(stop - start);
  for (uint32_t q = start; q < stop; ++q) {
    keys.push_back(ReferenceHash(window, q) << 16 | q);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The number of keys below (hash, offset): where bucket `hash` begins when
// offset is 0, and the first entry at or above `offset` within it otherwise.
uint32_t KeysBelow(const std::vector<uint32_t>& keys, uint32_t hash, uint32_t offset) {
  return static_cast<uint32_t>(std::lower_bound(keys.begin(), keys.end(), hash << 16 | offset) -
                               keys.begin());
}

// Compares positionTable[0 .. keys.size()) and all of bucketStart with the
// reference, and positionTable from keys.size() on with what it held before
// the build.
testing::AssertionResult IndexMatches(const reference::ReferenceWorkArea& wa,
                                      const std::vector<uint32_t>& keys,
                                      const std::vector<uint16_t>& tableBefore) {
  for (uint32_t i = 0; i < keys.size(); ++i) {
    if (wa.positionTable[i] != (keys[i] & 0xFFFF)) {
      return testing::AssertionFailure()
             << "positionTable[" << i << "] is " << wa.positionTable[i] << ", expected "
             << (keys[i] & 0xFFFF) << " (hash " << (keys[i] >> 16) << ")";
    }
  }
  for (uint32_t h = 0; h < reference::kPairHashCount; ++h) {
    const uint32_t expected = KeysBelow(keys, h, 0);
    if (wa.bucketStart[h] != expected) {
      return testing::AssertionFailure()
             << "bucketStart[" << h << "] is " << wa.bucketStart[h] << ", expected " << expected;
    }
  }
  for (uint32_t i = static_cast<uint32_t>(keys.size()); i < kWindowSize; ++i) {
    if (wa.positionTable[i] != tableBefore[i]) {
      return testing::AssertionFailure()
             << "positionTable[" << i << "] past the index changed from " << tableBefore[i]
             << " to " << wa.positionTable[i];
    }
  }
  return testing::AssertionSuccess();
}

// --- Search reference ------------------------------------------------------

struct ReferenceResult {
  uint32_t length = 0;          // 0, or 2 to kMaxMatch
  uint32_t candidate = 0;       // the chosen candidate when length != 0
  uint32_t longCandidates = 0;  // candidates that agree in more than 10 bytes
};

// The agreement of the strings at c and p: the number of equal leading bytes,
// at most kMaxMatch, where the end of the window ends the agreement like a
// differing byte. A single equal byte counts as no agreement.
uint32_t ReferenceAgreement(const uint8_t* window, uint32_t c, uint32_t p) {
  if (window[c] != window[p]) {
    return 0;
  }
  const uint32_t limit = std::min(kMaxMatch, kWindowSize - p);
  uint32_t n = 0;
  // Whole blocks first, only to keep the reference fast on long agreements.
  while (n + 16 <= limit && std::memcmp(window + c + n, window + p + n, 16) == 0) {
    n += 16;
  }
  while (n < limit && window[c + n] == window[p + n]) {
    ++n;
  }
  return n >= 2 ? n : 0;
}

// The search at p on the index over start .. stop - 1, straight from the rule:
// the candidates are the entered offsets c with p - dictionarySize + 1 <= c
// <= p - 2; B is their greatest agreement; no match when B is 0; otherwise
// the lowest c with A(c) = B when B is kMaxMatch, else the highest.
ReferenceResult ReferenceSearch(const uint8_t* window, uint32_t dictionarySize, uint32_t start,
                                uint32_t p, std::vector<uint32_t>& agreement) {
  ReferenceResult result;
  const uint32_t lowest = std::max(start, p + 1 - dictionarySize);
  if (p < lowest + 2) {
    return result;
  }
  agreement.assign(p - 1 - lowest, 0);
  uint32_t best = 0;
  for (uint32_t c = lowest; c + 2 <= p; ++c) {
    // Offsets whose first byte differs agree in nothing; memchr only skips
    // them quickly.
    const void* next = std::memchr(window + c, window[p], p - 1 - c);
    if (next == nullptr) {
      break;
    }
    c = static_cast<uint32_t>(static_cast<const uint8_t*>(next) - window);
    const uint32_t a = ReferenceAgreement(window, c, p);
    agreement[c - lowest] = a;
    best = std::max(best, a);
    result.longCandidates += a > 10;
  }
  if (best == 0) {
    return result;
  }
  result.length = best;
  if (best == kMaxMatch) {
    uint32_t c = lowest;
    while (agreement[c - lowest] != best) {
      ++c;
    }
    result.candidate = c;
  } else {
    uint32_t c = p - 2;
    while (agreement[c - lowest] != best) {
      --c;
    }
    result.candidate = c;
  }
  return result;
}

// --- Hand-made windows -----------------------------------------------------

struct Found {
  uint32_t length;
  uint32_t offset;
};

// A window whose background bytes lie in 128 to 255 while every planted byte
// is below 128, so a planted position agrees with nothing but what a case
// planted for it.
class Scene {
 public:
  explicit Scene(uint32_t dictionarySize) {
    wa_->dictionarySize = dictionarySize;
    std::mt19937 rng(dictionarySize);
    for (uint8_t& b : wa_->window) {
      b = static_cast<uint8_t>(128 + rng() % 128);
    }
  }

  reference::ReferenceWorkArea& wa() { return *wa_; }
  void Put(uint32_t at, std::string_view bytes) {
    std::memcpy(wa_->window + at, bytes.data(), bytes.size());
  }
  void Fill(uint32_t at, uint32_t count, uint8_t value) {
    std::memset(wa_->window + at, value, count);
  }
  void Index(uint32_t start = 0, uint32_t stop = kWindowSize) { BuildPairIndex(*wa_, start, stop); }
  Found Find(uint32_t position) {
    wa_->matchOffset = kUntouched;
    const uint32_t length = FindLongestMatch(*wa_, position);
    return {length, wa_->matchOffset};
  }
  uint32_t HashAt(uint32_t q) const { return ReferenceHash(wa_->window, q); }

 private:
  std::unique_ptr<reference::ReferenceWorkArea> wa_ =
      std::make_unique<reference::ReferenceWorkArea>();
};

// --- BuildPairIndex --------------------------------------------------------

TEST(PairIndex, FiveBytesGiveTwoBuckets) {
  auto wa = std::make_unique<reference::ReferenceWorkArea>();
  const uint8_t bytes[] = {65, 66, 65, 66, 65};
  std::memcpy(wa->window + 10, bytes, sizeof bytes);
  ASSERT_EQ(PairHash(66, 65), 589u);
  ASSERT_EQ(PairHash(65, 66), 590u);

  BuildPairIndex(*wa, 10, 14);

  EXPECT_EQ(wa->positionTable[0], 11);
  EXPECT_EQ(wa->positionTable[1], 13);
  EXPECT_EQ(wa->positionTable[2], 10);
  EXPECT_EQ(wa->positionTable[3], 12);
  for (uint32_t h = 0; h < reference::kPairHashCount; ++h) {
    const uint32_t expected = h <= 589 ? 0 : h == 590 ? 2 : 4;
    EXPECT_EQ(wa->bucketStart[h], expected) << "pair hash " << h;
  }
}

TEST(PairIndex, LastWindowOffsetPairsWithZero) {
  Scene scene(kDictionary4K);
  scene.Put(kWindowSize - 1, "\x07");
  // Whatever follows the window in memory must not decide the bucket.
  std::fill(std::begin(scene.wa().positionTable), std::end(scene.wa().positionTable), 0xFFFF);
  scene.Index(kWindowSize - 100, kWindowSize);

  const reference::ReferenceWorkArea& wa = scene.wa();
  const uint32_t hash = PairHash(7, 0);
  ASSERT_EQ(wa.bucketStart[hash + 1] - wa.bucketStart[hash], 1);
  EXPECT_EQ(wa.positionTable[wa.bucketStart[hash]], kWindowSize - 1);
}

// Windows of many shapes, for both the index and the search properties.
class WindowMaker {
 public:
  explicit WindowMaker(std::mt19937& rng) : rng_(rng) {}

  // Fills all kWindowSize bytes; returns a short name of the shape.
  std::string Make(uint8_t* w) {
    PickAlphabet();
    switch (Below(8)) {
      case 0:
        for (uint32_t i = 0; i < kWindowSize; ++i) {
          w[i] = static_cast<uint8_t>(rng_());
        }
        return "uniform";
      case 1:
        for (uint32_t i = 0; i < kWindowSize; ++i) {
          w[i] = Symbol();
        }
        return "alphabet " + std::to_string(alphabet_.size());
      case 2:
        Periodic(w, 0, kWindowSize, PickPeriod(), MutationRate());
        return "periodic";
      case 3:
        BorderRich(w, 0, kWindowSize);
        return "border-rich";
      default:
        Segments(w);
        return "segments, alphabet " + std::to_string(alphabet_.size());
    }
  }

 private:
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
  uint8_t Symbol() { return alphabet_[Below(static_cast<uint32_t>(alphabet_.size()))]; }

  // One to four symbols, either anywhere in 0..255 or packed close together
  // so that distinct pairs share pair hashes (a, b and a + 5, b - 4); or, now
  // and then, all 256 values.
  void PickAlphabet() {
    alphabet_.clear();
    const uint32_t kind = Below(6);
    if (kind == 0) {
      for (uint32_t v = 0; v < 256; ++v) {
        alphabet_.push_back(static_cast<uint8_t>(v));
      }
      return;
    }
    const uint32_t size = kind == 2 ? Between(1, 3) : Between(1, 4);
    while (alphabet_.size() < size) {
      const uint8_t symbol = kind == 1   ? static_cast<uint8_t>(Between(60, 75))
                             : kind == 2 ? std::array<uint8_t, 3>{65, 69, 70}[Below(3)]
                                         : static_cast<uint8_t>(rng_());
      if (std::find(alphabet_.begin(), alphabet_.end(), symbol) == alphabet_.end()) {
        alphabet_.push_back(symbol);
      }
    }
  }

  uint32_t PickPeriod() {
    switch (Below(4)) {
      case 0:
        return Between(1, 4);
      case 1:
        return Between(5, 16);
      case 2:
        return Between(17, 120);
      default:
        return Between(121, 700);
    }
  }

  double MutationRate() {
    constexpr double kRates[] = {0.0, 0.0005, 0.002, 0.01, 0.05};
    return kRates[Below(5)];
  }

  // Replaces bytes by symbols of the alphabet, or a pair by another pair of
  // the same hash (x, y and x + 5, y - 4), so that a bucket holds strings that
  // agree from byte 2 on but not in byte 0.
  void Mutate(uint8_t* w, uint32_t from, uint32_t to, double rate) {
    if (rate == 0.0) {
      return;
    }
    std::bernoulli_distribution hit(rate);
    for (uint32_t i = from; i < to; ++i) {
      if (!hit(rng_)) {
        continue;
      }
      if (Below(3) != 0 || i + 1 >= to) {
        w[i] = Symbol();
      } else if (w[i] + 5 <= 255 && w[i + 1] >= 4) {
        w[i] = static_cast<uint8_t>(w[i] + 5);
        w[i + 1] = static_cast<uint8_t>(w[i + 1] - 4);
      } else if (w[i] >= 5 && w[i + 1] + 4 <= 255) {
        w[i] = static_cast<uint8_t>(w[i] - 5);
        w[i + 1] = static_cast<uint8_t>(w[i + 1] + 4);
      }
    }
  }

  // A random base of `period` symbols, repeated, with mutations.
  void Periodic(uint8_t* w, uint32_t from, uint32_t to, uint32_t period, double rate) {
    for (uint32_t i = from; i < to; ++i) {
      w[i] = i < from + period ? Symbol() : w[i - period];
    }
    Mutate(w, from, to, rate);
  }

  // Strings with many long borders: the Fibonacci word, the Thue-Morse word,
  // or runs of one symbol of slowly changing length ended by another.
  void BorderRich(uint8_t* w, uint32_t from, uint32_t to) {
    const uint8_t a = static_cast<uint8_t>(rng_());
    const uint8_t b = static_cast<uint8_t>(a + 1 + Below(255));
    const uint32_t kind = Below(3);
    if (kind == 0) {
      std::string f = "a", g = "ab";
      while (g.size() < to - from) {
        std::string next = g + f;
        f = std::move(g);
        g = std::move(next);
      }
      for (uint32_t i = from; i < to; ++i) {
        w[i] = g[i - from] == 'a' ? a : b;
      }
    } else if (kind == 1) {
      for (uint32_t i = from; i < to; ++i) {
        w[i] = std::popcount(i - from) % 2 == 0 ? a : b;
      }
    } else {
      uint32_t run = Between(8, 40);
      for (uint32_t i = from; i < to;) {
        for (uint32_t k = 0; k < run && i < to; ++k) {
          w[i++] = a;
        }
        if (i < to) {
          w[i++] = b;
        }
        run = std::max(2u, run + Below(3) - 1);
      }
    }
    Mutate(w, from, to, MutationRate() / 4);
  }

  // Pieces of every kind, one after the other, among them copies of earlier
  // bytes (near or far, overlapping or not) with mutations.
  void Segments(uint8_t* w) {
    uint32_t at = 0;
    while (at < kWindowSize) {
      const uint32_t length = std::min(kWindowSize - at, Between(1, Below(4) == 0 ? 2500 : 600));
      const uint32_t end = at + length;
      switch (Below(6)) {
        case 0:
          for (uint32_t i = at; i < end; ++i) {
            w[i] = Symbol();
          }
          break;
        case 1:
          std::fill(w + at, w + end, Symbol());
          break;
        case 2:
          Periodic(w, at, end, PickPeriod(), MutationRate());
          break;
        case 3:
          BorderRich(w, at, end);
          break;
        default: {
          if (at == 0) {
            w[at++] = Symbol();
            continue;
          }
          const uint32_t distance = Between(1, std::min(at, 4200u));
          for (uint32_t i = at; i < end; ++i) {
            w[i] = w[i - distance];
          }
          Mutate(w, at, end, MutationRate());
          break;
        }
      }
      at = end;
    }
  }

  std::mt19937& rng_;
  std::vector<uint8_t> alphabet_;
};

// KX9_MF_SEED and KX9_MF_ITERATIONS (windows per dictionary size) let a
// longer or different run be made by hand.
uint32_t BaseSeed() {
  return EnvOr("KX9_MF_SEED", 20240611);
}
uint32_t Iterations() {
  return std::max(1u, EnvOr("KX9_MF_ITERATIONS", 500));
}

TEST(PairIndex, MatchesSortedReferenceOnRandomRanges) {
  std::mt19937 rng(BaseSeed());
  WindowMaker maker(rng);
  // One work area throughout: every build must replace what the last one left.
  auto wa = std::make_unique<reference::ReferenceWorkArea>();
  std::vector<uint16_t> tableBefore(kWindowSize);
  const uint32_t builds = std::max(400u, 4 * EnvOr("KX9_MF_ITERATIONS", 0));
  for (uint32_t build = 0; build < builds; ++build) {
    const std::string shape = maker.Make(wa->window);
    uint32_t start = static_cast<uint32_t>(rng() % kWindowSize);
    uint32_t stop = start + 1 + static_cast<uint32_t>(rng() % (kWindowSize - start));
    switch (build % 5) {
      case 0:
        start = 0;
        break;
      case 1:
        stop = kWindowSize;
        break;
      case 2:
        stop = start + 1 + static_cast<uint32_t>(rng() % std::min(8u, kWindowSize - start));
        break;
      default:
        break;
    }
    if (build == 0) {
      start = 0;
      stop = kWindowSize;
    }
    for (uint16_t& entry : tableBefore) {
      entry = static_cast<uint16_t>(rng());
    }
    std::copy(tableBefore.begin(), tableBefore.end(), wa->positionTable);
    if (rng() % 2 == 0) {
      for (uint16_t& entry : wa->bucketStart) {
        entry = static_cast<uint16_t>(rng());
      }
    }
    std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);

    BuildPairIndex(*wa, start, stop);

    ASSERT_TRUE(IndexMatches(*wa, ReferenceIndex(wa->window, start, stop), tableBefore))
        << "build " << build << " (" << shape << "), range " << start << " to " << stop;
    ASSERT_TRUE(std::equal(windowBefore.begin(), windowBefore.end(), wa->window));
  }
}

// --- FindLongestMatch: hand-worked cases -------------------------------------

TEST(MatchFinder, TiesBelowTheMaximumGoToTheNearestCandidate) {
  Scene scene(kDictionary1K);
  scene.Put(1100, "hello1");
  scene.Put(1200, "hello2");
  scene.Put(1300, "hello3");
  scene.Index();
  const Found found = scene.Find(1300);
  EXPECT_EQ(found.length, 5u);
  EXPECT_EQ(found.offset, 99u);
}

TEST(MatchFinder, LongRunFarthestAtTheMaximumNearestBelowIt) {
  Scene scene(kDictionary1K);
  scene.Fill(1000, 2000, 'r');
  scene.Index();
  // Every candidate from 1000 to 1598 agrees in all 516 bytes: the farthest.
  Found found = scene.Find(1600);
  EXPECT_EQ(found.length, 516u);
  EXPECT_EQ(found.offset, 599u);
  // The run ends 300 bytes after 2700 but runs on past every candidate's
  // 300th byte, so each candidate agrees in exactly 300: the nearest.
  found = scene.Find(2700);
  EXPECT_EQ(found.length, 300u);
  EXPECT_EQ(found.offset, 1u);
}

TEST(MatchFinder, PairOneByteBackIsNoCandidate) {
  Scene scene(kDictionary1K);
  scene.Put(1500, "xaaaaz");
  scene.Index();
  Found found = scene.Find(1502);
  EXPECT_EQ(found.length, 0u);
  EXPECT_EQ(found.offset, kUntouched);
  found = scene.Find(1503);
  EXPECT_EQ(found.length, 2u);
  EXPECT_EQ(found.offset, 1u);
}

TEST(MatchFinder, SharedPairHashWithOtherFirstByteIsNoMatch) {
  ASSERT_EQ(PairHash(70, 65), 605u);
  ASSERT_EQ(PairHash(65, 69), 605u);
  Scene scene(kDictionary1K);
  scene.Put(1200, "FA");
  scene.Put(1300, "AE");
  scene.Index();
  ASSERT_EQ(scene.HashAt(1200), scene.HashAt(1300));
  const Found found = scene.Find(1300);
  EXPECT_EQ(found.length, 0u);
  EXPECT_EQ(found.offset, kUntouched);
}

// In the long phase a candidate that fails the test of byte B - 2 sends the
// walk on to the next one that passes it; that one must also agree in byte 0.
// 1200 shares the bucket through the pair F A, agrees from byte 2 on in more
// bytes than 1000, and still agrees in none.
TEST(MatchFinder, SharedPairHashIsRejectedInTheLongPhase) {
  Scene scene(kDictionary1K);
  const std::string tail = "bcdefghijklmnopqrs";
  scene.Put(1000, "AE" + tail.substr(0, 10) + "1");
  scene.Put(1100, "AEzzzzzzzzzz2");
  scene.Put(1200, "FA" + tail + "3");
  scene.Put(1300, "AE" + tail + "4");
  scene.Index();
  const Found found = scene.Find(1300);
  EXPECT_EQ(found.length, 12u);
  EXPECT_EQ(found.offset, 299u);
}

TEST(MatchFinder, AgreementBeyondTheMaximumGivesTheMaximum) {
  Scene scene(kDictionary1K);
  std::string text;
  for (uint32_t i = 0; i < 600; ++i) {
    text += static_cast<char>('A' + (i * 7 + i / 26) % 26);
  }
  scene.Put(1000, text + "1");
  scene.Put(1800, text + "2");
  scene.Index();
  const Found found = scene.Find(1800);
  EXPECT_EQ(found.length, 516u);
  EXPECT_EQ(found.offset, 799u);
}

TEST(MatchFinder, ThreeCopiesInTheLargeDictionary) {
  Scene scene(kDictionary4K);
  const std::string text = "twenty-byte-string!!";
  ASSERT_EQ(text.size(), 20u);
  scene.Put(5000, text + "1");
  scene.Put(5500, text + "2");
  scene.Put(6000, text + "3");
  scene.Index(kDictionary4K + kHoldBack);
  const Found found = scene.Find(6000);
  EXPECT_EQ(found.length, 20u);
  EXPECT_EQ(found.offset, 499u);
}

TEST(MatchFinder, OutOfReachEntriesArePrunedForGood) {
  Scene scene(kDictionary1K);
  scene.Put(1000, "QRST");
  scene.Put(2000, "QRST");
  scene.Put(2100, "QRSU");
  scene.Put(2200, "QRV");
  scene.Index();
  const uint32_t hash = scene.HashAt(2000);
  reference::ReferenceWorkArea& wa = scene.wa();
  const uint32_t bucket = wa.bucketStart[hash];
  ASSERT_EQ(wa.positionTable[bucket], 1000);
  ASSERT_EQ(wa.positionTable[bucket + 1], 2000);

  Found found = scene.Find(2000);
  EXPECT_EQ(found.length, 4u);
  EXPECT_EQ(found.offset, 999u);
  EXPECT_EQ(wa.bucketStart[hash], bucket);

  // The lowest offset in reach of 2100 is 1077.
  found = scene.Find(2100);
  EXPECT_EQ(found.length, 3u);
  EXPECT_EQ(found.offset, 99u);
  EXPECT_EQ(wa.bucketStart[hash], bucket + 1);

  found = scene.Find(2150);
  EXPECT_EQ(found.length, 0u);
  EXPECT_EQ(wa.bucketStart[hash], bucket + 1);

  // 2000 and 2100 both agree in QR: the nearer one.
  found = scene.Find(2200);
  EXPECT_EQ(found.length, 2u);
  EXPECT_EQ(found.offset, 99u);
  EXPECT_EQ(wa.bucketStart[hash], bucket + 1);
}

TEST(MatchFinder, ReachIsTwoToDictionaryMinusOneBytesBack) {
  struct Case {
    uint32_t dictionarySize;
    uint32_t distance;
    uint32_t length;  // 0: nothing found
  };
  const Case cases[] = {
      {kDictionary1K, 1, 0},    {kDictionary1K, 2, 4},    {kDictionary1K, 1023, 4},
      {kDictionary1K, 1024, 0}, {kDictionary2K, 2047, 4}, {kDictionary2K, 2048, 0},
      {kDictionary4K, 1, 0},    {kDictionary4K, 2, 4},    {kDictionary4K, 4095, 4},
      {kDictionary4K, 4096, 0},
  };
  constexpr uint32_t kPosition = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "dictionary " << c.dictionarySize << ", distance " << c.distance);
    Scene scene(c.dictionarySize);
    if (c.distance < 4) {
      // A run from the candidate through the position's four bytes.
      scene.Fill(kPosition - c.distance, c.distance + 4, 'k');
    } else {
      scene.Put(kPosition - c.distance, "kite1");
    }
    scene.Put(kPosition, c.distance < 4 ? "kkkk2" : "kite2");
    scene.Index(0);
    const Found found = scene.Find(kPosition);
    EXPECT_EQ(found.length, c.length);
    EXPECT_EQ(found.offset, c.length == 0 ? kUntouched : c.distance - 1);
  }
}

TEST(MatchFinder, OnlyEnteredOffsetsAreCandidates) {
  struct Case {
    uint32_t start;
    uint32_t length;
  };
  const Case cases[] = {{1499, 4}, {1500, 4}, {1501, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index from " << c.start);
    Scene scene(kDictionary1K);
    scene.Put(1500, "kite1");
    scene.Put(2000, "kite2");
    scene.Index(c.start, 2100);
    const Found found = scene.Find(2000);
    EXPECT_EQ(found.length, c.length);
    EXPECT_EQ(found.offset, c.length == 0 ? kUntouched : 499u);
  }
}

// --- FindLongestMatch at the end of the window ---------------------------------

TEST(MatchFinder, AgreementStopsAtTheWindowEndAsAMismatch) {
  Scene scene(kDictionary4K);
  scene.Fill(7000, kWindowSize - 7000, 'e');
  scene.Index(kDictionary4K + kHoldBack);
  struct Case {
    uint32_t position;
    uint32_t length;
    uint32_t offset;
  };
  // Up to 8192 a full 516 bytes fit before the end and the farthest candidate
  // (7000) wins; from 8193 on the end cuts every agreement short, and a short
  // agreement goes to the nearest candidate.
  const Case cases[] = {
      {8100, 516, 1099}, {8192, 516, 1191}, {8193, 515, 1}, {8600, 108, 1},
      {8700, 8, 1},      {8705, 3, 1},      {8706, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    const Found found = scene.Find(c.position);
    EXPECT_EQ(found.length, c.length);
    EXPECT_EQ(found.offset, c.offset);
  }
}

// Two candidates agree with the last bytes of the window. The farther one is
// followed by the very bytes that lie after `window` in the work area (padding
// and the engine's indexStart, which the reference never touches); the nearer
// one by
// a byte that matches nothing. A search that read on past the window would
// find the farther candidate longer.
TEST(MatchFinder, ComparisonNeverReadsPastTheWindow) {
  Scene scene(kDictionary4K);
  scene.wa().indexStart = 0x7A6B5C4D;
  const auto* object = reinterpret_cast<const unsigned char*>(&scene.wa());
  char after[4];
  std::memcpy(after, object + offsetof(EngineWorkArea, window) + kWindowSize, sizeof after);
  const std::string tail = "mnopqrst";
  scene.Put(6000, tail + std::string(after, sizeof after) + "x");
  scene.Put(7000, tail + "y");
  scene.Put(kWindowSize - tail.size(), tail);
  scene.Index(kDictionary4K + kHoldBack);

  for (uint32_t position = kWindowSize - 8; position < kWindowSize - 1; ++position) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    const Found found = scene.Find(position);
    EXPECT_EQ(found.length, kWindowSize - position);
    EXPECT_EQ(found.offset, 1699u);
  }
}

// Offset 8707 has one byte left in the window, so nothing can agree with it
// in two bytes, not even a candidate from its own bucket, and whatever lies
// after the window must not decide anything. Here the byte after the window
// is 0, the low byte of the engine's indexStart.
TEST(MatchFinder, LastWindowOffsetFindsNothing) {
  Scene scene(kDictionary4K);
  scene.Put(6144, std::string_view("\0\0", 2));
  scene.Put(8000, std::string_view("\x07\0", 2));
  scene.Put(kWindowSize - 1, "\x07");
  scene.Index(kDictionary4K + kHoldBack);
  const reference::ReferenceWorkArea& wa = scene.wa();
  ASSERT_EQ(wa.positionTable[0], 6144);
  ASSERT_EQ(wa.positionTable[wa.bucketStart[PairHash(7, 0)]], 8000);
  ASSERT_EQ(wa.positionTable[wa.bucketStart[PairHash(7, 0)] + 1], kWindowSize - 1);
  const auto* object = reinterpret_cast<const unsigned char*>(&wa);
  ASSERT_EQ(object[offsetof(EngineWorkArea, window) + kWindowSize], 0)
      << "the byte after the window is not the low byte of indexStart";
  const Found found = scene.Find(kWindowSize - 1);
  EXPECT_EQ(found.length, 0u);
  EXPECT_EQ(found.offset, kUntouched);
}

// --- FindLongestMatch against the reference ----------------------------------

// An index range and the searched positions as the compression loop makes
// them, or an arbitrary range now and then.
struct SearchPlan {
  uint32_t start;
  uint32_t stop;
  uint32_t first;  // first position searched
  uint32_t last;   // last position that may be searched
  const char* kind;
};

SearchPlan PlanSearches(std::mt19937& rng, uint32_t dictionarySize) {
  const auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint32_t kind = below(10);
  if (kind >= 8) {
    // Any range; or one that runs to the end of the window, searched near it.
    const bool nearEnd = kind == 9;
    for (;;) {
      const uint32_t start = below(kWindowSize);
      const uint32_t stop = nearEnd ? kWindowSize : start + 1 + below(kWindowSize - start);
      uint32_t first = std::max(start, dictionarySize - 1);
      if (nearEnd) {
        first = std::max(first, kWindowSize - 1 - below(1200));
      }
      const uint32_t last = std::min(stop - 1, kWindowSize - 2);
      if (first <= last) {
        return {start, stop, first, last, nearEnd ? "range to the window end" : "any range"};
      }
    }
  }
  // The loop's chunks: a last chunk holds any count of new bytes, with a bias
  // to nearly full ones, whose searches run into the end of the window.
  const bool ended = below(2) == 0;
  uint32_t chunkBytes = kChunkSize;
  if (ended) {
    chunkBytes = below(3) == 0 ? kChunkSize - 1 - below(600) : below(kChunkSize);
  }
  uint32_t position;
  uint32_t start;
  const char* name;
  if (kind < 3) {
    position = dictionarySize + kHoldBack;
    start = position;
    chunkBytes = std::max(chunkBytes, 1u);
    name = "first chunk";
  } else if (kind < 5 && dictionarySize == kDictionary4K) {
    position = dictionarySize + below(kHoldBack);
    start = position - (kDictionary4K - kHoldBack);
    name = "second chunk";
  } else {
    position = dictionarySize + below(kHoldBack);
    start = position - dictionarySize;
    name = "later chunk";
  }
  const uint32_t codingEnd = dictionarySize + chunkBytes + (ended ? kHoldBack : 0);
  return {start, codingEnd + 1, position, codingEnd - 1, name};
}

struct Tally {
  uint64_t searches = 0;
  uint64_t found = 0;
  uint64_t longPhase = 0;  // B > 10 with at least two candidates above 10
  uint64_t maximal = 0;    // B = 516
  uint64_t cutByEnd = 0;   // found, with fewer than 516 bytes left in the window
};

TEST(MatchFinder, MatchesBruteForceReference) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t windowsPerSize = Iterations();
  int failures = 0;
  std::vector<uint32_t> agreement;
  std::vector<uint16_t> tableBefore(kWindowSize);
  auto wa = std::make_unique<reference::ReferenceWorkArea>();

  for (const uint32_t dictionarySize : {kDictionary1K, kDictionary2K, kDictionary4K}) {
    Tally tally;
    for (uint32_t round = 0; round < windowsPerSize && failures < 5; ++round) {
      std::seed_seq seeds{baseSeed, dictionarySize, round};
      std::mt19937 rng(seeds);
      WindowMaker maker(rng);
      const std::string shape = maker.Make(wa->window);
      const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
      const SearchPlan plan = PlanSearches(rng, dictionarySize);
      wa->dictionarySize = dictionarySize;
      std::copy(wa->positionTable, wa->positionTable + kWindowSize, tableBefore.begin());

      BuildPairIndex(*wa, plan.start, plan.stop);
      const std::vector<uint32_t> keys = ReferenceIndex(wa->window, plan.start, plan.stop);
      ASSERT_TRUE(IndexMatches(*wa, keys, tableBefore));

      const auto where = [&](uint32_t p) {
        return testing::Message() << "seed " << baseSeed << ", dictionary " << dictionarySize
                                  << ", round " << round << " (" << shape << ", " << plan.kind
                                  << ", index " << plan.start << " to " << plan.stop
                                  << "), position " << p;
      };
      // The search may only move bucketStart of the searched hash, and only up
      // to the first entry still in reach.
      std::array<uint16_t, reference::kPairHashCount> buckets;
      std::copy(std::begin(wa->bucketStart), std::end(wa->bucketStart), buckets.begin());
      const uint32_t maxSkip = std::array<uint32_t, 4>{1, 4, 40, 400}[rng() % 4];

      for (uint32_t p = plan.first; p <= plan.last;) {
        const ReferenceResult expected =
            ReferenceSearch(wa->window, dictionarySize, plan.start, p, agreement);
        wa->matchOffset = kUntouched;
        const uint32_t length = FindLongestMatch(*wa, p);
        const uint32_t offset = wa->matchOffset;
        const uint32_t expectedOffset =
            expected.length == 0 ? kUntouched : p - expected.candidate - 1;
        ++tally.searches;
        if (length != expected.length || offset != expectedOffset) {
          ADD_FAILURE() << where(p) << ": found " << length << " at offset " << offset
                        << ", expected " << expected.length << " at offset " << expectedOffset;
          ++failures;
          break;
        }
        const uint32_t hash = ReferenceHash(wa->window, p);
        buckets[hash] = static_cast<uint16_t>(KeysBelow(keys, hash, p + 1 - dictionarySize));
        if (!std::equal(buckets.begin(), buckets.end(), wa->bucketStart)) {
          const auto h = static_cast<uint32_t>(
              std::mismatch(buckets.begin(), buckets.end(), wa->bucketStart).first -
              buckets.begin());
          ADD_FAILURE() << where(p) << ": bucketStart[" << h << "] is " << wa->bucketStart[h]
                        << ", expected " << buckets[h] << " (searched hash " << hash << ")";
          ++failures;
          break;
        }
        if (length != 0) {
          ++tally.found;
          tally.longPhase += length > 10 && expected.longCandidates >= 2;
          tally.maximal += length == kMaxMatch;
          tally.cutByEnd += kWindowSize - p < kMaxMatch;
        }
        // Steps like the loop's: the next byte (a literal or a look-ahead),
        // past the match, a skip, and now and then the same position again.
        switch (rng() % 16) {
          case 0:
            break;
          case 1:
          case 2:
          case 3:
          case 4:
          case 5:
            p += 1;
            break;
          case 6:
          case 7:
          case 8:
          case 9:
          case 10:
            p += std::max(length, 1u);
            break;
          default:
            p += 1 + static_cast<uint32_t>(rng() % maxSkip);
            break;
        }
      }
      ASSERT_TRUE(std::equal(windowBefore.begin(), windowBefore.end(), wa->window))
          << where(plan.last) << ": the search changed the window";
      ASSERT_TRUE(std::equal(keys.begin(), keys.end(), wa->positionTable,
                             [](uint32_t key, uint16_t entry) { return (key & 0xFFFF) == entry; }))
          << where(plan.last) << ": the search changed positionTable";
    }
    std::cout << "[ dictionary " << dictionarySize << " ] " << tally.searches << " searches, "
              << tally.found << " found, " << tally.longPhase << " long-phase, " << tally.maximal
              << " of 516, " << tally.cutByEnd << " cut by the window end\n";
    const std::string key = "dict" + std::to_string(dictionarySize);
    testing::Test::RecordProperty(key + "_searches", std::to_string(tally.searches));
    testing::Test::RecordProperty(key + "_long_phase", std::to_string(tally.longPhase));
  }
}

}  // namespace
}  // namespace kx9
