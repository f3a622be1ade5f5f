// SPDX-License-Identifier: MIT
// The chain-based match finder (engine/match_finder.h) against a brute-force
// oracle, on freshly built indexes and across window slides, plus hand-worked
// cases.
//
// The oracle knows nothing of chains or hashes. For a position p the
// candidates are the offsets c from max(floor, p - dictionarySize + 1) up to
// p - 2, where floor is the lowest offset the index may return; every offset
// from floor up was entered. The agreement A(c) is the number of leading equal
// bytes of the strings at c and p, at most kMaxMatch, where the window's end
// counts as a mismatch. With B the greatest agreement: below 2 there is no
// match; at kMaxMatch the farthest candidate that reaches it wins, otherwise
// the nearest. A 2-byte best whose nearest candidate lies more than
// format::kShortMatchReach bytes back is no match either.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/match_finder.h"
#include "engine/work_area.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

// matchOffset before every search, so that a search that finds nothing can be
// seen to leave it alone.
constexpr uint32_t kUntouched = 0xC0FFEE;

// --- The oracle ------------------------------------------------------------

struct Expected {
  uint32_t length = 0;     // 0, or 2 to kMaxMatch
  uint32_t candidate = 0;  // the chosen offset when length != 0
  bool farPair = false;    // B was 2, but only from too far back
};

// A(c) for the position p: equal leading bytes, at most kMaxMatch, never past
// the window's end.
uint32_t OracleAgreement(const uint8_t* w, uint32_t c, uint32_t p) {
  const uint32_t limit = std::min(kMaxMatch, kWindowSize - p);
  uint32_t n = 0;
  // Blocks first, only to keep long runs quick.
  while (n + 16 <= limit && std::memcmp(w + c + n, w + p + n, 16) == 0) {
    n += 16;
  }
  while (n < limit && w[c + n] == w[p + n]) {
    ++n;
  }
  return n;
}

Expected Oracle(const uint8_t* w, uint32_t dictionarySize, uint32_t floor, uint32_t p) {
  Expected result;
  const uint32_t lowest = std::max(floor, p + 1 - dictionarySize);
  if (p < lowest + 2) {
    return result;
  }
  uint32_t best = 0;
  uint32_t nearest = 0;
  uint32_t farthestMaximal = 0;
  // From the nearest candidate down: the first to reach a new best is the
  // nearest with it; the last with kMaxMatch is the farthest.
  for (uint32_t c = p - 2;; --c) {
    if (w[c] == w[p]) {
      const uint32_t a = OracleAgreement(w, c, p);
      if (a > best) {
        best = a;
        nearest = c;
      }
      if (a == kMaxMatch) {
        farthestMaximal = c;
      }
    }
    if (c == lowest) {
      break;
    }
  }
  if (best < 2) {
    return result;
  }
  if (best == 2 && p - nearest > format::kShortMatchReach) {
    result.farPair = true;
    return result;
  }
  result.length = best;
  result.candidate = best == kMaxMatch ? farthestMaximal : nearest;
  return result;
}

// --- Checking one search -----------------------------------------------------

struct Tally {
  uint64_t searches = 0;
  uint64_t found = 0;
  uint64_t pairs = 0;       // length 2
  uint64_t farPairs = 0;    // B = 2 from too far back: 0
  uint64_t short34 = 0;     // length 3 or 4
  uint64_t periodic = 0;    // the match overlaps itself at least twice
  uint64_t maximal = 0;     // length kMaxMatch
  uint64_t cutByEnd = 0;    // found, with fewer than kMaxMatch bytes left in the window
  uint64_t emptyReach = 0;  // no candidate at all (p < lowest + 2)

  void Add(const Tally& other) {
    searches += other.searches;
    found += other.found;
    pairs += other.pairs;
    farPairs += other.farPairs;
    short34 += other.short34;
    periodic += other.periodic;
    maximal += other.maximal;
    cutByEnd += other.cutByEnd;
    emptyReach += other.emptyReach;
  }
  void Print(const std::string& label) const {
    std::cout << "[ " << label << " ] " << searches << " searches, " << found << " found, " << pairs
              << " of 2, " << farPairs << " far pairs, " << short34 << " of 3-4, " << periodic
              << " self-overlapping, " << maximal << " of 516, " << cutByEnd
              << " cut by the window end, " << emptyReach << " without candidates\n";
  }
};

// Searches p once and compares with the oracle; `length` gets the finder's
// result. The window must be the same afterwards.
testing::AssertionResult SearchAgrees(EngineWorkArea& wa, uint32_t floor, uint32_t p,
                                      const std::vector<uint8_t>& windowBefore, uint32_t& length,
                                      Tally& tally) {
  const Expected expected = Oracle(wa.window, wa.dictionarySize, floor, p);
  wa.matchOffset = kUntouched;
  length = FindLongestMatch(wa, p);
  const uint32_t offset = wa.matchOffset;
  const uint32_t expectedOffset = expected.length == 0 ? kUntouched : p - expected.candidate - 1;
  ++tally.searches;
  if (length != expected.length || offset != expectedOffset) {
    return testing::AssertionFailure()
           << "found " << length << " at offset " << offset << ", expected " << expected.length
           << " at offset " << expectedOffset << (expected.farPair ? " (far pair)" : "");
  }
  if (std::memcmp(windowBefore.data(), wa.window, kWindowSize) != 0) {
    const auto at = static_cast<uint32_t>(
        std::mismatch(windowBefore.begin(), windowBefore.end(), wa.window).first -
        windowBefore.begin());
    return testing::AssertionFailure() << "the search changed window[" << at << "]";
  }
  tally.farPairs += expected.farPair;
  tally.emptyReach += p < std::max(floor, p + 1 - wa.dictionarySize) + 2;
  if (length != 0) {
    ++tally.found;
    tally.pairs += length == 2;
    tally.short34 += length == 3 || length == 4;
    tally.periodic += 2 * (offset + 1) <= length;
    tally.maximal += length == kMaxMatch;
    tally.cutByEnd += kWindowSize - p < kMaxMatch;
  }
  return testing::AssertionSuccess();
}

// The next position after a search that found `length`, in steps like the
// loop's: the next byte (a literal or a look-ahead), past the match, a skip,
// and now and then the same position again.
uint32_t NextPosition(std::mt19937& rng, uint32_t p, uint32_t length, uint32_t maxSkip) {
  switch (rng() % 16) {
    case 0:
      return p;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      return p + 1;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      return p + std::max(length, 1u);
    default:
      return p + 1 + static_cast<uint32_t>(rng() % maxSkip);
  }
}

// --- Window contents -----------------------------------------------------------

// Fills window ranges with pieces of many shapes: random bytes, small
// alphabets, runs, short periodic patterns, zeros, copies of earlier blocks
// at the distances where the format and the window change, and one motif
// repeated in several places. A range may end in content that runs into the
// window's last byte.
class ContentMaker {
 public:
  explicit ContentMaker(std::mt19937& rng) : rng_(rng) {}

  // All of the window, with a new alphabet and motif; returns a short name.
  std::string Make(uint8_t* w) {
    PickAlphabet();
    PickMotif();
    switch (Below(6)) {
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
      case 2: {
        const uint32_t period = Between(1, 40);
        Periodic(w, 0, kWindowSize, period, Below(2) == 0 ? 0.0 : 0.002);
        return "period " + std::to_string(period);
      }
      default:
        return Fill(w, 0, kWindowSize);
    }
  }

  // Pieces from `from` to `to`, which may copy anything below them.
  std::string Fill(uint8_t* w, uint32_t from, uint32_t to) {
    uint32_t at = from;
    while (at < to) {
      at = Piece(w, at, std::min(to, at + PieceLength()));
    }
    // Now and then the end of the window repeats earlier bytes, so that
    // agreements run into it.
    if (to == kWindowSize && Below(3) == 0) {
      const uint32_t tail = std::min(to - from, Between(8, 1300));
      const uint32_t begin = kWindowSize - tail;
      if (Below(2) == 0) {
        const uint32_t distance = Between(1, std::min(begin, 4095u));
        for (uint32_t i = begin; i < kWindowSize; ++i) {
          w[i] = w[i - distance];
        }
      } else {
        Periodic(w, begin, kWindowSize, Between(1, 40), 0.0);
      }
      return "segments, end repeated";
    }
    return "segments";
  }

 private:
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
  uint8_t Symbol() { return alphabet_[Below(static_cast<uint32_t>(alphabet_.size()))]; }

  // Two to four symbols anywhere in 0..255, or close together; now and then
  // all 256 values.
  void PickAlphabet() {
    alphabet_.clear();
    const uint32_t kind = Below(5);
    if (kind == 0) {
      for (uint32_t v = 0; v < 256; ++v) {
        alphabet_.push_back(static_cast<uint8_t>(v));
      }
      return;
    }
    const uint32_t size = Between(2, 4);
    while (alphabet_.size() < size) {
      const uint8_t symbol =
          kind == 1 ? static_cast<uint8_t>(Between(60, 70)) : static_cast<uint8_t>(rng_());
      if (std::find(alphabet_.begin(), alphabet_.end(), symbol) == alphabet_.end()) {
        alphabet_.push_back(symbol);
      }
    }
  }

  void PickMotif() {
    motif_.resize(Between(2, 60));
    for (uint8_t& b : motif_) {
      b = Below(2) == 0 ? Symbol() : static_cast<uint8_t>(rng_());
    }
  }

  uint32_t PieceLength() {
    switch (Below(4)) {
      case 0:
        return Between(1, 16);
      case 1:
        return Between(17, 200);
      case 2:
        return Between(201, 800);
      default:
        return Between(801, 3000);
    }
  }

  // A base of `period` symbols repeated, with breaks at the given rate.
  void Periodic(uint8_t* w, uint32_t from, uint32_t to, uint32_t period, double breaks) {
    for (uint32_t i = from; i < to; ++i) {
      w[i] = i < from + period ? Symbol() : w[i - period];
    }
    Mutate(w, from, to, breaks);
  }

  void Mutate(uint8_t* w, uint32_t from, uint32_t to, double rate) {
    if (rate == 0.0) {
      return;
    }
    std::bernoulli_distribution hit(rate);
    for (uint32_t i = from; i < to; ++i) {
      if (hit(rng_)) {
        w[i] = Below(2) == 0 ? Symbol() : static_cast<uint8_t>(rng_());
      }
    }
  }

  // Writes one piece over [at, end) and returns where the next one starts.
  uint32_t Piece(uint8_t* w, uint32_t at, uint32_t end) {
    switch (Below(9)) {
      case 0:
        for (uint32_t i = at; i < end; ++i) {
          w[i] = static_cast<uint8_t>(rng_());
        }
        break;
      case 1:
        for (uint32_t i = at; i < end; ++i) {
          w[i] = Symbol();
        }
        break;
      case 2: {
        // A run of one byte: short, or as long as the piece.
        const uint32_t run = Below(2) == 0 ? std::min(end - at, Between(2, 20)) : end - at;
        std::fill(w + at, w + at + run, Symbol());
        return at + run;
      }
      case 3: {
        constexpr double kBreaks[] = {0.0, 0.0, 0.001, 0.01, 0.05};
        Periodic(w, at, end, Between(1, 40), kBreaks[Below(5)]);
        break;
      }
      case 4:
        std::fill(w + at, w + end, uint8_t{0});
        break;
      case 5:
      case 6: {
        // A copy from a distance near one where something changes: the pair
        // reach, the longest match, and the three dictionaries; or any.
        constexpr uint32_t kDistances[] = {256, 516, 1024, 2048, 4095};
        uint32_t distance =
            Below(4) == 0 ? Between(1, 4200) : kDistances[Below(5)] + Between(0, 6) - 3;
        distance = std::min(distance, at);
        if (distance == 0) {
          w[at] = Symbol();
          return at + 1;
        }
        for (uint32_t i = at; i < end; ++i) {
          w[i] = w[i - distance];
        }
        constexpr double kRates[] = {0.0, 0.0, 0.002, 0.02};
        Mutate(w, at, end, kRates[Below(4)]);
        break;
      }
      default: {
        // The motif a few times in a row, then other bytes; the motif recurs
        // across the window.
        uint32_t i = at;
        const uint32_t repeats = Between(1, 6);
        for (uint32_t r = 0; r < repeats && i < end; ++r) {
          for (uint32_t k = 0; k < motif_.size() && i < end; ++k) {
            w[i++] = motif_[k];
          }
        }
        const uint32_t gap = std::min(end - i, Between(1, 300));
        for (uint32_t k = 0; k < gap; ++k) {
          w[i++] = Below(2) == 0 ? Symbol() : static_cast<uint8_t>(rng_());
        }
        return i;
      }
    }
    return end;
  }

  std::mt19937& rng_;
  std::vector<uint8_t> alphabet_;
  std::vector<uint8_t> motif_;
};

// KX9_CS_SEED and KX9_CS_ROUNDS (windows per dictionary size and test) let a
// longer or different run be made by hand.
uint32_t BaseSeed() {
  return EnvOr("KX9_CS_SEED", 20240917);
}
uint32_t Rounds() {
  return std::max(1u, EnvOr("KX9_CS_ROUNDS", 300));
}

constexpr uint32_t kDictionaries[] = {kDictionary1K, kDictionary2K, kDictionary4K};

// --- Fresh indexes -------------------------------------------------------------

// An index range and the searched positions, as the loop makes them for one
// chunk, or an arbitrary range.
struct Plan {
  uint32_t start;  // the lowest candidate, and the first offset entered
  uint32_t stop;   // one past the last offset entered
  uint32_t first;  // first position searched
  const char* kind;
};

Plan MakePlan(std::mt19937& rng, uint32_t dictionarySize) {
  const auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint32_t kind = below(10);
  if (kind >= 7) {
    // Any range; or one that runs to the end of the window, searched near it.
    const bool nearEnd = kind == 9;
    for (;;) {
      const uint32_t start = below(kWindowSize);
      const uint32_t stop = nearEnd ? kWindowSize : start + 1 + below(kWindowSize - start);
      uint32_t first = std::max(start, dictionarySize);
      if (nearEnd) {
        first = std::max(first, kWindowSize - 1 - below(1200));
      }
      if (first < stop) {
        return {start, stop, first, nearEnd ? "range to the window end" : "any range"};
      }
    }
  }
  // A chunk of the loop: a last one holds any count of new bytes, more often
  // nearly full ones, whose searches run into the end of the window.
  const bool ended = below(2) == 0;
  uint32_t chunkBytes = kChunkSize;
  if (ended) {
    chunkBytes = below(3) == 0 ? kChunkSize - 1 - below(600) : 1 + below(kChunkSize - 1);
  }
  const uint32_t codingEnd = dictionarySize + chunkBytes + (ended ? kHoldBack : 0);
  if (kind < 3) {
    const uint32_t position = dictionarySize + kHoldBack;
    return {position, codingEnd, position, "first chunk"};
  }
  const uint32_t position = dictionarySize + below(kHoldBack);
  if (kind < 5 && dictionarySize == kDictionary4K) {
    return {position - (kChunkSize - kHoldBack), codingEnd, position, "second chunk"};
  }
  return {position - dictionarySize, codingEnd, position, "later chunk"};
}

TEST(ChainSearch, MatchesBruteForceOnFreshIndexes) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = Rounds();
  Tally total;
  int failures = 0;
  for (const uint32_t dictionarySize : kDictionaries) {
    Tally tally;
    std::unique_ptr<EngineWorkArea> wa;
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      std::seed_seq seeds{baseSeed, dictionarySize, round, 1u};
      std::mt19937 rng(seeds);
      // A zeroed work area now and then; otherwise the last round's, so that
      // ResetMatchIndex must clear what it left.
      if (round % 4 == 0) {
        wa = std::make_unique<EngineWorkArea>();
      }
      ContentMaker maker(rng);
      const std::string shape = maker.Make(wa->window);
      const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
      const Plan plan = MakePlan(rng, dictionarySize);
      wa->dictionarySize = dictionarySize;
      ResetMatchIndex(*wa);
      // The range in one call as the loop makes it, or in two in a row.
      const bool split = rng() % 4 == 0;
      const uint32_t middle =
          plan.start + static_cast<uint32_t>(rng() % (plan.stop - plan.start + 1));
      if (split) {
        IndexPositions(*wa, plan.start, plan.start, middle);
        IndexPositions(*wa, plan.start, middle, plan.stop);
      } else {
        IndexPositions(*wa, plan.start, plan.start, plan.stop);
      }
      const uint32_t maxSkip = std::array<uint32_t, 4>{1, 4, 40, 400}[rng() % 4];
      for (uint32_t p = plan.first; p < plan.stop;) {
        uint32_t length = 0;
        const testing::AssertionResult agrees =
            SearchAgrees(*wa, plan.start, p, windowBefore, length, tally);
        if (!agrees) {
          ADD_FAILURE() << "seed " << baseSeed << ", dictionary " << dictionarySize << ", round "
                        << round << " (" << shape << ", " << plan.kind << ", index " << plan.start
                        << " to " << plan.stop
                        << (split ? ", entered in two calls split at " + std::to_string(middle)
                                  : std::string())
                        << "), position " << p << ": " << agrees.message();
          ++failures;
          break;
        }
        p = NextPosition(rng, p, length, maxSkip);
      }
    }
    tally.Print("fresh, dictionary " + std::to_string(dictionarySize));
    total.Add(tally);
  }
  if (failures == 0 && rounds >= 300) {
    // The windows must keep reaching every kind of answer.
    EXPECT_GT(total.pairs, 0u);
    EXPECT_GT(total.farPairs, 0u);
    EXPECT_GT(total.short34, 0u);
    EXPECT_GT(total.periodic, 0u);
    EXPECT_GT(total.maximal, 0u);
    EXPECT_GT(total.cutByEnd, 0u);
  }
}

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
      std::seed_seq seeds{baseSeed, dictionarySize, round, 2u};
      std::mt19937 rng(seeds);
      if (round % 4 == 0) {
        wa = std::make_unique<EngineWorkArea>();
      }
      ContentMaker maker(rng);
      const std::string shape = maker.Make(wa->window);
      wa->dictionarySize = dictionarySize;
      const uint32_t chunks = 2 + static_cast<uint32_t>(rng() % 4);
      const uint32_t maxSkip = std::array<uint32_t, 4>{1, 4, 40, 400}[rng() % 4];
      uint32_t position = dictionarySize + kHoldBack;
      for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const bool ended = chunk + 1 == chunks && rng() % 2 == 0;
        const uint32_t chunkBytes =
            ended ? 1 + static_cast<uint32_t>(rng() % (kChunkSize - 1)) : kChunkSize;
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
          p = NextPosition(rng, p, length, maxSkip);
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
void MakeRuns(std::mt19937& rng, uint8_t* w, uint32_t from, uint32_t to) {
  const auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const uint32_t letters = 2 + below(3);
  const uint32_t maxRun = std::array<uint32_t, 4>{8, 30, 120, 700}[below(4)];
  for (uint32_t at = from; at < to;) {
    const uint32_t length = std::min(to - at, 1 + below(maxRun));
    const uint8_t letter = below(20) == 0 ? static_cast<uint8_t>(rng()) : 'a' + below(letters);
    std::fill(w + at, w + at + length, letter);
    at += length;
  }
}

// Every search of the loop, and its look-ahead: FindMatchLongerThan answers
// FindLongestMatch's result when that is longer than the kept length, and 0
// with matchOffset untouched otherwise.
TEST(ChainSearch, RunsAndLookAheadMatchBruteForce) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = std::max(1u, Rounds() / 3);
  Tally tally;
  int failures = 0;
  for (const uint32_t dictionarySize : kDictionaries) {
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      std::seed_seq seeds{baseSeed, dictionarySize, round, 3u};
      std::mt19937 rng(seeds);
      auto wa = std::make_unique<EngineWorkArea>();
      MakeRuns(rng, wa->window, 0, kWindowSize);
      const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
      const Plan plan = MakePlan(rng, dictionarySize);
      wa->dictionarySize = dictionarySize;
      ResetMatchIndex(*wa);
      IndexPositions(*wa, plan.start, plan.start, plan.stop);
      for (uint32_t p = plan.first; p < plan.stop && failures < 5;) {
        uint32_t length = 0;
        const testing::AssertionResult agrees =
            SearchAgrees(*wa, plan.start, p, windowBefore, length, tally);
        const uint32_t offset = wa->matchOffset;
        const auto kept = static_cast<uint32_t>(rng() % 8);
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
        p = NextPosition(rng, p, length, 40);
      }
    }
  }
  tally.Print("runs");
}

// --- Hand-worked cases ----------------------------------------------------------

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

  EngineWorkArea& wa() { return *wa_; }
  void Put(uint32_t at, std::string_view bytes) {
    std::memcpy(wa_->window + at, bytes.data(), bytes.size());
  }
  void Fill(uint32_t at, uint32_t count, uint8_t value) {
    std::memset(wa_->window + at, value, count);
  }
  // `pattern` repeated over count bytes.
  void Repeat(uint32_t at, uint32_t count, std::string_view pattern) {
    for (uint32_t i = 0; i < count; ++i) {
      wa_->window[at + i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
    }
  }

 private:
  std::unique_ptr<EngineWorkArea> wa_ = std::make_unique<EngineWorkArea>();
};

// Letters in which no pair comes back within a few hundred bytes.
std::string Letters(uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    text += static_cast<char>('A' + (i * 7 + i / 26) % 26);
  }
  return text;
}

using Build = void (*)(Scene&);

struct HandCase {
  const char* name;
  uint32_t dictionarySize;
  Build build;
  uint32_t start;  // lowest candidate; offsets from here to the window's end are entered
  uint32_t position;
  uint32_t length;  // 0: nothing found
  uint32_t offset;  // p - c - 1
};

void LongRun(Scene& s) {
  s.Fill(1000, 2000, 'r');
}
void LongRunLarge(Scene& s) {
  s.Fill(5000, 2000, 'r');
}
void ThreeCopies(Scene& s) {
  const std::string text = "twenty-byte-string!!";
  s.Put(5000, text + "1");
  s.Put(5500, text + "2");
  s.Put(6000, text + "3");
}
void FartherCopyLonger(Scene& s) {
  s.Put(1100, "abcdefgh1");
  s.Put(1200, "abcdefgX");
  s.Put(1300, "abcdefgh2");
}
void FarthestCopyOutOfReach(Scene& s) {
  s.Put(900, "copy-of-string1");
  s.Put(1500, "copy-of-stri2");
  s.Put(1930, "copy-of-string3");
}
void PairBehind(Scene& s) {
  s.Put(1500, "xaaaaz");
}
void PairAt256(Scene& s) {
  s.Put(2000 - 256, "Jq1");
  s.Put(2000, "Jq2");
}
void PairAt257(Scene& s) {
  s.Put(2000 - 257, "Jq1");
  s.Put(2000, "Jq2");
}
void PairsNearAndFar(Scene& s) {
  s.Put(2000 - 300, "Jq1");
  s.Put(2000 - 250, "Jq3");
  s.Put(2000, "Jq2");
}
void FarTripleNearPair(Scene& s) {
  s.Put(1400, "Jqr1");
  s.Put(1800, "Jq3");
  s.Put(2000, "Jqr2");
}
void SingleByte(Scene& s) {
  s.Put(1900, "J1");
  s.Put(2000, "J2");
}
void Triples(Scene& s) {
  s.Put(1100, "abc9");
  s.Put(1200, "abc8");
  s.Put(1300, "abc7");
}
void QuadBeyondTriple(Scene& s) {
  s.Put(1100, "abcd9");
  s.Put(1200, "abc8");
  s.Put(1300, "abcd7");
}
void FarTriple(Scene& s) {
  s.Put(1000, "abc9");
  s.Put(1900, "abc7");
}
void FiveBeyondFour(Scene& s) {
  s.Put(1000, "abcde9");
  s.Put(1250, "abcd8");
  s.Put(1300, "abcde7");
}
void RunToTheEnd(Scene& s) {
  s.Fill(7000, kWindowSize - 7000, 'e');
}
void CopyToTheEnd(Scene& s) {
  const std::string text = Letters(kWindowSize - 8400);
  s.Put(6000, text);
  s.Put(7000, text.substr(0, 200) + "!");
  s.Put(8400, text);
}
// "abc" over 300 bytes then Z at 1300; at 2000 "abc" over 60 bytes then Z?.
void PeriodThree(Scene& s) {
  s.Repeat(1000, 300, "abc");
  s.Put(1300, "Z");
  s.Repeat(2000, 60, "abc");
  s.Put(2060, "Z?");
}
void PeriodThreeLongerAtPosition(Scene& s) {
  s.Repeat(1000, 300, "abc");
  s.Put(1300, "Z");
  s.Repeat(2000, 450, "abc");
  s.Put(2450, "Y");
}
void PeriodThreeLong(Scene& s) {
  s.Repeat(1000, 2100, "abc");
}

TEST(ChainSearch, HandWorkedCases) {
  const HandCase cases[] = {
      // Every candidate from 1000 to 1598 agrees in all 516 bytes: the
      // farthest; with the index from 1200, the farthest entered.
      {"long run, farthest at 516", kDictionary1K, LongRun, 0, 1600, 516, 599},
      {"long run, farthest entered", kDictionary1K, LongRun, 1200, 1600, 516, 399},
      // 2484 has exactly 516 run bytes left: the farthest in reach, 1023 back.
      {"long run, farthest in reach", kDictionary1K, LongRun, 0, 2484, 516, 1022},
      // Fewer than 516 run bytes left: every candidate agrees in as many, the
      // nearest wins.
      {"long run, 515 left", kDictionary1K, LongRun, 0, 2485, 515, 1},
      {"long run, 300 left", kDictionary1K, LongRun, 0, 2700, 300, 1},
      {"long run, 4K dictionary", kDictionary4K, LongRunLarge, 4612, 6000, 516, 999},
      {"long run, 4K dictionary, 100 left", kDictionary4K, LongRunLarge, 4612, 6900, 100, 1},
      {"three copies", kDictionary4K, ThreeCopies, 4612, 6000, 20, 499},
      {"farther copy agrees longer", kDictionary1K, FartherCopyLonger, 0, 1300, 8, 199},
      {"farthest copy out of reach", kDictionary1K, FarthestCopyOutOfReach, 0, 1930, 12, 429},
      {"pair one byte back", kDictionary1K, PairBehind, 0, 1502, 0, kUntouched},
      {"pair two bytes back", kDictionary1K, PairBehind, 0, 1503, 2, 1},
      {"pair 256 back", kDictionary1K, PairAt256, 0, 2000, 2, 255},
      {"pair 257 back", kDictionary1K, PairAt257, 0, 2000, 0, kUntouched},
      {"pair 257 back, 4K dictionary", kDictionary4K, PairAt257, 0, 2000 + 4096, 0, kUntouched},
      {"nearer pair in reach", kDictionary1K, PairsNearAndFar, 0, 2000, 2, 249},
      {"far triple beats near pair", kDictionary1K, FarTripleNearPair, 0, 2000, 3, 599},
      {"single equal byte", kDictionary1K, SingleByte, 0, 2000, 0, kUntouched},
      {"nearest triple", kDictionary1K, Triples, 0, 1300, 3, 99},
      {"farther four beats nearer three", kDictionary1K, QuadBeyondTriple, 0, 1300, 4, 199},
      {"triple far back", kDictionary1K, FarTriple, 0, 1900, 3, 899},
      {"five beats a nearer four", kDictionary1K, FiveBeyondFour, 0, 1300, 5, 299},
      // Up to 8192 a whole 516 bytes fit before the end and the farthest
      // candidate (7000) wins; from 8193 on the end cuts every agreement
      // short, and the nearest wins.
      {"run to the end, 8100", kDictionary4K, RunToTheEnd, 4612, 8100, 516, 1099},
      {"run to the end, 8192", kDictionary4K, RunToTheEnd, 4612, 8192, 516, 1191},
      {"run to the end, 8193", kDictionary4K, RunToTheEnd, 4612, 8193, 515, 1},
      {"run to the end, 8600", kDictionary4K, RunToTheEnd, 4612, 8600, 108, 1},
      {"run to the end, 8703", kDictionary4K, RunToTheEnd, 4612, 8703, 5, 1},
      {"run to the end, 8704", kDictionary4K, RunToTheEnd, 4612, 8704, 4, 1},
      {"run to the end, 8705", kDictionary4K, RunToTheEnd, 4612, 8705, 3, 1},
      {"run to the end, 8706", kDictionary4K, RunToTheEnd, 4612, 8706, 2, 1},
      {"run to the end, 8707", kDictionary4K, RunToTheEnd, 4612, 8707, 0, kUntouched},
      // 6000 agrees up to the window's end, 7000 in 200 bytes.
      {"copy to the end", kDictionary4K, CopyToTheEnd, 4612, 8400, 308, 2399},
      {"copy to the end, inside", kDictionary4K, CopyToTheEnd, 4612, 8500, 208, 2399},
      // The candidates in step with 2000 in the stretch at 1000 agree in 60
      // bytes, except 1240, whose stretch ends 60 bytes on with the same Z.
      {"period 3, stretch ends together", kDictionary1K, PeriodThree, 0, 2000, 61, 759},
      // 2027 lies in 2030's own stretch but agrees only to its end, in 30.
      {"period 3, own stretch is shorter", kDictionary1K, PeriodThree, 0, 2030, 31, 759},
      // The position's stretch outlasts every candidate's: the farthest in
      // step, 1000, agrees in all 300 bytes of its stretch.
      {"period 3, longer at the position", kDictionary1K, PeriodThreeLongerAtPosition, 0, 2000, 300,
       999},
      // Far more than 516 bytes of the pattern: the farthest in step in reach.
      {"period 3, farthest at 516", kDictionary1K, PeriodThreeLong, 0, 2401, 516, 1022},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": dictionary " << c.dictionarySize
                                    << ", index from " << c.start << ", position " << c.position);
    Scene scene(c.dictionarySize);
    c.build(scene);
    EngineWorkArea& wa = scene.wa();
    ResetMatchIndex(wa);
    IndexPositions(wa, c.start, c.start, kWindowSize);
    const Expected oracle = Oracle(wa.window, c.dictionarySize, c.start, c.position);
    EXPECT_EQ(oracle.length, c.length) << "the oracle disagrees with the worked answer";
    if (oracle.length != 0) {
      EXPECT_EQ(c.position - oracle.candidate - 1, c.offset)
          << "the oracle disagrees with the worked answer";
    }
    const std::vector<uint8_t> windowBefore(wa.window, wa.window + kWindowSize);
    wa.matchOffset = kUntouched;
    EXPECT_EQ(FindLongestMatch(wa, c.position), c.length);
    EXPECT_EQ(wa.matchOffset, c.offset);
    EXPECT_EQ(std::memcmp(windowBefore.data(), wa.window, kWindowSize), 0)
        << "the search changed the window";
  }
}

}  // namespace
}  // namespace kx9
