// SPDX-License-Identifier: MIT
// The engine's chains (engine/match_finder.h) as the compression loop uses
// them, against the brute-force search of tests/support/match_scene.h:
// across window slides, where the links move down with the window and each
// chunk enters its new offsets, and in the look-ahead, FindMatchLongerThan.
// The answers on freshly built indexes, for the engine's finder and the
// reference's alike, are tested in match_finder_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/match_finder.h"
#include "engine/work_area.h"
#include "tests/support/match_scene.h"
#include "tests/support/test_data.h"

namespace kx9 {
namespace {

using finder::BruteForceSearch;
using finder::Expected;
using finder::kUntouched;
using finder::Tally;
using finder::WindowMaker;

// --- Checking one search -----------------------------------------------------

// Searches p once and compares with the brute force; `length` gets the
// finder's result. The window must be the same afterwards.
testing::AssertionResult SearchAgrees(EngineWorkArea& wa, uint32_t floor, uint32_t p,
                                      const std::vector<uint8_t>& windowBefore, uint32_t& length,
                                      Tally& tally) {
  const Expected expected = BruteForceSearch(wa.window, wa.dictionarySize, floor, p, true);
  wa.matchOffset = kUntouched;
  length = FindLongestMatch(wa, p);
  const uint32_t offset = wa.matchOffset;
  if (length != expected.length || offset != expected.Offset(p)) {
    return testing::AssertionFailure()
           << "found " << length << " at offset " << offset << ", expected " << expected.length
           << " at offset " << expected.Offset(p) << (expected.farPair ? " (far pair)" : "");
  }
  if (std::memcmp(windowBefore.data(), wa.window, kWindowSize) != 0) {
    const auto at = static_cast<uint32_t>(
        std::mismatch(windowBefore.begin(), windowBefore.end(), wa.window).first -
        windowBefore.begin());
    return testing::AssertionFailure() << "the search changed window[" << at << "]";
  }
  tally.Count(expected, p, wa.dictionarySize, floor);
  return testing::AssertionSuccess();
}

// KX9_CS_SEED and KX9_CS_ROUNDS (windows per dictionary size and test) let a
// longer or different run be made by hand.
uint32_t BaseSeed() {
  return EnvOr("KX9_CS_SEED", 20240917);
}
uint32_t Rounds() {
  return std::max(1u, EnvOr("KX9_CS_ROUNDS", 300));
}

constexpr uint32_t kDictionaries[] = {kDictionary1K, kDictionary2K, kDictionary4K};

// --- Across slides ---------------------------------------------------------------

// Several chunks in a row, as the loop runs them: the first indexed from its
// first position, then the window slides by kChunkSize (history and held-back
// bytes move down, new bytes follow them), the index slides with it, and each
// later chunk enters its offsets from dictionarySize on with the lowest
// candidate where the loop puts it.
TEST(ChainSearch, MatchesBruteForceAcrossSlides) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = std::max(1u, Rounds() / 3);
  Tally total;
  int failures = 0;
  for (const uint32_t dictionarySize : kDictionaries) {
    Tally tally;
    std::unique_ptr<EngineWorkArea> wa;
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      Random rng({baseSeed, dictionarySize, round, 2u});
      if (round % 4 == 0) {
        wa = std::make_unique<EngineWorkArea>();
      }
      WindowMaker maker(rng);
      const std::string shape = maker.Make(wa->window);
      wa->dictionarySize = dictionarySize;
      const uint32_t chunks = rng.Between(2, 5);
      const uint32_t maxSkip = std::array<uint32_t, 4>{1, 4, 40, 400}[rng.Below(4)];
      uint32_t position = dictionarySize + kHoldBack;
      for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const bool ended = chunk + 1 == chunks && rng.Below(2) == 0;
        const uint32_t chunkBytes = ended ? rng.Between(1, kChunkSize - 1) : kChunkSize;
        const uint32_t codingEnd = dictionarySize + chunkBytes + (ended ? kHoldBack : 0);
        uint32_t floor;
        if (chunk == 0) {
          floor = position;
          ResetMatchIndex(*wa);
          IndexPositions(*wa, floor, floor, codingEnd);
        } else {
          floor = chunk == 1 && dictionarySize == kDictionary4K
                      ? position - (kChunkSize - kHoldBack)
                      : position - dictionarySize;
          IndexPositions(*wa, floor, dictionarySize, codingEnd);
        }
        const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
        uint32_t p = position;
        while (p < codingEnd) {
          uint32_t length = 0;
          const testing::AssertionResult agrees =
              SearchAgrees(*wa, floor, p, windowBefore, length, tally);
          if (!agrees) {
            ADD_FAILURE() << "seed " << baseSeed << ", dictionary " << dictionarySize << ", round "
                          << round << " (" << shape << "), chunk " << chunk << " of " << chunks
                          << " (lowest candidate " << floor << ", entered from "
                          << (chunk == 0 ? floor : dictionarySize) << " to " << codingEnd
                          << "), position " << p << ": " << agrees.message();
            ++failures;
            break;
          }
          p = finder::NextPosition(rng, p, length, maxSkip);
        }
        if (p < codingEnd) {
          break;  // failed
        }
        if (chunk + 1 == chunks) {
          break;
        }
        // A match can carry the position at most kMaxMatch - 1 past the end.
        position = std::min(p, codingEnd + kMaxMatch - 1);
        std::memmove(wa->window, wa->window + kChunkSize, dictionarySize + kHoldBack);
        SlideMatchIndex(*wa);
        maker.Fill(wa->window, dictionarySize + kHoldBack, kWindowSize);
        position -= kChunkSize;
      }
    }
    tally.Print("slides, dictionary " + std::to_string(dictionarySize));
    total.Add(tally);
  }
  if (failures == 0 && rounds >= 100) {
    EXPECT_GT(total.farPairs, 0u);
    EXPECT_GT(total.periodic, 0u);
    EXPECT_GT(total.maximal, 0u);
    EXPECT_GT(total.cutByEnd, 0u);
  }
}

// --- Runs and the look-ahead ------------------------------------------------------

// Runs of two to four letters, of lengths from 1 to about 700, with now and
// then a stretch of other bytes: searches that start in a run, at its start,
// one byte into it, and runs that reach the end of the index or of the window.
void MakeRuns(Random& rng, uint8_t* w, uint32_t from, uint32_t to) {
  const uint32_t letters = rng.Between(2, 4);
  const uint32_t maxRun = std::array<uint32_t, 4>{8, 30, 120, 700}[rng.Below(4)];
  for (uint32_t at = from; at < to;) {
    const uint32_t length = std::min(to - at, rng.Between(1, maxRun));
    const uint8_t letter =
        rng.Below(20) == 0 ? rng.Byte() : static_cast<uint8_t>('a' + rng.Below(letters));
    std::fill(w + at, w + at + length, letter);
    at += length;
  }
}

// Every search of the loop, and its look-ahead: FindMatchLongerThan answers
// FindLongestMatch's result when that is longer than the kept length, and 0
// with matchOffset untouched otherwise, also when the kept length is one
// below, equal to or one above that result.
TEST(ChainSearch, RunsAndLookAheadMatchBruteForce) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = std::max(1u, Rounds() / 3);
  Tally tally;
  int failures = 0;
  for (const uint32_t dictionarySize : kDictionaries) {
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      Random rng({baseSeed, dictionarySize, round, 3u});
      auto wa = std::make_unique<EngineWorkArea>();
      MakeRuns(rng, wa->window, 0, kWindowSize);
      const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
      const finder::SearchPlan plan = finder::MakeSearchPlan(rng, dictionarySize);
      wa->dictionarySize = dictionarySize;
      ResetMatchIndex(*wa);
      IndexPositions(*wa, plan.start, plan.start, plan.stop);
      for (uint32_t p = plan.first; p < plan.stop && failures < 5;) {
        uint32_t length = 0;
        const testing::AssertionResult agrees =
            SearchAgrees(*wa, plan.start, p, windowBefore, length, tally);
        const uint32_t offset = wa->matchOffset;
        // Mostly a short kept match, else one next to the answer itself.
        const uint32_t kept =
            length == 0 || rng.Below(3) != 0 ? rng.Below(8) : length - 1 + rng.Below(3);
        wa->matchOffset = kUntouched;
        const uint32_t longer = FindMatchLongerThan(*wa, p, kept);
        const bool beats = length > kept;
        if (!agrees || longer != (beats ? length : 0) ||
            wa->matchOffset != (beats ? offset : kUntouched)) {
          ADD_FAILURE() << "seed " << baseSeed << ", dictionary " << dictionarySize << ", round "
                        << round << " (" << plan.kind << ", index " << plan.start << " to "
                        << plan.stop << "), position " << p << ": " << agrees.message()
                        << "; longer than " << kept << ": " << longer << " at offset "
                        << wa->matchOffset;
          ++failures;
        }
        p = finder::NextPosition(rng, p, length, 40);
      }
    }
  }
  tally.Print("runs");
}

// --- Words before random bytes -------------------------------------------------

// One word of 3 to 12 bytes, each time followed by 1 to 3 other bytes: many
// offsets share the word's first five bytes while few agree further, so
// the walk moves to chains of later keys (match_finder.cpp). Now and then
// a copy of earlier bytes, so that some agreements run long, or the word
// with one byte changed.
void MakeWords(Random& rng, uint8_t* w, uint32_t from, uint32_t to) {
  uint8_t word[12];
  const uint32_t wordLength = rng.Between(3, 12);
  for (uint32_t i = 0; i < wordLength; ++i) {
    word[i] = rng.Byte();
  }
  const uint32_t letters = std::array<uint32_t, 3>{2, 16, 256}[rng.Below(3)];
  const uint32_t maxTail = rng.Between(1, 3);
  for (uint32_t at = from; at < to;) {
    const uint32_t kind = rng.Below(40);
    if (kind == 0 && at > 4095) {
      const uint32_t distance = rng.Between(7, 4095);
      const uint32_t length = std::min(to - at, rng.Between(8, 600));
      for (uint32_t i = at; i < at + length; ++i) {
        w[i] = w[i - distance];
      }
      at += length;
      continue;
    }
    for (uint32_t i = 0; i < wordLength && at < to; ++i) {
      w[at++] = kind == 1 && i == wordLength - 1 ? static_cast<uint8_t>(word[i] + 1) : word[i];
    }
    const uint32_t tail = rng.Between(1, maxTail);
    for (uint32_t i = 0; i < tail && at < to; ++i) {
      w[at++] = static_cast<uint8_t>(rng.Below(letters));
    }
  }
}

// Every search, its look-ahead at several kept lengths, and chunks in a row
// across slides, on such words.
TEST(ChainSearch, SharedWordsMatchBruteForce) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = std::max(1u, Rounds() / 6);
  Tally tally;
  int failures = 0;
  for (const uint32_t dictionarySize : kDictionaries) {
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      Random rng({baseSeed, dictionarySize, round, 4u});
      auto wa = std::make_unique<EngineWorkArea>();
      MakeWords(rng, wa->window, 0, kWindowSize);
      wa->dictionarySize = dictionarySize;
      // Keys of a run, so that chains hold one key each, as in a run (with
      // all-zero keys every offset shares one chain, and no walk moves).
      wa->indexKeys = DrawIndexKeys();
      uint32_t position = dictionarySize + kHoldBack;
      const uint32_t chunks = rng.Between(1, 3);
      for (uint32_t chunk = 0; chunk < chunks && failures < 5; ++chunk) {
        const bool ended = chunk + 1 == chunks && rng.Below(2) == 0;
        const uint32_t chunkBytes = ended ? rng.Between(1, kChunkSize - 1) : kChunkSize;
        const uint32_t codingEnd = dictionarySize + chunkBytes + (ended ? kHoldBack : 0);
        uint32_t floor;
        if (chunk == 0) {
          floor = position;
          ResetMatchIndex(*wa);
          IndexPositions(*wa, floor, floor, codingEnd);
        } else {
          floor = chunk == 1 && dictionarySize == kDictionary4K
                      ? position - (kChunkSize - kHoldBack)
                      : position - dictionarySize;
          IndexPositions(*wa, floor, dictionarySize, codingEnd);
        }
        const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
        uint32_t p = position;
        while (p < codingEnd && failures < 5) {
          uint32_t length = 0;
          const testing::AssertionResult agrees =
              SearchAgrees(*wa, floor, p, windowBefore, length, tally);
          const uint32_t offset = wa->matchOffset;
          const uint32_t kept =
              length == 0 || rng.Below(2) != 0 ? rng.Below(12) : length - 1 + rng.Below(3);
          wa->matchOffset = kUntouched;
          const uint32_t longer = FindMatchLongerThan(*wa, p, kept);
          const bool beats = length > kept;
          if (!agrees || longer != (beats ? length : 0) ||
              wa->matchOffset != (beats ? offset : kUntouched)) {
            ADD_FAILURE() << "seed " << baseSeed << ", dictionary " << dictionarySize << ", round "
                          << round << ", chunk " << chunk << ", position " << p << ": "
                          << agrees.message() << "; longer than " << kept << ": " << longer
                          << " at offset " << wa->matchOffset;
            ++failures;
          }
          p = finder::NextPosition(rng, p, length, 8);
        }
        if (chunk + 1 == chunks) {
          break;
        }
        position = std::min(p, codingEnd + kMaxMatch - 1);
        std::memmove(wa->window, wa->window + kChunkSize, dictionarySize + kHoldBack);
        SlideMatchIndex(*wa);
        MakeWords(rng, wa->window, dictionarySize + kHoldBack, kWindowSize);
        position -= kChunkSize;
      }
    }
  }
  tally.Print("shared words");
}

}  // namespace
}  // namespace kx9
