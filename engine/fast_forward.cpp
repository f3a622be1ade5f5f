// SPDX-License-Identifier: MIT
#include "engine/fast_forward.h"

#include <numeric>

#include "format/bytes.h"

namespace kx9 {
namespace {

using format::Agreement;
using format::Load64;

// Searched tokens in a row, deep in a stretch of period p, that fix the
// offset of all later ones (fast_forward.h).
uint32_t TokensToConfirm(uint32_t period) {
  return period <= kMaxMatch ? 1 : period / std::gcd(period, kMaxMatch);
}

// Whether the search at `position` would read only bytes of the stretch and
// candidates from a whole dictionary back.
bool Deep(const EngineWorkArea& workArea, uint32_t position) {
  const uint32_t reach = position + 1;  // lowest candidate + dictionarySize
  return workArea.stretch.start + workArea.dictionarySize <= reach &&
         workArea.indexStart + workArea.dictionarySize <= reach;
}

// Checks the bytes from stretch.end up to `upTo` (at most the end of the
// bytes read) and moves stretch.end past those that repeat.
void Extend(EngineWorkArea& workArea, uint32_t upTo) {
  PeriodicStretch& stretch = workArea.stretch;
  if (stretch.end >= upTo) {
    return;
  }
  const uint8_t* const at = workArea.window + stretch.end;
  stretch.end += Agreement(at, at - stretch.period, upTo - stretch.end);
}

// The lowest x >= floor with window[i] == window[i + period] for every i from
// x to from - 1: how far back a repetition reaches.
uint32_t ReachBack(const uint8_t* w, uint32_t from, uint32_t period, uint32_t floor) {
  uint32_t i = from;
  while (i >= floor + 8 && Load64(w + i - 8) == Load64(w + i - 8 + period)) {
    i -= 8;
  }
  while (i > floor && w[i - 1] == w[i - 1 + period]) {
    --i;
  }
  return i;
}

// Distances are below 2^16, and no number below 2^16 has more than 120
// divisors.
constexpr uint32_t kMaxDivisors = 128;

// The divisors of n in ascending order, n among them; returns their count.
uint32_t Divisors(uint32_t n, uint32_t (&out)[kMaxDivisors]) {
  uint32_t low = 0;
  uint32_t high[kMaxDivisors / 2];
  uint32_t highCount = 0;
  for (uint32_t d = 1; d * d <= n; ++d) {
    if (n % d == 0) {
      out[low++] = d;
      if (d * d != n) {
        high[highCount++] = n / d;
      }
    }
  }
  while (highCount != 0) {
    out[low++] = high[--highCount];
  }
  return low;
}

}  // namespace

void ForgetStretch(EngineWorkArea& workArea) {
  workArea.stretch = {};
}

void SlideStretch(EngineWorkArea& workArea) {
  PeriodicStretch& stretch = workArea.stretch;
  if (stretch.period == 0) {
    return;
  }
  // A stretch that ended before the slide's lowest byte is gone; one that
  // reaches below it now starts at offset 0.
  if (stretch.end <= kChunkSize) {
    ForgetStretch(workArea);
    return;
  }
  stretch.start = stretch.start > kChunkSize ? stretch.start - kChunkSize : 0;
  stretch.end -= kChunkSize;
}

void NoteLongMatch(EngineWorkArea& workArea, uint32_t position, uint32_t offset) {
  PeriodicStretch& stretch = workArea.stretch;
  const uint32_t distance = offset + 1;
  const uint32_t tokenEnd = position + kMaxMatch;
  if (stretch.period != 0 && distance % stretch.period == 0 &&
      stretch.start + distance <= position) {
    Extend(workArea, tokenEnd);
    if (stretch.end >= tokenEnd) {
      // A token of the same stretch.
      if (!Deep(workArea, position)) {
        stretch.confirmed = 0;
      } else if (stretch.confirmed != 0 && offset == stretch.offset) {
        ++stretch.confirmed;
      } else {
        stretch.offset = offset;
        stretch.confirmed = 1;
      }
      return;
    }
  }
  // A new stretch: the search showed that [position - distance, tokenEnd)
  // repeats every `distance` bytes; take the smallest divisor of distance
  // that it repeats with.
  const uint8_t* const w = workArea.window;
  const uint32_t from = position - distance;
  const uint32_t span = distance + kMaxMatch;
  uint32_t divisors[kMaxDivisors];
  const uint32_t count = Divisors(distance, divisors);
  uint32_t period = distance;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint32_t p = divisors[i];
    if (Agreement(w + from, w + from + p, span - p) == span - p) {
      period = p;
      break;
    }
  }
  const uint32_t start = ReachBack(w, from, period, workArea.indexStart);
  stretch = {period, start, tokenEnd, offset, 0};
  if (Deep(workArea, position)) {
    stretch.confirmed = 1;
  }
}

bool KnownToken(EngineWorkArea& workArea, uint32_t position, uint32_t limit, uint32_t& offset) {
  PeriodicStretch& stretch = workArea.stretch;
  const uint32_t tokenEnd = position + kMaxMatch;
  if (stretch.period == 0 || tokenEnd > limit ||
      stretch.confirmed < TokensToConfirm(stretch.period) || !Deep(workArea, position)) {
    return false;
  }
  Extend(workArea, tokenEnd);
  if (stretch.end < tokenEnd) {
    ForgetStretch(workArea);  // the stretch ends within this token
    return false;
  }
  offset = stretch.offset;
  return true;
}

bool KnownThroughChunk(EngineWorkArea& workArea, uint32_t position, uint32_t codingEnd) {
  PeriodicStretch& stretch = workArea.stretch;
  if (stretch.period == 0 || position >= codingEnd ||
      stretch.confirmed < TokensToConfirm(stretch.period) || !Deep(workArea, position)) {
    return false;
  }
  // Deep at the first token start, deep at every later one; the last one
  // starts before codingEnd.
  const uint32_t lastStart = position + (codingEnd - 1 - position) / kMaxMatch * kMaxMatch;
  Extend(workArea, lastStart + kMaxMatch);
  return stretch.end >= lastStart + kMaxMatch;
}

}  // namespace kx9
