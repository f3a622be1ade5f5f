// SPDX-License-Identifier: MIT
#include "tests/reference/level_one_reference.h"

#include <algorithm>

namespace kx9::reference {
namespace {

constexpr uint32_t kBuckets = 1u << 15;
constexpr uint32_t kMaxLength = 518;
constexpr uint32_t kShortest = 3;
constexpr uint32_t kLongEnough = 8;
constexpr uint32_t kSkipAfter = 128;
// The library's positions start past a history of this many bytes; a slot
// holds the low 16 bits of a position counted so.
constexpr uint32_t kPositionBias = 4096;

struct Parser {
  std::span<const uint8_t> data;
  uint32_t dictionary = 0;
  std::vector<uint32_t> buckets = std::vector<uint32_t>(kBuckets, 0);
  std::vector<LevelOneToken> tokens;
  uint32_t misses = 0;

  uint32_t BucketOf(size_t p) const {
    const uint32_t bytes = data[p] | (uint32_t{data[p + 1]} << 8) | (uint32_t{data[p + 2]} << 16);
    return (bytes * 2654435761u) >> 17;
  }

  static uint32_t Slot(size_t p) { return static_cast<uint32_t>(p + kPositionBias) & 0xFFFF; }

  void Insert(size_t p) {
    uint32_t& bucket = buckets[BucketOf(p)];
    bucket = (bucket << 16) | Slot(p);
  }

  void InsertOnce(size_t p) {
    uint32_t& bucket = buckets[BucketOf(p)];
    if ((bucket & 0xFFFF) != Slot(p)) {
      bucket = (bucket << 16) | Slot(p);
    }
  }

  // Bytes equal from p - distance and from p, before blockEnd and at most
  // kMaxLength.
  uint32_t MatchLength(size_t p, uint32_t distance, size_t blockEnd) const {
    uint32_t length = 0;
    while (p + length < blockEnd && length < kMaxLength &&
           data[p + length - distance] == data[p + length]) {
      ++length;
    }
    return length;
  }

  // The misses in a row count within a block.
  void Block(size_t begin, size_t end) {
    misses = 0;
    const size_t hashed = end >= begin + 2 ? end - 2 : begin;
    size_t p = begin;
    while (p < hashed) {
      uint32_t& bucket = buckets[BucketOf(p)];
      const uint32_t slots = bucket;
      bucket = (slots << 16) | Slot(p);
      const uint32_t here = Slot(p);
      const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(dictionary, p));
      const uint32_t newer = (here - slots) & 0xFFFF;
      const uint32_t older = (here - (slots >> 16)) & 0xFFFF;
      uint32_t length = 0;
      uint32_t distance = 0;
      // A slot is in reach when its distance is 1 to reach; the older slot
      // is looked at only when the newer one is in reach and short.
      if (newer >= 1 && newer <= reach) {
        length = MatchLength(p, newer, end);
        distance = newer;
        if (length < kLongEnough && older >= 1 && older <= reach) {
          const uint32_t olderLength = MatchLength(p, older, end);
          if (olderLength > length) {
            length = olderLength;
            distance = older;
          }
        }
      }
      if (length < kShortest) {
        tokens.push_back({1, data[p]});
        ++p;
        ++misses;
        if (misses >= kSkipAfter) {
          for (uint32_t skip = misses / kSkipAfter; skip != 0 && p < end; --skip, ++p) {
            tokens.push_back({1, data[p]});
          }
        }
        continue;
      }
      misses = 0;
      tokens.push_back({length, distance});
      for (const size_t at : {p + 1, p + 2}) {
        if (at < hashed) {
          Insert(at);
        }
      }
      for (const size_t at : {p + length - 2, p + length - 1}) {
        if (at < hashed) {
          InsertOnce(at);
        }
      }
      p += length;
    }
    for (; p < end; ++p) {
      tokens.push_back({1, data[p]});
    }
  }
};

}  // namespace

std::vector<LevelOneToken> LevelOneTokens(std::span<const uint8_t> data, uint32_t dictionarySize,
                                          const std::vector<size_t>& blockEnds) {
  Parser parser;
  parser.data = data;
  parser.dictionary = dictionarySize;
  size_t begin = 0;
  for (const size_t end : blockEnds) {
    parser.Block(begin, end);
    begin = end;
  }
  return parser.tokens;
}

}  // namespace kx9::reference
