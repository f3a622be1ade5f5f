// SPDX-License-Identifier: MIT
// Levels 6 to 9: the block's tokens as a shortest path over exact bit costs.
//
// The format's codes are fixed, so every token's cost is known before any
// is chosen: 9 bits for a literal, and for a match its length field, its
// distance code and its offset's low bits. cost[i] is the fewest bits that
// code the block's first i bytes; it is final once the parse reaches i, as
// every token ends after it starts. From each position the parse relaxes the
// literal and every match length, each at the nearest offset that carries
// it: the distance codes never get shorter as the offset grows, so the
// nearest is the cheapest. The match tree (match_tree.h) gives those offsets
// as steps, nearest first, each longer than the one before; a step relaxes
// the lengths between the one before and its own. A match of length 2 comes
// from the newest position of its byte pair. Walking back from the end gives
// the path, which is then written.
//
// Level 9 walks the whole tree, so its parse is the smallest the block can
// have. The levels below it cap the walk (level 6 walks the first few
// candidates of the hash chains instead of a tree), and once a match reaches their
// `niceLength` they take the positions inside it into the tree without
// parsing from them.
#include <algorithm>
#include <array>
#include <limits>

#include "format/codes.h"
#include "format/fields.h"
#include "levels/level_table.h"
#include "levels/levels.h"
#include "levels/match_tree.h"

namespace kx9::levels {
namespace {

constexpr int32_t kUnreached = std::numeric_limits<int32_t>::max();

constexpr std::array<int32_t, format::kEndLength + 1> LengthBits() {
  std::array<int32_t, format::kEndLength + 1> bits{};
  for (uint32_t length = 0; length <= format::kEndLength; ++length) {
    bits[length] = format::kLengthFields.bits[length];
  }
  return bits;
}
// The length fields' bits, as wide as the costs.
constexpr std::array<int32_t, format::kEndLength + 1> kLengthBits = LengthBits();

// The lengths after which a length field grows (the last of each length
// field size), and the longest length, which no longer one follows.
constexpr std::array<uint32_t, 12> kLengthRises = {3, 5, 8, 9, 11, 15, 23, 39, 71, 135, 263, 518};
constexpr bool RisesAreAll() {
  uint32_t next = 0;
  for (uint32_t length = 3; length < format::kMaxMatchLength; ++length) {
    if (kLengthBits[length + 1] > kLengthBits[length] && kLengthRises[next++] != length) {
      return false;
    }
  }
  return next == kLengthRises.size() - 1;
}
static_assert(RisesAreAll());

// Per length: the index of the first rise at or after it, so that a range of
// lengths visits only its own rises.
constexpr std::array<uint8_t, format::kMaxMatchLength + 2> FirstRises() {
  std::array<uint8_t, format::kMaxMatchLength + 2> first{};
  uint8_t next = 0;
  for (uint32_t length = 0; length < first.size(); ++length) {
    while (next < kLengthRises.size() && kLengthRises[next] < length) {
      ++next;
    }
    first[length] = next;
  }
  return first;
}
constexpr std::array<uint8_t, format::kMaxMatchLength + 2> kFirstRise = FirstRises();

// Dominated: a match of L bytes at i costs cost[i] + lengthBits[L] + its
// distance's bits; the same target is reached from i - 1 by L + 1 bytes at
// the distance the position before had for L + 1, which costs cost[i - 1] +
// lengthBits[L + 1] + that distance's bits. When the second is no more than
// the first, relaxing from i changes nothing, and with
// slack = (cost[i] - cost[i - 1]) + (bits of i's distance - bits of i - 1's),
// that holds for every L whose field grows by no more than slack to L + 1:
// only the lengths of kLengthRises may need relaxing then. A long match
// relaxes a dozen lengths per position instead of hundreds.

constexpr uint32_t Step(uint32_t length, uint32_t offset) {
  return length | (offset << 16);
}

void Relax(LevelState& s, uint32_t to, int32_t bits, uint32_t step) {
  SearchTables& t = *s.tables;
  if (bits < t.cost[to]) {
    t.cost[to] = bits;
    t.step[to] = step;
  }
}

// Relaxes the targets i + l for l in [first, last] with a match at `offset`
// whose distance code and low bits take `offsetBits`. A long match gives up
// to 516 lengths per position, so this loop is kept simple enough to
// vectorise.
void RelaxLengths(LevelState& s, uint32_t i, uint32_t first, uint32_t last, int32_t offsetBits,
                  uint32_t offset) {
  SearchTables& t = *s.tables;
  const int32_t* __restrict const lengthBits = kLengthBits.data() + first;
  int32_t* __restrict const cost = t.cost + i + first;
  uint32_t* __restrict const step = t.step + i + first;
  const int32_t start = t.cost[i] + offsetBits;
  const uint32_t token = (offset << 16) | first;
  const uint32_t count = last - first + 1;
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t bits = start + lengthBits[k];
    const bool better = bits < cost[k];
    cost[k] = better ? bits : cost[k];
    step[k] = better ? token + k : step[k];
  }
}

// Runs of one byte would make the tree deep: the keys "aaab...", "aab...",
// "ab..." of every earlier run lie between a position's key and its match's.
// So a position whose three bytes are equal (in a run, with R bytes of it
// from there) goes into a tree of its own for its byte and R, and every
// other position into the tree of its three bytes. That loses nothing: a
// position outside runs matches one in a run for at most 2 bytes, and one in
// a run of R matches one of R' != R for min(R, R') bytes; only the same R
// (and what follows the run) can match longer. So a position in a run finds
// the lengths up to R at distance 1, when the run started before it, and
// from the tree of its R the longer ones. At the run's first position the
// lengths below R come from earlier runs of the byte: for length L the
// nearest is L bytes before the end of the newest run of at least L bytes.
// The runs of each byte link to the newest earlier run that is longer, so
// following the links gives those runs in order.
class TreeFinder {
 public:
  TreeFinder(LevelState& s, uint32_t first, uint32_t end)
      : s_(s),
        w_(s.window),
        t_(*s.tables),
        tree_{t_.treeRoots, t_.treeLess, t_.treeMore},
        first_(first),
        end_(end) {
    std::fill(tree_.roots, tree_.roots + kTreeRoots, kNoNode);
    std::fill(std::begin(lastRun_), std::end(lastRun_), kNoNode);
  }

  // Takes window index c into the tree, the indexes before it having been
  // taken in order from `first`. With `steps`, writes the steps for c there
  // and returns their count.
  uint32_t Take(uint32_t c, MatchStep* steps) {
    if (c == first_ || w_[c] != w_[c - 1]) {
      if (c != first_) {
        EndRun(c);
      }
      runStart_ = c;
      runEnd_ = c + 1 + (end_ - c > 1 ? MatchLength(w_, c, c + 1, end_ - c - 1) : 0);
    }
    if (end_ - c < 3) {
      return 0;
    }
    const uint32_t keyLength = std::min(format::kMaxMatchLength, end_ - c);
    const uint32_t reach = Reach(s_, c);
    uint32_t count = 0;
    uint32_t longest = 2;
    uint32_t root = Hash3(w_ + c) >> (kHash3Bits - kTreeHashBits);
    if (runEnd_ - c >= 3) {
      const uint32_t run = std::min(runEnd_ - c, keyLength);
      root = (1u << kTreeHashBits) + (((run << 8 | w_[c]) * 2654435761u) >> (32 - kTreeHashBits));
      if (steps != nullptr) {
        if (c > runStart_) {
          steps[count++] = {run, 1};
          longest = run;
        } else {
          count = EarlierRuns(c, run, reach, steps);
          longest = count == 0 ? 2 : steps[count - 1].length;
        }
      }
    }
    return count + FindAndInsert(tree_, w_, c, root, keyLength, reach, s_.params->chainLimit,
                                 longest, steps == nullptr ? nullptr : steps + count);
  }

 private:
  // The run that ends at window index e (starting at runStart_) becomes the
  // newest of its byte.
  void EndRun(uint32_t e) {
    const uint32_t length = e - runStart_;
    if (length < 3) {
      return;
    }
    uint16_t& newest = lastRun_[w_[e - 1]];
    uint32_t link = newest;
    while (link != kNoNode && t_.runLength[link] <= length) {
      link = t_.runLink[link];
    }
    t_.runLength[e] = static_cast<uint16_t>(length);
    t_.runLink[e] = static_cast<uint16_t>(link);
    newest = static_cast<uint16_t>(e);
  }

  // The steps below `run` for the first position c of a run.
  uint32_t EarlierRuns(uint32_t c, uint32_t run, uint32_t reach, MatchStep* steps) const {
    uint32_t count = 0;
    uint32_t length = 3;
    for (uint32_t e = lastRun_[w_[c]]; e != kNoNode && length < run; e = t_.runLink[e]) {
      const uint32_t top = std::min<uint32_t>(t_.runLength[e], run - 1);
      for (; length <= top; ++length) {
        const uint32_t distance = c - e + length;
        if (distance - 1 >= reach) {
          return count;
        }
        steps[count++] = {length, distance};
      }
    }
    return count;
  }

  LevelState& s_;
  const uint8_t* const w_;
  SearchTables& t_;
  const MatchTree tree_;
  const uint32_t first_;
  const uint32_t end_;
  uint32_t runStart_ = 0;  // where the run of the last byte taken starts
  uint32_t runEnd_ = 0;    // and the first index after it
  uint16_t lastRun_[256];  // per byte: the end of its newest run of 3 or more
};

// The long lengths without relaxing each one. The lengths of one length
// group cost the same bits, so a match from source i that carries the whole
// group offers one cost to every target of i + [lo, hi]. For a target t the
// sources of a group's offers are a window of fixed width, t - hi to t - lo,
// which slides as t grows; a queue of offers of rising cost gives its
// cheapest one in constant time per target. The five widest groups (24 to
// 518) take a long match's 495 longest lengths that way; a group that a
// match carries only in part is relaxed length by length.
struct Bounds {
  uint32_t lo, hi;
};
// The length groups 11 to 15 (the last one without the end symbol's 519).
constexpr std::array<Bounds, 5> kWideBounds = {
    {{24, 39}, {40, 71}, {72, 135}, {136, 263}, {264, format::kMaxMatchLength}}};
constexpr bool OneCostEach() {
  for (const Bounds& bounds : kWideBounds) {
    if (kLengthBits[bounds.lo] == kLengthBits[bounds.lo - 1] ||
        kLengthBits[bounds.lo] != kLengthBits[bounds.hi] ||
        (bounds.hi < format::kMaxMatchLength &&
         kLengthBits[bounds.hi] == kLengthBits[bounds.hi + 1])) {
      return false;
    }
  }
  return true;
}
static_assert(OneCostEach(), "each wide group is one whole length group");

class WideOffers {
 public:
  static constexpr uint32_t kFirstLength = 24;

  WideOffers() {
    for (Group& group : groups_) {
      std::fill(std::begin(group.offers), std::end(group.offers), Entry{0, UINT32_MAX, 0});
    }
  }

  // Before position i is parsed from: its cost takes the best offer that
  // reaches it.
  void Reach(LevelState& s, uint32_t i) {
    SearchTables& t = *s.tables;
    if (i > quietAfter_) {
      return;  // every offer has been taken and has expired
    }
    for (uint32_t g = 0; g < kGroups; ++g) {
      Group& group = groups_[g];
      const uint32_t lo = kWideBounds[g].lo;
      const uint32_t hi = kWideBounds[g].hi;
      if (i >= lo) {
        const Entry& offer = group.offers[(i - lo) & kRingMask];
        if (offer.source == i - lo) {
          while (group.tail != group.head &&
                 group.queue[(group.tail - 1) & kRingMask].bits >= offer.bits) {
            --group.tail;
          }
          group.queue[group.tail++ & kRingMask] = offer;
        }
      }
      while (group.tail != group.head && group.queue[group.head & kRingMask].source + hi < i) {
        ++group.head;
      }
      if (group.tail != group.head) {
        const Entry& best = group.queue[group.head & kRingMask];
        if (best.bits < t.cost[i]) {
          t.cost[i] = best.bits;
          t.step[i] = Step(i - best.source, best.offset);
        }
      }
    }
  }

  // Source i offers lengths [first, last] at `offset`, whose distance takes
  // `offsetBits`: the groups it carries whole become offers, the rest is
  // relaxed. Requires: first >= kFirstLength.
  void Offer(LevelState& s, uint32_t i, uint32_t first, uint32_t last, int32_t offsetBits,
             uint32_t offset) {
    for (uint32_t g = 0; g < kGroups; ++g) {
      const uint32_t lo = std::max(first, kWideBounds[g].lo);
      const uint32_t hi = std::min(last, kWideBounds[g].hi);
      if (lo > hi) {
        continue;
      }
      if (lo == kWideBounds[g].lo && hi == kWideBounds[g].hi) {
        groups_[g].offers[i & kRingMask] = {s.tables->cost[i] + offsetBits + kLengthBits[lo], i,
                                            offset};
        quietAfter_ = i + format::kMaxMatchLength;
      } else {
        RelaxLengths(s, i, lo, hi, offsetBits, offset);
      }
    }
  }

 private:
  static constexpr uint32_t kGroups = kWideBounds.size();
  // A source's offer is read lo <= 264 positions later; a queue holds at
  // most hi - lo + 1 <= 255 sources.
  static constexpr uint32_t kRingMask = 511;

  struct Entry {
    int32_t bits;
    uint32_t source;  // the source's position in the block
    uint32_t offset;
  };
  struct Group {
    // By source, the offer it made; an entry of another source (at first:
    // none) is no offer.
    Entry offers[kRingMask + 1];
    Entry queue[kRingMask + 1];
    uint32_t head = 0;
    uint32_t tail = 0;
  };
  Group groups_[kGroups];
  // Reach has nothing to do past this position.
  uint32_t quietAfter_ = 0;
};

// The steps at window index c from the hash chains, for the levels that walk
// only a few candidates: the first chainLimit candidates, nearest first, each
// one kept that matches longer than all nearer ones; then c joins the
// chains. A chain holds every position of its hash, so within its first
// candidates the steps are the tree's; beyond them the longer steps are
// missed.
uint32_t ChainSteps(LevelState& s, uint32_t c, uint32_t end, MatchStep* steps) {
  SearchTables& t = *s.tables;
  InsertPositions(s, c, end);
  const uint32_t maxLength = std::min(format::kMaxMatchLength, end - c);
  uint32_t count = 0;
  if (maxLength >= 3) {
    const uint8_t* const w = s.window;
    const uint32_t here = s.base + c;
    const uint32_t reach = Reach(s, c);
    uint32_t longest = 2;
    uint32_t candidate = s.head3[Hash3(w + c)];
    uint32_t distance = here - candidate;
    for (uint32_t walked = 0; walked < s.params->chainLimit && distance - 1 < reach; ++walked) {
      const uint32_t from = c - distance;
      if (w[from + longest] == w[c + longest]) {
        const uint32_t length = MatchLength(w, from, c, maxLength);
        if (length > longest) {
          steps[count++] = {length, distance};
          longest = length;
          if (length == maxLength) {
            break;
          }
        }
      }
      const uint32_t next = t.chain[candidate & kChainMask];
      if (here - next <= distance) {
        break;  // not older: a stale link
      }
      candidate = next;
      distance = here - next;
    }
  }
  InsertPositions(s, c + 1, end);
  return count;
}

}  // namespace

void ParseShortest(LevelState& s, uint32_t begin, uint32_t end) {
  SearchTables& t = *s.tables;
  const uint32_t n = end - begin;
  t.cost[0] = 0;
  std::fill(t.cost + 1, t.cost + n + 1, kUnreached);
  const uint8_t* const w = s.window;
  // The tree is built anew for every block, from the history the block's
  // matches can reach: its keys then hold every byte up to the block's end.
  const uint32_t first = std::max(s.validFrom, begin - std::min(begin, s.dictionarySize));
  const bool chains = s.params->finder == Finder::kChain;
  TreeFinder finder(s, first, end);
  for (uint32_t c = chains ? begin : first; c < begin; ++c) {
    finder.Take(c, nullptr);
  }
  // The history's last position has its byte pair now.
  if (begin > s.validFrom && n != 0) {
    t.last2[Pair(w + begin - 1)] = s.base + begin - 1;
  }

  const uint32_t niceLength = s.params->niceLength == 0 ? UINT32_MAX : s.params->niceLength;
  // Offers need every position parsed from, so only a parse that parses
  // from all of them takes its long lengths that way.
  const bool wide = s.params->niceLength == 0;
  WideOffers offers;
  const auto relax = [&](uint32_t i, uint32_t first, uint32_t last, int32_t offsetBits,
                         uint32_t offset) {
    if (wide && last >= WideOffers::kFirstLength) {
      const uint32_t from = std::max(first, WideOffers::kFirstLength);
      if (first < from) {
        RelaxLengths(s, i, first, from - 1, offsetBits, offset);
      }
      offers.Offer(s, i, from, last, offsetBits, offset);
    } else {
      RelaxLengths(s, i, first, last, offsetBits, offset);
    }
  };
  // The steps of this position and of the one before.
  std::array<MatchStep, kMaxSteps> stepArrays[2];
  MatchStep* stepsHere = stepArrays[0].data();
  MatchStep* previousSteps = stepArrays[1].data();
  uint32_t previousCount = 0;
  bool previousValid = false;  // the position before was parsed from
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = begin + i;
    if (wide) {
      offers.Reach(s, i);
    }
    Relax(s, i + 1, t.cost[i] + static_cast<int32_t>(format::kLiteralBits), Step(1, 0));
    if (end - c < 2) {
      if (!chains) {
        finder.Take(c, nullptr);
      }
      previousCount = 0;
      continue;
    }
    const uint32_t here = s.base + c;
    uint32_t& pairSlot = t.last2[Pair(w + c)];
    const uint32_t pairDistance = here - pairSlot;
    pairSlot = here;
    if (PairMatches(s, c, pairDistance)) {
      Relax(s, i + 2,
            t.cost[i] + static_cast<int32_t>(format::MatchBits(2, pairDistance - 1, s.distLowBits)),
            Step(2, pairDistance - 1));
    }
    MatchStep* const steps = stepsHere;
    const uint32_t count = chains ? ChainSteps(s, c, end, steps) : finder.Take(c, steps);
    // Lengths that the position before offers one byte longer, for no more
    // bits, need no relaxing from here (see Dominated).
    const int32_t behind = previousValid ? t.cost[i] - t.cost[i - 1] : -1;
    uint32_t previousAt = 0;
    uint32_t longest = 2;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t offset = steps[k].distance - 1;
      const auto offsetBits = static_cast<int32_t>(format::DistanceBits(offset, s.distLowBits));
      const uint32_t length = steps[k].length;
      uint32_t from = longest + 1;
      while (from <= length) {
        // The position before's step that carries from + 1 bytes.
        while (behind >= 0 && previousAt < previousCount &&
               previousSteps[previousAt].length < from + 1) {
          ++previousAt;
        }
        if (behind < 0 || previousAt == previousCount) {
          relax(i, from, length, offsetBits, offset);
          break;
        }
        const MatchStep& before = previousSteps[previousAt];
        const uint32_t to = std::min(length, before.length - 1);
        const int32_t slack =
            behind + offsetBits -
            static_cast<int32_t>(format::DistanceBits(before.distance - 1, s.distLowBits));
        if (slack < 0) {
          relax(i, from, to, offsetBits, offset);
        } else {
          for (uint32_t r = kFirstRise[from]; r < kLengthRises.size() && kLengthRises[r] <= to;
               ++r) {
            const uint32_t rise = kLengthRises[r];
            if (kLengthBits[rise + 1] - kLengthBits[rise] > slack) {
              relax(i, rise, rise, offsetBits, offset);
            }
          }
        }
        from = to + 1;
      }
      longest = length;
    }
    std::swap(stepsHere, previousSteps);
    previousCount = count;
    previousValid = true;
    if (longest >= niceLength) {
      // Long enough: the positions inside the match are not parsed from.
      for (uint32_t k = 1; k < longest; ++k) {
        if (chains) {
          continue;  // the next search puts them into the chains
        }
        if (end - (c + k) >= 2) {
          t.last2[Pair(w + c + k)] = here + k;
        }
        finder.Take(c + k, nullptr);
      }
      i += longest - 1;
      previousValid = false;
    }
  }

  if (wide) {
    offers.Reach(s, n);
  }

  // Turn the steps into a path from the start: afterwards step[i] is the
  // token that starts at position i of the path.
  uint32_t j = n;
  uint32_t next = 0;
  while (j > 0) {
    const uint32_t here = t.step[j];
    t.step[j] = next;
    next = here;
    j -= here & 0xFFFF;
  }
  t.step[0] = next;

  LevelBitWriter& writer = s.writer;
  for (uint32_t i = 0; i < n;) {
    const uint32_t length = t.step[i] & 0xFFFF;
    if (length == 1) {
      writer.PutLiteral(s.window[begin + i]);
    } else {
      writer.PutMatch(length, t.step[i] >> 16, s.distLowBits);
    }
    i += length;
  }
}

}  // namespace kx9::levels
