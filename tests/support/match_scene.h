// SPDX-License-Identifier: MIT
// What the tests of the match finders share (the engine's, engine/
// match_finder.h, and the reference's, tests/reference): the brute-force
// search they are checked against, hand-made windows, windows of many shapes,
// and the index ranges and search steps of the compression loop.
//
// The brute-force search knows nothing of chains, buckets or hashes. For a
// position p the candidates are the offsets c from max(floor, p -
// dictionarySize + 1) up to p - 2, where floor is the lowest offset the index
// may return; every offset from floor up was entered. The agreement A(c) is
// the number of leading equal bytes of the strings at c and p, at most
// kMaxMatch, where the window's end counts as a mismatch. With B the greatest
// agreement: below 2 there is no match; at kMaxMatch the farthest candidate
// that reaches it wins, otherwise the nearest. A 2-byte best whose nearest
// candidate lies more than 256 bytes back is a far pair: no stream can carry
// it, and the engine's finder reports nothing for it, while the reference's
// reports it like any other match.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/work_area.h"
#include "format/limits.h"
#include "tests/support/random.h"
#include "tests/support/test_data.h"

namespace kx9::finder {

// matchOffset before every search, so that a search that finds nothing can be
// seen to leave it alone.
inline constexpr uint32_t kUntouched = 0xC0FFEE;

// --- The brute-force search -------------------------------------------------------

struct Expected {
  uint32_t length = 0;          // 0, or 2 to kMaxMatch
  uint32_t candidate = 0;       // the chosen offset when length != 0
  bool farPair = false;         // B was 2, but only from farther than a pair reaches
  uint32_t longCandidates = 0;  // candidates that agree in more than 10 bytes

  // matchOffset after the search at p: the distance minus 1, or untouched.
  uint32_t Offset(uint32_t p) const { return length == 0 ? kUntouched : p - candidate - 1; }
};

// A(c) for the position p: equal leading bytes, at most kMaxMatch, never past
// the window's end.
inline uint32_t Agreement(const uint8_t* w, uint32_t c, uint32_t p) {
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

// The answer at p, straight from the rule above. With `dropFarPairs` a far
// pair is no match (farPair tells it apart); otherwise it is the match.
inline Expected BruteForceSearch(const uint8_t* w, uint32_t dictionarySize, uint32_t floor,
                                 uint32_t p, bool dropFarPairs) {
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
      const uint32_t a = Agreement(w, c, p);
      if (a > best) {
        best = a;
        nearest = c;
      }
      if (a == kMaxMatch) {
        farthestMaximal = c;
      }
      result.longCandidates += a > 10;
    }
    if (c == lowest) {
      break;
    }
  }
  if (best < 2) {
    return result;
  }
  result.farPair = best == 2 && p - nearest > format::kShortMatchReach;
  if (result.farPair && dropFarPairs) {
    return result;
  }
  result.length = best;
  result.candidate = best == kMaxMatch ? farthestMaximal : nearest;
  return result;
}

// --- Hand-made windows --------------------------------------------------------------

// Bytes planted into a window.
struct Window {
  uint8_t* bytes;

  void Put(uint32_t at, std::string_view text) const {
    std::memcpy(bytes + at, text.data(), text.size());
  }
  void Fill(uint32_t at, uint32_t count, uint8_t value) const {
    std::memset(bytes + at, value, count);
  }
  // `pattern` repeated over `count` bytes.
  void Repeat(uint32_t at, uint32_t count, std::string_view pattern) const {
    for (uint32_t i = 0; i < count; ++i) {
      bytes[at + i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
    }
  }
};

// A work area whose window's background bytes lie in 128 to 255 and repeat no
// pair of bytes anywhere, while every planted byte is below 128: a position
// agrees with nothing in two bytes but what a case planted for it.
template <typename WorkArea>
class Scene {
 public:
  explicit Scene(uint32_t dictionarySize) {
    wa_->dictionarySize = dictionarySize;
    const Bytes background = NoRepeatedPairs(kWindowSize, 128);
    std::copy(background.begin(), background.end(), wa_->window);
  }

  WorkArea& wa() { return *wa_; }
  Window window() { return {wa_->window}; }
  void Put(uint32_t at, std::string_view text) { window().Put(at, text); }
  void Fill(uint32_t at, uint32_t count, uint8_t value) { window().Fill(at, count, value); }
  void Repeat(uint32_t at, uint32_t count, std::string_view pattern) {
    window().Repeat(at, count, pattern);
  }

  // The bytes that follow the window in the work area: no search may read
  // them.
  std::array<uint8_t, 4> BytesAfterWindow() const {
    const EngineWorkArea& engine = *wa_;
    std::array<uint8_t, 4> after;
    std::memcpy(after.data(),
                reinterpret_cast<const unsigned char*>(&engine) + offsetof(EngineWorkArea, window) +
                    kWindowSize,
                after.size());
    return after;
  }

 private:
  std::unique_ptr<WorkArea> wa_ = std::make_unique<WorkArea>();
};

// Letters in which no pair comes back within a few hundred bytes.
inline std::string Letters(uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    text += static_cast<char>('A' + (i * 7 + i / 26) % 26);
  }
  return text;
}

// --- Windows of many shapes -----------------------------------------------------

// Fills window ranges with content of many shapes: random bytes, small
// alphabets (some of symbols whose pairs share the reference's pair hashes,
// 4 * b0 + 5 * b1), runs, periodic patterns with breaks, zeros, strings with
// many long borders, one motif repeated in several places, and copies of
// earlier bytes from the distances where the format and the window change,
// some with pairs swapped for others of the same pair hash. A range may end
// in content that runs into the window's last byte.
class WindowMaker {
 public:
  explicit WindowMaker(Random& rng) : rng_(rng) {}

  // All of the window, with a new alphabet and motif; returns a short name.
  std::string Make(uint8_t* w) {
    PickAlphabet();
    PickMotif();
    switch (rng_.Below(8)) {
      case 0:
        for (uint32_t i = 0; i < kWindowSize; ++i) {
          w[i] = rng_.Byte();
        }
        return "uniform";
      case 1:
        for (uint32_t i = 0; i < kWindowSize; ++i) {
          w[i] = Symbol();
        }
        return "alphabet " + std::to_string(alphabet_.size());
      case 2: {
        const uint32_t period = PickPeriod();
        Periodic(w, 0, kWindowSize, period, MutationRate());
        return "period " + std::to_string(period);
      }
      case 3:
        BorderRich(w, 0, kWindowSize);
        return "border-rich";
      default:
        return Fill(w, 0, kWindowSize) + ", alphabet " + std::to_string(alphabet_.size());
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
    if (to == kWindowSize && rng_.Below(3) == 0) {
      const uint32_t tail = std::min(to - from, rng_.Between(8, 1300));
      const uint32_t begin = kWindowSize - tail;
      if (rng_.Below(2) == 0 && begin > 0) {
        const uint32_t distance = rng_.Between(1, std::min(begin, 4095u));
        for (uint32_t i = begin; i < kWindowSize; ++i) {
          w[i] = w[i - distance];
        }
      } else {
        Periodic(w, begin, kWindowSize, rng_.Between(1, 40), 0);
      }
      return "segments, end repeated";
    }
    return "segments";
  }

 private:
  uint8_t Symbol() { return alphabet_[rng_.Below(static_cast<uint32_t>(alphabet_.size()))]; }

  // One to four symbols anywhere in 0 to 255, or packed close together so
  // that distinct pairs share pair hashes (a, b and a + 5, b - 4), or drawn
  // from 65, 69 and 70; now and then all 256 values.
  void PickAlphabet() {
    alphabet_.clear();
    const uint32_t kind = rng_.Below(6);
    if (kind == 0) {
      for (uint32_t v = 0; v < 256; ++v) {
        alphabet_.push_back(static_cast<uint8_t>(v));
      }
      return;
    }
    const uint32_t size = kind == 2 ? rng_.Between(1, 3) : rng_.Between(1, 4);
    while (alphabet_.size() < size) {
      const uint8_t symbol = kind == 1   ? static_cast<uint8_t>(rng_.Between(60, 75))
                             : kind == 2 ? std::array<uint8_t, 3>{65, 69, 70}[rng_.Below(3)]
                                         : rng_.Byte();
      if (std::find(alphabet_.begin(), alphabet_.end(), symbol) == alphabet_.end()) {
        alphabet_.push_back(symbol);
      }
    }
  }

  void PickMotif() {
    motif_.resize(rng_.Between(2, 60));
    for (uint8_t& b : motif_) {
      b = rng_.Below(2) == 0 ? Symbol() : rng_.Byte();
    }
  }

  uint32_t PickPeriod() {
    switch (rng_.Below(4)) {
      case 0:
        return rng_.Between(1, 4);
      case 1:
        return rng_.Between(5, 16);
      case 2:
        return rng_.Between(17, 120);
      default:
        return rng_.Between(121, 700);
    }
  }

  uint32_t PieceLength() {
    switch (rng_.Below(4)) {
      case 0:
        return rng_.Between(1, 16);
      case 1:
        return rng_.Between(17, 200);
      case 2:
        return rng_.Between(201, 800);
      default:
        return rng_.Between(801, 3000);
    }
  }

  // Changes per million bytes.
  uint32_t MutationRate() {
    constexpr uint32_t kRates[] = {0, 0, 500, 2000, 10000, 50000};
    return kRates[rng_.Below(6)];
  }

  // Replaces bytes by symbols of the alphabet or random bytes, or a pair by
  // another pair of the same pair hash (x, y and x + 5, y - 4), so that a
  // bucket of the reference holds strings that agree from byte 2 on but not
  // in byte 0.
  void Mutate(uint8_t* w, uint32_t from, uint32_t to, uint32_t perMillion) {
    if (perMillion == 0) {
      return;
    }
    for (uint32_t i = from; i < to; ++i) {
      if (!rng_.PerMillion(perMillion)) {
        continue;
      }
      const uint32_t kind = rng_.Below(4);
      if (kind == 0 || i + 1 >= to) {
        w[i] = Symbol();
      } else if (kind == 1) {
        w[i] = rng_.Byte();
      } else if (w[i] + 5 <= 255 && w[i + 1] >= 4) {
        w[i] = static_cast<uint8_t>(w[i] + 5);
        w[i + 1] = static_cast<uint8_t>(w[i + 1] - 4);
      } else if (w[i] >= 5 && w[i + 1] + 4 <= 255) {
        w[i] = static_cast<uint8_t>(w[i] - 5);
        w[i + 1] = static_cast<uint8_t>(w[i + 1] + 4);
      }
    }
  }

  // A base of `period` symbols repeated, with mutations.
  void Periodic(uint8_t* w, uint32_t from, uint32_t to, uint32_t period, uint32_t perMillion) {
    for (uint32_t i = from; i < to; ++i) {
      w[i] = i < from + period ? Symbol() : w[i - period];
    }
    Mutate(w, from, to, perMillion);
  }

  // Strings with many long borders: the Fibonacci word, the Thue-Morse word,
  // or runs of one symbol of slowly changing length ended by another.
  void BorderRich(uint8_t* w, uint32_t from, uint32_t to) {
    const uint8_t a = rng_.Byte();
    const auto b = static_cast<uint8_t>(a + rng_.Between(1, 255));
    const uint32_t kind = rng_.Below(3);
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
      uint32_t run = rng_.Between(8, 40);
      for (uint32_t i = from; i < to;) {
        for (uint32_t k = 0; k < run && i < to; ++k) {
          w[i++] = a;
        }
        if (i < to) {
          w[i++] = b;
        }
        run = std::max(2u, run + rng_.Below(3) - 1);
      }
    }
    Mutate(w, from, to, MutationRate() / 4);
  }

  // Writes one piece over [at, end) and returns where the next one starts.
  uint32_t Piece(uint8_t* w, uint32_t at, uint32_t end) {
    switch (rng_.Below(11)) {
      case 0:
        for (uint32_t i = at; i < end; ++i) {
          w[i] = rng_.Byte();
        }
        break;
      case 1:
        for (uint32_t i = at; i < end; ++i) {
          w[i] = Symbol();
        }
        break;
      case 2: {
        // A run of one byte: short, or as long as the piece.
        const uint32_t run =
            rng_.Below(2) == 0 ? std::min(end - at, rng_.Between(2, 20)) : end - at;
        std::fill(w + at, w + at + run, Symbol());
        return at + run;
      }
      case 3: {
        constexpr uint32_t kBreaks[] = {0, 0, 1000, 10000, 50000};
        Periodic(w, at, end, rng_.Below(2) == 0 ? rng_.Between(1, 40) : PickPeriod(),
                 kBreaks[rng_.Below(5)]);
        break;
      }
      case 4:
        std::fill(w + at, w + end, uint8_t{0});
        break;
      case 5:
        BorderRich(w, at, end);
        break;
      case 6:
      case 7:
      case 8: {
        // A copy from a distance near one where something changes: the pair
        // reach, the longest match, and the three dictionaries; or any.
        constexpr uint32_t kDistances[] = {256, 516, 1024, 2048, 4095};
        uint32_t distance = rng_.Below(3) == 0 ? rng_.Between(1, 4200)
                                               : kDistances[rng_.Below(5)] + rng_.Below(7) - 3;
        distance = std::min(distance, at);
        if (distance == 0) {
          w[at] = Symbol();
          return at + 1;
        }
        for (uint32_t i = at; i < end; ++i) {
          w[i] = w[i - distance];
        }
        Mutate(w, at, end, MutationRate());
        break;
      }
      default: {
        // The motif a few times in a row, then other bytes; the motif recurs
        // across the window.
        uint32_t i = at;
        const uint32_t repeats = rng_.Between(1, 6);
        for (uint32_t r = 0; r < repeats && i < end; ++r) {
          for (uint32_t k = 0; k < motif_.size() && i < end; ++k) {
            w[i++] = motif_[k];
          }
        }
        const uint32_t gap = std::min(end - i, rng_.Between(1, 300));
        for (uint32_t k = 0; k < gap; ++k) {
          w[i++] = rng_.Below(2) == 0 ? Symbol() : rng_.Byte();
        }
        return i;
      }
    }
    return end;
  }

  Random& rng_;
  std::vector<uint8_t> alphabet_;
  std::vector<uint8_t> motif_;
};

// --- The loop's ranges and steps --------------------------------------------------

// An index range and the searched positions, as the loop makes them for one
// chunk, or an arbitrary range.
struct SearchPlan {
  uint32_t start;  // the lowest candidate, and the first offset entered
  uint32_t stop;   // one past the last offset entered and searched
  uint32_t first;  // the first position searched
  const char* kind;
};

inline SearchPlan MakeSearchPlan(Random& rng, uint32_t dictionarySize) {
  const uint32_t kind = rng.Below(10);
  if (kind >= 7) {
    // Any range; or one that runs to the end of the window, searched near it.
    const bool nearEnd = kind == 9;
    for (;;) {
      const uint32_t start = rng.Below(kWindowSize);
      const uint32_t stop = nearEnd ? kWindowSize : start + 1 + rng.Below(kWindowSize - start);
      uint32_t first = std::max(start, dictionarySize);
      if (nearEnd) {
        first = std::max(first, kWindowSize - 1 - rng.Below(1200));
      }
      if (first < stop) {
        return {start, stop, first, nearEnd ? "range to the window end" : "any range"};
      }
    }
  }
  // A chunk of the loop: a last one holds any count of new bytes, more often
  // nearly full ones, whose searches run into the end of the window.
  const bool ended = rng.Below(2) == 0;
  uint32_t chunkBytes = kChunkSize;
  if (ended) {
    chunkBytes =
        rng.Below(3) == 0 ? kChunkSize - 1 - rng.Below(600) : rng.Between(1, kChunkSize - 1);
  }
  const uint32_t codingEnd = dictionarySize + chunkBytes + (ended ? kHoldBack : 0);
  if (kind < 3) {
    const uint32_t position = dictionarySize + kHoldBack;
    return {position, codingEnd, position, "first chunk"};
  }
  const uint32_t position = dictionarySize + rng.Below(kHoldBack);
  if (kind < 5 && dictionarySize == kDictionary4K) {
    return {position - (kChunkSize - kHoldBack), codingEnd, position, "second chunk"};
  }
  return {position - dictionarySize, codingEnd, position, "later chunk"};
}

// The next position after a search that found `length`, in steps like the
// loop's: the next byte (a literal or a look-ahead), past the match, a skip,
// and now and then the same position again.
inline uint32_t NextPosition(Random& rng, uint32_t p, uint32_t length, uint32_t maxSkip) {
  const uint32_t step = rng.Below(16);
  if (step == 0) {
    return p;
  }
  if (step <= 5) {
    return p + 1;
  }
  if (step <= 10) {
    return p + std::max(length, 1u);
  }
  return p + rng.Between(1, maxSkip);
}

// How often the searches reached each kind of answer, so that a test can
// show its windows reach them all.
struct Tally {
  uint64_t searches = 0;
  uint64_t found = 0;
  uint64_t pairs = 0;       // length 2
  uint64_t farPairs = 0;    // B = 2 from too far back
  uint64_t short34 = 0;     // length 3 or 4
  uint64_t longPhase = 0;   // B > 10 with at least two candidates above 10
  uint64_t periodic = 0;    // the match overlaps itself at least twice
  uint64_t maximal = 0;     // length kMaxMatch
  uint64_t cutByEnd = 0;    // found, with fewer than kMaxMatch bytes left in the window
  uint64_t emptyReach = 0;  // no candidate at all

  void Count(const Expected& expected, uint32_t p, uint32_t dictionarySize, uint32_t floor) {
    ++searches;
    farPairs += expected.farPair;
    emptyReach += p < std::max(floor, p + 1 - dictionarySize) + 2;
    if (expected.length != 0) {
      const uint32_t length = expected.length;
      ++found;
      pairs += length == 2;
      short34 += length == 3 || length == 4;
      longPhase += length > 10 && expected.longCandidates >= 2;
      periodic += 2 * (expected.Offset(p) + 1) <= length;
      maximal += length == kMaxMatch;
      cutByEnd += kWindowSize - p < kMaxMatch;
    }
  }
  void Add(const Tally& other) {
    searches += other.searches;
    found += other.found;
    pairs += other.pairs;
    farPairs += other.farPairs;
    short34 += other.short34;
    longPhase += other.longPhase;
    periodic += other.periodic;
    maximal += other.maximal;
    cutByEnd += other.cutByEnd;
    emptyReach += other.emptyReach;
  }
  void Print(const std::string& label) const {
    std::cout << "[ " << label << " ] " << searches << " searches, " << found << " found, " << pairs
              << " of 2, " << farPairs << " far pairs, " << short34 << " of 3-4, " << longPhase
              << " long-phase, " << periodic << " self-overlapping, " << maximal << " of 516, "
              << cutByEnd << " cut by the window end, " << emptyReach << " without candidates\n";
  }
};

}  // namespace kx9::finder
