// SPDX-License-Identifier: MIT
// The fast-forward through periodic stretches (engine/fast_forward.h)
// against the reference engine, which searches every token: the same
// stream, the same writes and the same reads, on periodic inputs of every
// period below the largest dictionary, on stretches that begin, change and
// end around chunk seams, on reused work areas whose window holds a
// continuation of the stretch past the input's end, and with the stretch
// forgotten between chunks, as a threaded segment starts. Where the
// fast-forward must have coded whole chunks (the index went stale), the
// tests check that it did, so that they cannot pass by never taking it.
//
// KX9_FAST_FORWARD_FULL=1 also runs every period up to 4095 for its whole
// cycle of lcm(period, 516) bytes (minutes, not seconds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_forward.h"
#include "tests/support/engine_pair.h"
#include "tests/support/random.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

constexpr uint32_t kDictionaries[] = {kDictionary1K, kDictionary2K, kDictionary4K};

// Searched tokens deep in a stretch that fix the later ones.
uint32_t CycleTokens(uint32_t period) {
  return period <= kMaxMatch ? 1 : period / std::gcd(period, kMaxMatch);
}

// Sizes around the seams: a few chunks, then one of the offsets at which
// the loop changes course.
constexpr uint32_t kSeamOffsets[] = {0, 1, 2, 515, 516, 517, 518, 2048, 4095};

::testing::AssertionResult AgreeFresh(const Bytes& input, uint32_t dictionarySize,
                                      bool* sawStale = nullptr) {
  EnginePair pair;
  const RunTrace engine = RunEngine(*pair.engine, input, dictionarySize);
  const RunTrace reference = RunReference(*pair.reference, input, dictionarySize);
  if (sawStale != nullptr) {
    *sawStale = engine.sawStaleIndex;
  }
  return SameRuns(engine, reference);
}

// --- Every period -----------------------------------------------------------------

// Each period below 4096 with each dictionary, long enough for the stretch
// to be deep and confirmed and for one more whole chunk (for periods whose
// cycle is up to 64 tokens; longer cycles run in LongCycles and with
// KX9_FAST_FORWARD_FULL).
TEST(FastForward, EveryPeriodAgreesWithTheReference) {
  const bool full = EnvOr("KX9_FAST_FORWARD_FULL", 0) != 0;
  for (const uint32_t dictionary : {kDictionary1K, kDictionary4K}) {
    int reported = 0;
    for (uint32_t period = 1; period < kMaxDictionary && reported < 5; ++period) {
      const uint32_t cycle = CycleTokens(period);
      const bool fastForwards = period < dictionary && (cycle <= 64 || full);
      const size_t cycleBytes = size_t{kMaxMatch} * (fastForwards ? cycle : 1);
      const size_t chunks = (dictionary + kHoldBack + cycleBytes) / kChunkSize + 4;
      const size_t size = chunks * kChunkSize + kSeamOffsets[period % std::size(kSeamOffsets)];
      const Bytes input = Periodic(size, period, period);
      bool sawStale = false;
      const ::testing::AssertionResult same = AgreeFresh(input, dictionary, &sawStale);
      EXPECT_TRUE(same) << "period " << period << ", dictionary " << dictionary << ", " << size
                        << " bytes";
      if (fastForwards) {
        EXPECT_TRUE(sawStale) << "period " << period << ", dictionary " << dictionary
                              << ": no chunk was fast-forwarded";
      }
      reported += !same || (fastForwards && !sawStale);
    }
  }
}

// Periods whose tokens repeat only after hundreds or thousands of them: the
// fast-forward waits for a whole cycle.
TEST(FastForward, LongCycles) {
  struct Case {
    uint32_t period;
    uint32_t dictionary;
  };
  for (const Case c :
       {Case{517, kDictionary4K}, Case{1021, kDictionary4K}, Case{1021, kDictionary1K},
        Case{2039, kDictionary2K}, Case{4093, kDictionary4K}}) {
    const size_t cycle = std::lcm(size_t{c.period}, size_t{kMaxMatch});
    const size_t size = cycle + 3 * kChunkSize + c.dictionary + 517;
    bool sawStale = false;
    EXPECT_TRUE(AgreeFresh(Periodic(size, c.period, c.period), c.dictionary, &sawStale))
        << "period " << c.period << ", dictionary " << c.dictionary;
    EXPECT_TRUE(sawStale) << "period " << c.period << ", dictionary " << c.dictionary;
  }
}

// A pattern whose 516-byte windows are not all different: its period 1500
// holds the same 600 bytes twice, so the offset of the tokens changes with
// their phase, and the fast-forward has to see the whole cycle (or none).
TEST(FastForward, PatternWithARepeatedBlockInside) {
  Bytes pattern = RandomBytes(1500, 7);
  std::copy_n(pattern.begin(), 600, pattern.begin() + 800);
  for (const uint32_t dictionary : kDictionaries) {
    for (const size_t size : {size_t{60000}, std::lcm(size_t{1500}, size_t{516}) + 20000}) {
      Bytes input(size);
      for (size_t i = 0; i < size; ++i) {
        input[i] = pattern[i % pattern.size()];
      }
      EXPECT_TRUE(AgreeFresh(input, dictionary)) << "dictionary " << dictionary << ", " << size;
    }
  }
}

// --- Stretches around seams -------------------------------------------------------

// Random mixtures: text, stretches of periods from 1 to 4093 whose lengths
// and starts fall at chunk seams, then a change (one byte, another period,
// the same pattern out of phase, or text), again and again.
TEST(FastForward, StretchesThatBeginAndEndAtSeams) {
  constexpr uint32_t kPeriods[] = {1,   2,   3,   4,   5,   7,    16,   100,  258,
                                   259, 515, 516, 517, 700, 1023, 1024, 2047, 4093};
  constexpr uint32_t kNear[] = {0, 1, 2, 515, 516, 517, 518, 4096, 4095, 4097};
  const uint32_t rounds = EnvOr("KX9_FAST_FORWARD_ROUNDS", 60);
  int failures = 0;
  for (uint32_t seed = 0; seed < rounds && failures < 3; ++seed) {
    Random rng(seed);
    Bytes input = TextLike(rng() % 9000, seed);
    const uint32_t pieces = 2 + rng() % 4;
    for (uint32_t piece = 0; piece < pieces; ++piece) {
      const uint32_t period = kPeriods[rng() % std::size(kPeriods)];
      // Start the stretch at a chosen offset within its chunk, and end it
      // near a seam of the input.
      const size_t align = kChunkSize - input.size() % kChunkSize + kNear[rng() % std::size(kNear)];
      const Bytes lead = TextLike(align % kChunkSize, seed * 31 + piece);
      input.insert(input.end(), lead.begin(), lead.end());
      const size_t length =
          (1 + rng() % 5) * kChunkSize + kDictionary4K + kNear[rng() % std::size(kNear)];
      const Bytes stretch = Periodic(length, seed * 7 + piece, period);
      input.insert(input.end(), stretch.begin(), stretch.end());
      switch (rng() % 4) {
        case 0:  // one byte different, then the same pattern on
          input.back() ^= 0x5A;
          input.insert(input.end(), stretch.begin(), stretch.begin() + stretch.size() / 2);
          break;
        case 1:  // the same pattern out of phase
          input.insert(input.end(), stretch.begin() + 1 + rng() % period,
                       stretch.begin() + stretch.size() / 2);
          break;
        case 2:  // a run right after
          input.insert(input.end(), 1000 + rng() % 9000, static_cast<uint8_t>(rng()));
          break;
        default:
          break;
      }
    }
    for (const uint32_t dictionary : kDictionaries) {
      const ::testing::AssertionResult same = AgreeFresh(input, dictionary);
      EXPECT_TRUE(same) << "seed " << seed << ", dictionary " << dictionary << ", " << input.size()
                        << " bytes";
      failures += !same;
    }
  }
}

// --- The bytes past the input ---------------------------------------------------

// A long periodic run, then shorter inputs on the same work areas: the
// window past each shorter input holds the stretch's continuation, which
// the last searches read, and which the fast-forward must not take for
// input.
TEST(FastForward, WindowPastTheInputContinuesTheStretch) {
  for (const uint32_t dictionary : kDictionaries) {
    for (const uint32_t period : {1u, 3u, 516u, 1000u}) {
      if (period >= dictionary) {
        continue;
      }
      EnginePair pair;
      const Bytes longest = Periodic(12 * kChunkSize, period, period);
      std::vector<size_t> sizes = {longest.size()};
      for (const uint32_t near : kSeamOffsets) {
        sizes.push_back(8 * kChunkSize + near);
        sizes.push_back(8 * kChunkSize - near);
      }
      for (const size_t size : sizes) {
        const std::span<const uint8_t> input(longest.data(), size);
        const RunTrace engine = RunEngine(*pair.engine, input, dictionary);
        const RunTrace reference = RunReference(*pair.reference, input, dictionary);
        EXPECT_TRUE(SameRuns(engine, reference))
            << "period " << period << ", dictionary " << dictionary << ", " << size << " bytes";
      }
    }
  }
}

// --- Forgetting the stretch -------------------------------------------------------

// The engine run chunk by chunk, forgetting the stretch before some chunks
// (as a threaded segment starts with none known): the stream stays the
// reference's.
TEST(FastForward, ForgettingTheStretchChangesNoToken) {
  struct Sink {
    Bytes stream;
    static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
      auto& self = *static_cast<Sink*>(param);
      self.stream.insert(self.stream.end(), buffer, buffer + size);
    }
  };
  for (const uint32_t dictionary : kDictionaries) {
    for (const uint32_t period : {1u, 2u, 5u, 300u, 517u, 1000u}) {
      const Bytes input = Concat({TextLike(3000, period), Periodic(50000, period, period),
                                  TextLike(5000, period + 1), Periodic(30000, period, period)});
      for (const uint32_t forgetEvery : {1u, 2u, 3u}) {
        auto workArea = std::make_unique<EngineWorkArea>();
        Sink sink;
        ASSERT_EQ(PrepareRun(nullptr, Sink::OnWrite, *workArea, &sink, dictionary), kCompressOk);
        RunProgress progress = BeginRun(*workArea);
        size_t at = 0;
        for (uint32_t chunk = 0;; ++chunk) {
          const size_t bytes = std::min<size_t>(kChunkSize, input.size() - at);
          std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), bytes,
                      ChunkInput(*workArea));
          at += bytes;
          if (chunk % forgetEvery == 0) {
            ForgetStretch(*workArea);
          }
          const bool ended = bytes < kChunkSize;
          CompressChunk(*workArea, progress, static_cast<uint32_t>(bytes), ended);
          if (ended) {
            break;
          }
        }
        auto referenceArea = std::make_unique<reference::ReferenceWorkArea>();
        const RunTrace reference = RunReference(*referenceArea, input, dictionary);
        EXPECT_EQ(sink.stream, reference.stream)
            << "period " << period << ", dictionary " << dictionary << ", forgotten every "
            << forgetEvery << " chunks";
      }
    }
  }
}

}  // namespace
}  // namespace kx9
