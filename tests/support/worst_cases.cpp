// SPDX-License-Identifier: MIT
#include "tests/support/worst_cases.h"

#include "tests/support/random.h"

namespace kx9::corpus {
namespace {

// Builds inputs of the letters a and b and gathers them, with three from corpus.h, into one named
// list. The repeating ones make a unit of kPeriod letters, which Repeat extends or cuts to size.
// Seeds are fixed here, so size is the only input. kPeriod is also 2^12, the number of 12-bit
// words, so it must change together with kOrder in MakeDeBruijn12.
constexpr size_t kPeriod = 4096;

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& unit, size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = unit[i % unit.size()];
  }
  return out;
}

std::vector<uint8_t> RandomAB(size_t size, uint64_t seed) {
  Random rng(seed);
  std::vector<uint8_t> out(size);
  // Bits are used from bit 0 up: 100 letters take two draws, the second giving 36.
  for (size_t i = 0; i < size; i += 64) {
    const uint64_t bits = rng.Next();
    for (size_t k = 0; k < 64 && i + k < size; ++k) {
      out[i + k] = static_cast<uint8_t>('a' + ((bits >> k) & 1));
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> MakeTwoLettersFromBits(size_t size) {
  return RandomAB(size, 0xAB);
}

std::vector<uint8_t> MakeTwoLettersFromBitsPeriodic(size_t size) {
  return Repeat(RandomAB(kPeriod, 0xABAB), size);
}

std::vector<uint8_t> MakeDeBruijn12(size_t size) {
  // The prefer-one construction: start with 12 zeros, then append a 1
  // unless that word was seen, else a 0.
  constexpr unsigned kOrder = 12;
  constexpr uint32_t kMask = (1u << kOrder) - 1;
  std::vector<bool> seen(kPeriod, false);
  std::vector<uint8_t> bits(kOrder, 0);
  uint32_t word = 0;
  seen[0] = true;
  // The first word ends at bit 12 and each further bit completes another, so 4096 words need 4107
  // bits. With order 3 the same steps give 0001110100, whose first 8 bits are the cycle.
  while (bits.size() < kPeriod + kOrder - 1) {
    const uint32_t one = ((word << 1) | 1) & kMask;
    const uint32_t zero = (word << 1) & kMask;
    if (!seen[one]) {
      word = one;
      bits.push_back(1);
    } else if (!seen[zero]) {
      word = zero;
      bits.push_back(0);
    } else {
      break;
    }
    seen[word] = true;
  }
  // The cycle: the first 4096 bits; the last 11 repeat its start.
  std::vector<uint8_t> unit(kPeriod);
  for (size_t i = 0; i < kPeriod; ++i) {
    unit[i] = static_cast<uint8_t>('a' + bits[i]);
  }
  return Repeat(unit, size);
}

std::vector<CorpusFile> BuildWorstCases(size_t size) {
  return {
      {"two-letters", MakeTwoLettersFromBits(size)},
      {"two-periodic", MakeTwoLettersFromBitsPeriodic(size)},
      {"de-bruijn-12", MakeDeBruijn12(size)},
      {"thue-morse", MakeThueMorse(size)},
      {"fibonacci", MakeFibonacciWord(size)},
      {"runs-of-518", MakeRunsThenOther(size, 518)},
  };
}

}  // namespace kx9::corpus
