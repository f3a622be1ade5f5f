// SPDX-License-Identifier: MIT
// The match finder.
//
// The answer. For a position p, the candidates are the entered offsets c from
// max(indexStart, p - dictionarySize + 1) up to p - 2, and the agreement A(c)
// is the number of leading bytes in which the strings at c and p are equal,
// at most kMaxMatch and never past the window's end. The search returns the
// greatest agreement B and the nearest candidate that reaches it, except that
// at B = kMaxMatch the farthest such candidate wins. That candidate is unique,
// so any walk that provably finds it gives the same stream.
//
// The index. Every entered offset is linked to the previous entered offset
// with the same key, for three keys: a hash of its first 2 bytes, a
// hash of its first 3 bytes and a hash of its first 5 bytes. Heads hold the
// latest offset per hash while offsets are entered. A chain therefore holds,
// nearest first, every earlier offset whose first k bytes hash like those of
// p: all that agree with p in k bytes or more, and some others. Offsets are
// entered once per chunk in one tight loop; at each slide the links move
// down with the window instead of being rebuilt.
//
// The hashes are keyed. Each is the top bits of a product with multipliers
// drawn for every run (IndexKeys): for two different keys x and y and a
// random odd multiplier a, the top b bits of a * x and a * y (mod 2^32) agree
// with probability at most 2 / 2^b, since that needs a * (x - y) within 2^(32
// - b) of 0. The 5-byte key adds the fifth byte times a second, random
// multiplier, which keeps the same bound. So whatever the input, a walk meets
// on average at most 4096 * 2 / 2^15 = 0.25 offsets of other keys on the
// 3- and 5-byte chains, and 256 * 2 / 2^12 on the pair chain within its
// reach; with fixed multipliers an input can be made whose every third key
// shares one chain, and each search walks more than a thousand of them. Every
// walk compares the bytes themselves, so the answer is the same with any
// multipliers.
//
// The search, one routine per phase. FindMatchLongerThan first answers 0 at
// once when no chain has an entry within reach, as in data without repeats.
//
//  - SearchFive walks the 5-byte chain. If any candidate agrees in 5 bytes or
//    more, every candidate that agrees in B bytes is on this chain, so the
//    walk settles the answer. A candidate can beat the best so far only if it
//    agrees in the four bytes that end at byte `best`, so one 4-byte test
//    rejects most of them before a full comparison, eight bytes at a time.
//    Once the best is kMaxMatch, the walk goes on for farther candidates that
//    tie, tested at their last four bytes.
//    Where the chain is dense (its nearest entry close by),
//    SearchFiveOnDenseChain gives the same answer walking fewer entries:
//    once the walk has gone far since the best last grew, it goes on along
//    the chain of the 5-byte key that ends at the best, where only
//    candidates that agree there are left.
//  - SettleStretch takes a candidate that lies in a stretch of a repeated
//    pattern in step with the searched bytes (a run of one byte, a short
//    period): from where the stretch starts and ends it knows how far every
//    candidate in it agrees, so the walk jumps over the stretch. Without it,
//    a run of zeros would compare thousands of candidates at each position.
//  - SearchThree runs only when no candidate agrees in 5 bytes: the best
//    then agrees in 3 or 4 bytes, and every such candidate is on the 3-byte
//    chain; the walk stops at the first candidate that agrees in 4.
//  - SearchPair runs when none agrees in 3: the answer is the nearest
//    candidate with the same first 2 bytes. A 2-byte match can carry only an
//    offset below format::kShortMatchReach, and the loop sends a farther one as a
//    literal, exactly as if nothing was found; so the walk stops there.
//
// The loop's look-ahead only asks whether the next position offers a match
// longer than the kept one; FindMatchLongerThan starts the walks at that
// length, so shorter candidates cost one test and phases that cannot reach it
// do not run.
//
// The end of the window. A position near the end of a 4096-byte dictionary's
// window can agree with a candidate up to the last window byte. The bytes past
// the window count as a mismatch: a comparison stops at the window's end as if
// a byte unequal to every value stood there, so the agreement at p is at most
// kWindowSize - p and nothing past `window` is ever read. An offset whose key
// would run past the window cannot agree with any later position in that many
// bytes, so it joins only the chains of shorter keys.
#include "engine/match_finder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "format/bytes.h"
#include "format/limits.h"

namespace kx9 {
namespace {

using format::Agreement;
using format::First3;
using format::Load32;
using format::Load64;

constexpr uint32_t kKey3 = 3;
constexpr uint32_t kKey5 = 5;
// A candidate that agrees in at least this many bytes, within a stretch of a
// repeated pattern, settles the whole stretch at once.
constexpr uint32_t kMinStretch = 16;
// How many chain entries SearchFive passes before it moves to a chain of
// fewer candidates, and at most passes to find its place there.
constexpr uint32_t kPatience = 16;
// A 5-byte chain is dense (SearchFiveOnDenseChain) when its nearest entry
// lies at most dictionarySize / kDenseShare bytes back: at that spacing the
// dictionary holds some kDenseShare entries of it.
constexpr uint32_t kDenseShare = 16;

// Keyed multiplicative hashes: the top bits of the product with the run's
// multipliers.
inline uint32_t Hash2(const uint8_t* bytes, const IndexKeys& keys) {
  const uint32_t pair = bytes[0] | uint32_t{bytes[1]} << 8;
  return (pair * keys.pair) >> (32 - kHash2Bits);
}

inline uint32_t Hash3(const uint8_t* bytes, const IndexKeys& keys) {
  return (First3(bytes) * keys.three) >> (32 - kHash3Bits);
}

inline uint32_t Hash5(const uint8_t* bytes, const IndexKeys& keys) {
  return (Load32(bytes) * keys.five + uint32_t{bytes[4]} * keys.fifth) >> (32 - kHash5Bits);
}

// SplitMix64's finaliser: every bit of the result depends on every input bit.
constexpr uint64_t Mix64(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The seed of every run's keys, chosen when the library is loaded from the
// processor's cycle counter (the calendar clock where there is none) and
// from where the loader and the system put the library's data and the
// loading thread's stack. It is no secret that resists analysis, only a value
// that no input made in advance can know. Only the C library is called: a C
// program links the static library without the C++ one.
uint64_t ChooseLoadSeed() {
  static const int kMarker = 0;
  const int onStack = 0;
#if defined(__x86_64__) || defined(__i386__)
  const uint64_t clock = __rdtsc();
#else
  const auto clock =
      static_cast<uint64_t>(std::time(nullptr)) << 20 ^ static_cast<uint64_t>(std::clock());
#endif
  return Mix64(clock ^ Mix64(reinterpret_cast<uintptr_t>(&kMarker) ^
                             uint64_t{reinterpret_cast<uintptr_t>(&onStack)} << 16));
}

const uint64_t kLoadSeed = ChooseLoadSeed();
// Runs keyed so far: every run draws different keys from the same seed.
std::atomic<uint32_t> runsKeyed{0};

// Agreement for the 5-byte walk, where a compared candidate often agrees in
// hundreds of bytes (low-entropy data: every new best is a little longer
// than the last): the first 8 bytes as Agreement does, then 32 bytes a step
// with SSE2 where there is SSE2. Reads nothing at or past a[limit] and
// b[limit].
inline uint32_t LongAgreement(const uint8_t* a, const uint8_t* b, uint32_t limit) {
#if defined(__SSE2__)
  if (limit < 8) {
    return Agreement(a, b, limit);
  }
  const uint64_t difference = Load64(a) ^ Load64(b);
  if (difference != 0) {
    return format::FirstDifferentByte(difference);
  }
  uint32_t n = 8;
  while (n + 32 <= limit) {
    const auto* const x = reinterpret_cast<const __m128i*>(a + n);
    const auto* const y = reinterpret_cast<const __m128i*>(b + n);
    const __m128i low = _mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y));
    const __m128i high = _mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1));
    const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(low)) |
                       static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
    if (equal != 0xFFFFFFFFu) {
      return n + static_cast<uint32_t>(std::countr_zero(~equal));
    }
    n += 32;
  }
  return n + Agreement(a + n, b + n, limit - n);
#else
  return Agreement(a, b, limit);
#endif
}

// Appends offset c to the chain of `hash`.
inline void Link(uint16_t* links, uint16_t* heads, uint32_t hash, uint32_t c) {
  links[c] = heads[hash];
  heads[hash] = static_cast<uint16_t>(c);
}

// One search: the position, its bytes, and the candidates' range.
struct Search {
  const uint8_t* window;
  const uint8_t* bytes;  // window + position
  uint32_t position;
  uint32_t lowest;       // lowest candidate offset
  uint32_t maxLength;    // kMaxMatch, or less near the window's end
  uint32_t floorLength;  // only agreements longer than this count
  uint32_t lastShift;    // indexEnd - 1 - position: the last entered offset, from position
};

struct Found {
  uint32_t length;  // 0 when nothing was found
  uint32_t candidate;
};

// The nearest entry of a chain below position - 1: the offset one byte back
// is never a candidate.
inline uint32_t FirstCandidate(const uint16_t* links, uint32_t position) {
  const uint32_t c = links[position];
  return c + 1 == position ? links[c] : c;
}

// Whether a candidate farther than the best so far replaces it: by agreeing
// longer, or by tying at kMaxMatch, where the farthest wins.
inline bool Improves(uint32_t length, uint32_t best) {
  return length > best || (length == best && length == kMaxMatch);
}

// The searched bytes s, when they start with a repeated pattern: s has the
// period `period` over its first `length` bytes, 2 * period <= length <=
// maxLength, and no period shorter than `period` over them; `length` is
// maxLength or s[length] != s[length - period]. period 0: not known.
struct Periodic {
  uint32_t period;
  uint32_t length;
};

// With a candidate `distance` bytes back that agrees in `agreed` >= 2 *
// distance bytes, s repeats itself every `distance` bytes over `agreed`
// bytes; its shortest period then divides `distance`.
Periodic FindPeriod(const Search& search, uint32_t distance, uint32_t agreed) {
  const uint8_t* const s = search.bytes;
  for (uint32_t d = 1;; ++d) {
    if (distance % d == 0 && Agreement(s + d, s, agreed - d) == agreed - d) {
      return {d, d + Agreement(s + d, s, search.maxLength - d)};
    }
  }
}

// The lowest x >= lowest such that window[i] == window[i + period] for every
// i from x to c - 1: how far back the repetition at c reaches.
uint32_t StretchStart(const uint8_t* w, uint32_t c, uint32_t period, uint32_t lowest) {
  uint32_t i = c;
#if defined(__SSE2__)
  while (i >= lowest + 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i - 16));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i - 16 + period));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(low, high)) != 0xFFFF) {
      break;
    }
    i -= 16;
  }
#endif
  while (i >= lowest + 8 && Load64(w + i - 8) == Load64(w + i - 8 + period)) {
    i -= 8;
  }
  while (i > lowest && w[i - 1] == w[i - 1 + period]) {
    --i;
  }
  return i;
}

// A stretch of repetition: candidate c0 agrees in a0 >= 2 * period bytes with
// s, which repeats a pattern with that period over its first `length` bytes.
// The window repeats the same pattern, in step with s, from StretchStart(c0)
// up to c0 + min(a0, length). Every candidate in that stretch is settled here
// without comparing it:
//
//  - one that lies a multiple k of the period below c0 repeats the pattern
//    a0 + k * period bytes far (its stretch ends where c0's does) when a0 <
//    length, so it agrees in a0 + k * period bytes while that is below
//    `length`, in `length` bytes once it is above (s stops repeating there and
//    it does not), and in `length` or more when the two ends meet, the one
//    case that needs a comparison; when a0 >= length it agrees in `length`.
//  - any other is out of step with s and agrees in fewer than `period` bytes,
//    less than a0: the pattern would otherwise equal a rotation of itself and
//    have a shorter period.
//
// Updates the best candidate from the stretch and returns the nearest chain
// entry below it, where the walk goes on (below `lowest` when none is left).
uint32_t SettleStretch(const Search& search, const uint16_t* links, Periodic repeat, uint32_t c0,
                       uint32_t a0, Found& found) {
  const uint8_t* const w = search.window;
  const uint32_t period = repeat.period;
  const uint32_t length = repeat.length;
  const uint32_t stretchStart = StretchStart(w, c0, period, search.lowest);
  const uint32_t steps = (c0 - stretchStart) / period;  // candidates k = 1 .. steps
  if (steps != 0) {
    uint32_t k;
    uint32_t agreed;
    if (a0 >= length) {
      agreed = length;
      k = 1;
    } else if (a0 + steps * period < length) {
      agreed = a0 + steps * period;
      k = steps;
    } else if ((length - a0) % period == 0) {
      k = (length - a0) / period;
      agreed = Agreement(w + c0 - k * period, search.bytes, search.maxLength);
    } else {
      k = (length - a0) / period + 1;
      agreed = length;
    }
    // Those farther than k agree in `length` bytes: at kMaxMatch the farthest
    // of them wins a tie.
    if (agreed == kMaxMatch && length == kMaxMatch) {
      k = steps;
    }
    if (Improves(agreed, found.length)) {
      found = {agreed, c0 - k * period};
    }
  }
  if (stretchStart <= search.lowest) {
    return 0;
  }
  uint32_t c = links[c0 - steps * period];
  while (c >= stretchStart) {
    c = links[c];
  }
  return c;
}

// The 5-byte key that the walk follows while the best agrees in `length`
// bytes: the one that ends at the byte a better candidate must agree in
// (byte `length`, or byte kMaxMatch - 1 for a farther tie at kMaxMatch), so
// the key starting `length` - 4 bytes into the searched bytes. Only entered
// offsets have chains, so the key starts at most at the last entered offset.
inline uint32_t ShiftFor(const Search& search, uint32_t length) {
  const uint32_t end = length < search.maxLength ? length : kMaxMatch - 1;
  return std::min(end - (kKey5 - 1), search.lastShift);
}

// The best candidate that agrees in 5 bytes or more, or length 0 when none
// does.
Found SearchFive(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint8_t* const s = search.bytes;
  const uint32_t lowest = search.lowest;
  // Only agreements above kKey5 - 1, and above the caller's floor, count.
  Found found{std::max(kKey5 - 1, search.floorLength), 0};
  Periodic repeat{0, 0};
  uint32_t c = FirstCandidate(links, search.position);
  for (;;) {
    // A candidate can beat the best so far only if it agrees up to byte
    // `best`, so in the four bytes that end there; once best is kMaxMatch,
    // only a farther tie counts, tested at its last four bytes. The tight
    // loop passes over the others.
    const uint32_t probe = (found.length < search.maxLength ? found.length : kMaxMatch - 1) - 3;
    const uint8_t* const probed = w + probe;
    const uint32_t wanted = Load32(s + probe);
    while (c >= lowest && Load32(probed + c) != wanted) {
      c = links[c];
    }
    if (c < lowest) {
      break;
    }
    const uint32_t n = Agreement(w + c, s, search.maxLength);
    if (Improves(n, found.length)) {
      found = {n, c};
    }
    if (n >= kMinStretch) {
      if (repeat.period == 0 && 2 * (search.position - c) <= n) {
        repeat = FindPeriod(search, search.position - c, n);
      }
      if (repeat.period != 0 && n >= 2 * repeat.period) {
        c = SettleStretch(search, links, repeat, c, n, found);
        continue;
      }
    }
    if (found.length == search.maxLength && search.maxLength < kMaxMatch) {
      break;  // nothing agrees longer, and the nearest wins a tie
    }
    c = links[c];
  }
  if (found.candidate == 0) {
    return {0, 0};
  }
  return found;
}

// SearchFive's answer, for a position whose 5-byte chain is dense (its
// nearest entry at most dictionarySize / kDenseShare bytes back), where the
// chain is likely to be long.
//
// The walk may go through the 5-byte chain of position + shift rather than
// that of position: a candidate c that can still beat the best agrees in
// all bytes up to byte `best`, so for every shift up to best - 4, c + shift
// has the same 5-byte key as position + shift and lies on that chain, in
// the same order (nearest first). Walking it meets the candidates that can
// win in the same order as position's own chain, and fewer of the others;
// the answer does not change. A walk that has gone kPatience entries on
// its chain since the best last grew moves to the chain of the key that
// ends at the best (ShiftFor), at its first entry that stands for a
// candidate not yet passed. Finding that entry means passing the new
// chain's nearer ones; when more than kPatience of them lie there, the
// walk stays where it is. So input where many offsets share their first 5
// bytes but few agree further (a 5-byte word before random bytes) walks
// only the few, and short chains never move. After a stretch is settled
// the walk stays on position's chain, where SettleStretch knows the way on.
Found SearchFiveOnDenseChain(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint8_t* const s = search.bytes;
  const uint32_t lowest = search.lowest;
  // Only agreements above kKey5 - 1, and above the caller's floor, count.
  Found found{std::max(kKey5 - 1, search.floorLength), 0};
  Periodic repeat{0, 0};
  uint32_t shift = ShiftFor(search, found.length);
  bool mayMove = true;
  // Entries d of the chain stand for candidates d - shift.
  uint32_t d = FirstCandidate(links, search.position + shift);
  // The chain to move to when this one runs long; `shift` when there is
  // none (none better, a move that failed, or a settled stretch).
  uint32_t target = shift;
  for (;;) {
    // A candidate can beat the best so far only if it agrees up to byte
    // `best`, so in the four bytes that end there; once best is kMaxMatch,
    // only a farther tie counts, tested at its last four bytes. On the
    // chain of the key that ends there those agree already (but for other
    // keys with the same hash), so the first four bytes are tested
    // instead. The tight loop passes over the others.
    const uint32_t end = found.length < search.maxLength ? found.length : kMaxMatch - 1;
    const uint32_t probe = shift != 0 && shift == end - (kKey5 - 1) ? 0 : end - 3;
    const uint32_t probed = probe - shift;  // modulo 2^32: d + probed is c + probe
    const uint32_t wanted = Load32(s + probe);
    const uint32_t lowestEntry = lowest + shift;
    if (target == shift) {
      while (d >= lowestEntry && Load32(w + (d + probed)) != wanted) {
        d = links[d];
      }
    } else {
      uint32_t patience = kPatience;
      while (d >= lowestEntry && Load32(w + (d + probed)) != wanted && --patience != 0) {
        d = links[d];
      }
      if (patience == 0 && d >= lowestEntry) {
        // The chain goes on: look for the first entry of the target's
        // chain that stands for a candidate at or below d's.
        const uint32_t limit = d - shift + target;
        uint32_t e = links[search.position + target];
        uint32_t steps = kPatience;
        while (e > limit && --steps != 0) {
          e = links[e];
        }
        if (e <= limit) {
          shift = target;
          d = e;
        } else {
          target = shift;
        }
        continue;
      }
    }
    if (d < lowestEntry) {
      break;
    }
    const uint32_t c = d - shift;
    const uint32_t n = LongAgreement(w + c, s, search.maxLength);
    if (Improves(n, found.length)) {
      found = {n, c};
      if (mayMove) {
        target = ShiftFor(search, found.length);
      }
    }
    if (n >= kMinStretch) {
      if (repeat.period == 0 && 2 * (search.position - c) <= n) {
        repeat = FindPeriod(search, search.position - c, n);
      }
      if (repeat.period != 0 && n >= 2 * repeat.period) {
        // c agrees in 5 bytes and more, so it lies on position's chain.
        d = SettleStretch(search, links, repeat, c, n, found);
        shift = 0;
        target = 0;
        mayMove = false;
        continue;
      }
    }
    if (found.length == search.maxLength && search.maxLength < kMaxMatch) {
      break;  // nothing agrees longer, and the nearest wins a tie
    }
    d = links[d];
  }
  if (found.candidate == 0) {
    return {0, 0};
  }
  return found;
}

// The nearest candidate that agrees in 3 or 4 bytes, preferring 4. Requires:
// no candidate agrees in 5 bytes or more.
Found SearchThree(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint8_t* const s = search.bytes;
  const uint32_t ceiling = std::min(search.maxLength, kKey5 - 1);
  Found found{0, 0};
  uint32_t best = std::max(kKey3 - 1, search.floorLength);
  for (uint32_t c = FirstCandidate(links, search.position); c >= search.lowest; c = links[c]) {
    if (w[c + best] != s[best]) {
      continue;
    }
    const uint32_t n = Agreement(w + c, s, ceiling);
    if (n > best) {
      best = n;
      found = {n, c};
      if (n == ceiling) {
        break;
      }
    }
  }
  return found;
}

// The nearest candidate within format::kShortMatchReach bytes that has the same first
// 2 bytes. Requires: no candidate agrees in 3 bytes or more.
Found SearchPair(const Search& search, const uint16_t* links) {
  const uint8_t* const w = search.window;
  const uint32_t nearestAllowed = search.position - format::kShortMatchReach;
  const uint32_t reach = std::max(search.lowest, nearestAllowed);
  for (uint32_t c = FirstCandidate(links, search.position); c >= reach; c = links[c]) {
    if (w[c] == search.bytes[0] && w[c + 1] == search.bytes[1]) {
      return {kMinMatchLength, c};
    }
  }
  return {0, 0};
}

}  // namespace

IndexKeys DrawIndexKeys() {
  const uint32_t run = runsKeyed.fetch_add(1, std::memory_order_relaxed);
  const uint64_t low = Mix64(kLoadSeed ^ (uint64_t{run} << 32 | run));
  const uint64_t high = Mix64(low);
  return {static_cast<uint32_t>(low) | 1, static_cast<uint32_t>(low >> 32) | 1,
          static_cast<uint32_t>(high) | 1, static_cast<uint32_t>(high >> 32)};
}

void ResetMatchIndex(EngineWorkArea& workArea) {
  workArea.indexEnd = 0;
  std::memset(workArea.pairHead, 0, sizeof workArea.pairHead);
  std::memset(workArea.head3, 0, sizeof workArea.head3);
  std::memset(workArea.head5, 0, sizeof workArea.head5);
}

void IndexPositions(EngineWorkArea& workArea, uint32_t start, uint32_t from, uint32_t to) {
  workArea.indexStart = start;
  workArea.indexEnd = to;
  const uint8_t* const w = workArea.window;
  const IndexKeys keys = workArea.indexKeys;
  uint32_t c = from;
  // Offsets whose 5-byte key lies inside the window.
  const uint32_t fullKeys = std::min(to, kWindowSize - (kKey5 - 1));
  for (; c < fullKeys; ++c) {
    const uint8_t* const bytes = w + c;
    Link(workArea.pairLink, workArea.pairHead, Hash2(bytes, keys), c);
    Link(workArea.link3, workArea.head3, Hash3(bytes, keys), c);
    Link(workArea.link5, workArea.head5, Hash5(bytes, keys), c);
  }
  // The last offsets of the window join only the chains whose key fits.
  for (; c < to; ++c) {
    const uint8_t* const bytes = w + c;
    const uint32_t room = kWindowSize - c;
    workArea.link5[c] = 0;
    if (room >= kKey3) {
      Link(workArea.link3, workArea.head3, Hash3(bytes, keys), c);
    } else {
      workArea.link3[c] = 0;
    }
    if (room >= kMinMatchLength) {
      Link(workArea.pairLink, workArea.pairHead, Hash2(bytes, keys), c);
    } else {
      workArea.pairLink[c] = 0;
    }
  }
}

namespace {

// Every table that slides is a whole number of these entries long.
constexpr uint32_t kShiftStep = 16;
static_assert(kDictionary1K % kShiftStep == 0 && kHash2Count % kShiftStep == 0 &&
              kHash3Count % kShiftStep == 0 && kHash5Count % kShiftStep == 0);

// Moves `count` entries from `from` to `to`, each lowered by kChunkSize; an
// entry that would fall below 0 becomes 0 ("none"): a saturating subtraction,
// sixteen entries at a time, with SSE2 where there is SSE2. Requires: count
// is a multiple of kShiftStep, and `to` is `from` or the two ranges do not
// overlap.
void ShiftDown(uint16_t* to, const uint16_t* from, uint32_t count) {
#if defined(__SSE2__)
  const __m128i chunk = _mm_set1_epi16(static_cast<int16_t>(kChunkSize));
  const auto* source = reinterpret_cast<const __m128i*>(from);
  auto* target = reinterpret_cast<__m128i*>(to);
  for (uint32_t i = 0; i < count; i += kShiftStep, source += 2, target += 2) {
    const __m128i low = _mm_loadu_si128(source);
    const __m128i high = _mm_loadu_si128(source + 1);
    _mm_storeu_si128(target, _mm_subs_epu16(low, chunk));
    _mm_storeu_si128(target + 1, _mm_subs_epu16(high, chunk));
  }
#else
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = from[i];
    to[i] = static_cast<uint16_t>(value > kChunkSize ? value - kChunkSize : 0);
  }
#endif
}

}  // namespace

void SlideMatchIndex(EngineWorkArea& workArea) {
  // Offsets below dictionarySize after the slide keep their links; those from
  // dictionarySize on are entered again with the next chunk.
  const uint32_t kept = workArea.dictionarySize;
  workArea.indexEnd =
      workArea.indexEnd > kChunkSize ? std::min(workArea.indexEnd - kChunkSize, kept) : 0;
  ShiftDown(workArea.pairLink, workArea.pairLink + kChunkSize, kept);
  ShiftDown(workArea.link3, workArea.link3 + kChunkSize, kept);
  ShiftDown(workArea.link5, workArea.link5 + kChunkSize, kept);
  ShiftDown(workArea.pairHead, workArea.pairHead, kHash2Count);
  ShiftDown(workArea.head3, workArea.head3, kHash3Count);
  ShiftDown(workArea.head5, workArea.head5, kHash5Count);
}

uint32_t FindMatchLongerThan(EngineWorkArea& workArea, uint32_t position, uint32_t length) {
  const uint32_t maxLength = std::min(kMaxMatch, kWindowSize - position);
  const uint32_t lowest = std::max(workArea.indexStart, position - workArea.dictionarySize + 1);
  if (maxLength <= std::max(length, 1u) || position < lowest + 2) {
    return 0;
  }
  // In data without repeats nearby every chain is often empty within reach:
  // settle that before setting up a search. (Offsets whose key runs past the
  // window link to 0, which is out of reach too.)
  const uint32_t pairReach = std::max(lowest, position - format::kShortMatchReach);
  if (FirstCandidate(workArea.link5, position) < lowest &&
      FirstCandidate(workArea.link3, position) < lowest &&
      (length >= kMinMatchLength || FirstCandidate(workArea.pairLink, position) < pairReach)) {
    return 0;
  }
  const Search search{workArea.window,
                      workArea.window + position,
                      position,
                      lowest,
                      maxLength,
                      length,
                      workArea.indexEnd > position ? workArea.indexEnd - 1 - position : 0};
  Found found{0, 0};
  if (maxLength >= kKey5) {
    found = (position - FirstCandidate(workArea.link5, position)) * kDenseShare <=
                    workArea.dictionarySize
                ? SearchFiveOnDenseChain(search, workArea.link5)
                : SearchFive(search, workArea.link5);
  }
  if (found.length == 0 && maxLength >= kKey3 && length < kKey5 - 1) {
    found = SearchThree(search, workArea.link3);
  }
  if (found.length == 0 && length < kMinMatchLength) {
    found = SearchPair(search, workArea.pairLink);
  }
  if (found.length != 0) {
    workArea.matchOffset = position - found.candidate - 1;
  }
  return found.length;
}

uint32_t FindLongestMatch(EngineWorkArea& workArea, uint32_t position) {
  return FindMatchLongerThan(workArea, position, 0);
}

}  // namespace kx9
