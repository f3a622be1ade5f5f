// SPDX-License-Identifier: MIT
// The one random generator of the tests, the benchmarks' corpus and the seed
// writer: SplitMix64, small and fast, and the same sequence on every compiler
// and platform, so the native suites and the Windows host tests make the same
// data from the same seed. Everything drawn from it goes through integer
// arithmetic below (no floating point and no library distribution, whose
// results differ between standard libraries).
//
// Plain standard C++, so that the Windows host tests include it too.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kx9 {

class Random {
 public:
  // A UniformRandomBitGenerator, for std::shuffle and the like.
  using result_type = uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return ~result_type{0}; }

  explicit Random(uint64_t seed) : state_(seed) {}

  // Several numbers folded into one seed: the same numbers give the same
  // sequence, and a change to any of them gives an unrelated one.
  explicit Random(std::initializer_list<uint64_t> seeds) : state_(0) {
    for (const uint64_t seed : seeds) {
      state_ = Mix(state_ ^ seed);
    }
  }

  uint64_t Next() { return Mix(state_ += kStep); }
  result_type operator()() { return Next(); }

  // Uniform in [0, n), from the high half of the next number. The bias of
  // the plain modulo is far below anything these data could show.
  // Requires: n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }

  // Uniform in [low, high]. Requires: low <= high < 2^32 - 1 + low.
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }

  // True with probability percent / 100.
  bool Percent(uint32_t percent) { return Below(100) < percent; }

  // True with probability perMillion / 1000000.
  bool PerMillion(uint32_t perMillion) { return Below(1000000) < perMillion; }

  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

 private:
  static constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t state_;
};

}  // namespace kx9
