// SPDX-License-Identifier: MIT
// The reference match finder: the pair index and the two-phase search.
//
// Index. Once per chunk, BuildPairIndex sorts the window offsets of the chunk's
// range by the pair hash 4 * b0 + 5 * b1 of their first two bytes with a
// counting sort: two linear passes over the range and one over the 2304
// counters. Within a hash the offsets come out ascending, so the bucket of a
// position holds its candidates, oldest first, and then the position itself.
// Two pairs with the same hash and the same first byte have the same second
// byte (5 * b1 = hash - 4 * b0), so a candidate whose first byte agrees agrees
// in two bytes, and byte 1 is never compared.
//
// Search. FindLongestMatch walks the bucket of a position from the first
// candidate still in reach (the walk's start is stored back, so entries that
// fell out of the dictionary are passed over once for the life of the index)
// up to the position's own entry. The answer is fixed: the greatest agreement
// B over all candidates, from the nearest candidate that reaches it, except
// that at the maximum of 516 the first (farthest) candidate to reach it wins.
//
// The walk has two phases. The short phase looks for candidates that beat
// the best agreement B so far: two single-byte tests, byte B and byte 0,
// reject a candidate that cannot, and only the others are compared in full.
// Candidates that merely tie are not compared on the way; when the walk ends,
// a second walk back from the position finds the nearest candidate that
// agrees in B bytes (all candidates before the first to reach B agree in
// fewer). This is the same answer as comparing every tie in passing, at a
// fraction of the comparisons on text.
//
// Once a candidate agrees in more than 10 bytes, the long phase builds the
// prefix borders (the failure function of the Knuth-Morris-Pratt search) of
// the B bytes matched so far. After a candidate
// stopped agreeing at window offset M, having agreed in L bytes, a later
// candidate c with c + T[L] < M cannot reach B: its first M - c bytes would
// form a border of those L bytes longer than the longest one. A candidate with
// c + T[L] == M is known to agree in T[L] bytes, so its comparison resumes
// there instead of at byte 0.
//
// The end of the window. A position near the end of a 4096-byte dictionary's
// window can agree with a candidate up to the last window byte. We count the
// bytes past the window as a mismatch: a comparison stops at the window's end
// as if a byte unequal to every value stood there, so the agreement at p is
// at most kWindowSize - p and nothing past `window` is ever read. Only the
// position's side can reach the end, since every candidate lies before it.
#include "tests/reference/reference_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kx9::reference {
namespace {

// The agreement of more than this many bytes starts the long phase.
constexpr uint32_t kShortPhaseLimit = 10;

uint64_t Load64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The first n from `from` up with a[n] != b[n], or `limit` when they agree up
// to it. Compares eight bytes at a time. Requires: a[0 .. limit) and
// b[0 .. limit) can be read.
inline uint32_t ExtendMatch(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t n = from;
  while (n + 8 <= limit) {
    const uint64_t difference = Load64(a + n) ^ Load64(b + n);
    if (difference != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<uint32_t>(std::countr_zero(difference)) / 8;
      } else {
        return n + static_cast<uint32_t>(std::countl_zero(difference)) / 8;
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) {
    ++n;
  }
  return n;
}

// Extends the prefix borders of the bytes at p from length k to `target`.
// T[k] is the longest proper border of p[0 .. k); j is T[k] on entry and exit.
inline void ExtendBorders(int16_t* T, const uint8_t* p, uint32_t& k, int32_t& j, uint32_t target) {
  while (k < target) {
    if (p[k] == p[j]) {
      ++k;
      ++j;
      T[k] = static_cast<int16_t>(j);
    } else {
      j = T[j];
      if (j == -1) {
        ++k;
        ++j;
        T[k] = 0;
      }
    }
  }
}

}  // namespace

void BuildPairIndex(ReferenceWorkArea& workArea, uint32_t start, uint32_t stop) {
  const uint8_t* const w = workArea.window;
  uint16_t* const buckets = workArea.bucketStart;
  uint16_t* const table = workArea.positionTable;
  // Offsets whose second byte lies inside the window. When the range ends at
  // the window's end, the pair of its last offset takes 0 as second byte: that
  // offset is never searched and no walk reaches its entry.
  const uint32_t pairedStop = std::min(stop, kWindowSize - 1);
  const bool lastUnpaired = stop == kWindowSize;

  std::memset(buckets, 0, sizeof workArea.bucketStart);
  for (uint32_t q = start; q < pairedStop; ++q) {
    ++buckets[PairHash(w[q], w[q + 1])];
  }
  if (lastUnpaired) {
    ++buckets[PairHash(w[kWindowSize - 1], 0)];
  }
  uint16_t sum = 0;
  for (uint32_t h = 0; h < kPairHashCount; ++h) {
    sum = static_cast<uint16_t>(sum + buckets[h]);
    buckets[h] = sum;
  }
  // Placing from the top down leaves each bucket in ascending order.
  if (lastUnpaired) {
    table[--buckets[PairHash(w[kWindowSize - 1], 0)]] = kWindowSize - 1;
  }
  for (uint32_t q = pairedStop; q-- > start;) {
    table[--buckets[PairHash(w[q], w[q + 1])]] = static_cast<uint16_t>(q);
  }
}

uint32_t FindLongestMatch(ReferenceWorkArea& workArea, uint32_t position) {
  const uint8_t* const w = workArea.window;
  const uint16_t* const table = workArea.positionTable;
  const uint8_t* const p = w + position;
  const uint32_t maxLength = std::min(kMaxMatch, kWindowSize - position);
  // The window's last offset has no pair inside the window, so nothing can
  // agree with it in two bytes. (The loop never searches there.)
  if (maxLength < kMinMatchLength) {
    return 0;
  }

  // Locate the first candidate in reach, and remember it for later searches.
  const uint32_t h = PairHash(p[0], p[1]);
  uint32_t i = workArea.bucketStart[h];
  const uint32_t lowest = position - workArea.dictionarySize + 1;
  if (table[i] < lowest) {
    do {
      ++i;
    } while (table[i] < lowest);
    workArea.bucketStart[h] = static_cast<uint16_t>(i);
  }
  // Candidates end 2 bytes back; the position's own entry ends every walk.
  const uint32_t limit = position - 1;
  if (table[i] >= limit) {
    return 0;
  }

  // Short phase. Only a candidate that agrees at byte `best` can do better
  // than `best`, so only those are compared in full; which of the candidates
  // that tie with the final best is the nearest is settled after the walk.
  const uint8_t firstByte = p[0];
  uint32_t best = 1;
  uint32_t bestIndex = i;  // the first entry that reached `best`
  uint32_t c = table[i];
  bool longPhase = false;
  for (;;) {
    if (w[c + best] == p[best] && w[c] == firstByte) {
      const uint32_t n = ExtendMatch(w + c, p, 2, maxLength);
      if (n > best) {
        best = n;
        bestIndex = i;
        if (n > kShortPhaseLimit) {
          longPhase = true;
          break;
        }
        if (n == maxLength) {
          break;  // cut short by the window's end: nothing can do better
        }
      }
    }
    c = table[++i];
    if (c >= limit) {
      break;
    }
  }
  if (!longPhase) {
    if (best < kMinMatchLength) {
      return 0;
    }
    // Every candidate before bestIndex agrees in fewer bytes, so the nearest
    // candidate that agrees in `best` bytes is the last such one after it.
    uint32_t end = i;
    while (table[end] < limit) {
      ++end;
    }
    uint32_t chosen = bestIndex;
    for (uint32_t t = end - 1; t > bestIndex; --t) {
      const uint32_t candidate = table[t];
      if (w[candidate + best - 1] == p[best - 1] && w[candidate] == firstByte &&
          ExtendMatch(w + candidate, p, 2, best) == best) {
        chosen = t;
        break;
      }
    }
    workArea.matchOffset = position - table[chosen] - 1;
    return best;
  }
  uint32_t bestOffset = position - c - 1;

  // Long phase, with `best` above 10 from the candidate at i.
  if (best == kMaxMatch || table[i + 1] >= limit) {
    workArea.matchOffset = bestOffset;
    return best;
  }
  int16_t* const T = workArea.borderTable;
  T[0] = -1;
  T[1] = 0;
  uint32_t k = 1;
  int32_t j = 0;
  ExtendBorders(T, p, k, j, best);

  uint32_t length = best;      // agreement of the candidate tried last
  uint32_t stopAt = c + best;  // window offset where it stopped agreeing
  for (;;) {
    uint32_t known = T[length] < 0 ? 0 : static_cast<uint32_t>(T[length]);
    // Pass over candidates that start before stopAt - known: they cannot
    // reach `best`.
    do {
      c = table[++i];
      if (c >= limit) {
        workArea.matchOffset = bestOffset;
        return best;
      }
    } while (c + known < stopAt);

    if (w[c + best - 2] == p[best - 2]) {
      if (c + known != stopAt) {
        known = 0;
        stopAt = c;
      }
    } else {
      // Without byte best - 2 a candidate cannot reach best - 1 bytes.
      for (;;) {
        c = table[++i];
        if (c >= limit) {
          workArea.matchOffset = bestOffset;
          return best;
        }
        if (w[c + best - 2] == p[best - 2] && w[c] == firstByte) {
          break;
        }
      }
      known = 2;
      stopAt = c + 2;
    }
    // The candidate agrees in `known` bytes; compare on from there.
    const uint32_t agreed = ExtendMatch(w + c, p, known, maxLength);
    stopAt += agreed - known;
    length = agreed;
    if (length < best) {
      continue;
    }
    bestOffset = position - c - 1;
    if (length == best) {
      continue;
    }
    best = length;
    if (best == kMaxMatch) {
      workArea.matchOffset = bestOffset;
      return best;
    }
    ExtendBorders(T, p, k, j, best);
  }
}

}  // namespace kx9::reference
