// SPDX-License-Identifier: MIT
// The match finders: the engine's (engine/match_finder.h, chains over the
// window) and the reference's (tests/reference, a sorted pair index). Both
// must give every exact finder's answer, so both run the same typed tests:
// hand-worked cases, the reach of the dictionary, the end of the window, and
// the brute-force search of tests/support/match_scene.h on many windows. The
// two differ only in a 2-byte agreement from more than 256 bytes back, which
// no stream can carry: the engine reports nothing for it, the reference
// reports the match.
//
// The reference's own pair index (its buckets, their order and their
// pruning) has tests of its own at the end, ReferencePairIndex.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/match_finder.h"
#include "engine/work_area.h"
#include "tests/reference/reference_engine.h"
#include "tests/support/match_scene.h"
#include "tests/support/test_data.h"

namespace kx9 {
namespace {

using finder::BruteForceSearch;
using finder::Expected;
using finder::kUntouched;
using finder::Letters;
using finder::Scene;
using finder::Tally;
using finder::WindowMaker;

constexpr uint32_t kDictionaries[] = {kDictionary1K, kDictionary2K, kDictionary4K};

// --- The two finders -----------------------------------------------------------------

// Index(wa, start, split, stop) enters the offsets start to stop - 1, with
// start the lowest candidate; the engine enters them in two calls, split at
// `split` (start <= split <= stop), the reference sorts them at once.
struct EngineFinder {
  using WorkArea = EngineWorkArea;
  static constexpr bool kDropsFarPairs = true;
  static void Index(WorkArea& wa, uint32_t start, uint32_t split, uint32_t stop) {
    ResetMatchIndex(wa);
    IndexPositions(wa, start, start, split);
    IndexPositions(wa, start, split, stop);
  }
  static uint32_t Find(WorkArea& wa, uint32_t position) { return FindLongestMatch(wa, position); }
};

struct ReferenceFinder {
  using WorkArea = reference::ReferenceWorkArea;
  static constexpr bool kDropsFarPairs = false;
  static void Index(WorkArea& wa, uint32_t start, uint32_t, uint32_t stop) {
    reference::BuildPairIndex(wa, start, stop);
  }
  static uint32_t Find(WorkArea& wa, uint32_t position) {
    return reference::FindLongestMatch(wa, position);
  }
};

struct FinderNames {
  template <typename Finder>
  static std::string GetName(int) {
    return std::is_same_v<Finder, EngineFinder> ? "Engine" : "Reference";
  }
};

template <typename Finder>
class MatchFinder : public testing::Test {};
using Finders = testing::Types<EngineFinder, ReferenceFinder>;
TYPED_TEST_SUITE(MatchFinder, Finders, FinderNames);

struct Found {
  uint32_t length;
  uint32_t offset;  // matchOffset after the search
};

// A scene searched by one finder.
template <typename Finder>
class FinderScene : public Scene<typename Finder::WorkArea> {
 public:
  using Scene<typename Finder::WorkArea>::Scene;

  void Index(uint32_t start, uint32_t stop = kWindowSize) {
    Finder::Index(this->wa(), start, start, stop);
  }
  Found Find(uint32_t position) {
    this->wa().matchOffset = kUntouched;
    const uint32_t length = Finder::Find(this->wa(), position);
    return {length, this->wa().matchOffset};
  }
};

// What a finder answers for a worked case: a far pair is no match for the
// engine's.
template <typename Finder>
Found Answer(uint32_t length, uint32_t offset, bool farPair) {
  if (farPair && Finder::kDropsFarPairs) {
    return {0, kUntouched};
  }
  return {length, offset};
}

// --- Hand-worked cases ---------------------------------------------------------------

using Build = void (*)(finder::Window);

struct HandCase {
  const char* name;
  uint32_t dictionarySize;
  Build build;
  uint32_t start;  // lowest candidate; offsets from here to the window's end are entered
  uint32_t position;
  uint32_t length;       // 0: nothing found
  uint32_t offset;       // p - c - 1
  bool farPair = false;  // the answer is a 2-byte agreement too far back to be sent
};

void LongRun(finder::Window w) {
  w.Fill(1000, 2000, 'r');
}
void LongRunLarge(finder::Window w) {
  w.Fill(5000, 2000, 'r');
}
void Hellos(finder::Window w) {
  w.Put(1100, "hello1");
  w.Put(1200, "hello2");
  w.Put(1300, "hello3");
}
void ThreeCopies(finder::Window w) {
  const std::string text = "twenty-byte-string!!";
  w.Put(5000, text + "1");
  w.Put(5500, text + "2");
  w.Put(6000, text + "3");
}
void BeyondTheMaximum(finder::Window w) {
  const std::string text = Letters(600);
  w.Put(1000, text + "1");
  w.Put(1800, text + "2");
}
void FartherCopyLonger(finder::Window w) {
  w.Put(1100, "abcdefgh1");
  w.Put(1200, "abcdefgX");
  w.Put(1300, "abcdefgh2");
}
void FarthestCopyOutOfReach(finder::Window w) {
  w.Put(900, "copy-of-string1");
  w.Put(1500, "copy-of-stri2");
  w.Put(1930, "copy-of-string3");
}
void PairBehind(finder::Window w) {
  w.Put(1500, "xaaaaz");
}
void PairAt256(finder::Window w) {
  w.Put(2000 - 256, "Jq1");
  w.Put(2000, "Jq2");
}
void PairAt257(finder::Window w) {
  w.Put(2000 - 257, "Jq1");
  w.Put(2000, "Jq2");
}
// The same 4096 bytes further on, where the 4096-byte dictionary searches.
void PairAt257Large(finder::Window w) {
  w.Put(kDictionary4K + 2000 - 257, "Jq1");
  w.Put(kDictionary4K + 2000, "Jq2");
}
void PairsNearAndFar(finder::Window w) {
  w.Put(2000 - 300, "Jq1");
  w.Put(2000 - 250, "Jq3");
  w.Put(2000, "Jq2");
}
void FarTripleNearPair(finder::Window w) {
  w.Put(1400, "Jqr1");
  w.Put(1800, "Jq3");
  w.Put(2000, "Jqr2");
}
void SingleByte(finder::Window w) {
  w.Put(1900, "J1");
  w.Put(2000, "J2");
}
// F A and A E share the reference's pair hash (4 * 70 + 5 * 65 = 4 * 65 + 5 *
// 69), so its bucket holds both.
void SharedPairHash(finder::Window w) {
  w.Put(1200, "FA");
  w.Put(1300, "AE");
}
// In the reference's long phase a candidate that fails the test of byte B - 2
// sends the walk on to the next one that passes it; that one must also agree
// in byte 0. 1200 shares the bucket through the pair F A, agrees from byte 2
// on in more bytes than 1000, and still agrees in none.
void SharedPairHashLongPhase(finder::Window w) {
  const std::string tail = "bcdefghijklmnopqrs";
  w.Put(1000, "AE" + tail.substr(0, 10) + "1");
  w.Put(1100, "AEzzzzzzzzzz2");
  w.Put(1200, "FA" + tail + "3");
  w.Put(1300, "AE" + tail + "4");
}
void Triples(finder::Window w) {
  w.Put(1100, "abc9");
  w.Put(1200, "abc8");
  w.Put(1300, "abc7");
}
void QuadBeyondTriple(finder::Window w) {
  w.Put(1100, "abcd9");
  w.Put(1200, "abc8");
  w.Put(1300, "abcd7");
}
void FarTriple(finder::Window w) {
  w.Put(1000, "abc9");
  w.Put(1900, "abc7");
}
void FiveBeyondFour(finder::Window w) {
  w.Put(1000, "abcde9");
  w.Put(1250, "abcd8");
  w.Put(1300, "abcde7");
}
void RunToTheEnd(finder::Window w) {
  w.Fill(7000, kWindowSize - 7000, 'e');
}
void CopyToTheEnd(finder::Window w) {
  const std::string text = Letters(kWindowSize - 8400);
  w.Put(6000, text);
  w.Put(7000, text.substr(0, 200) + "!");
  w.Put(8400, text);
}
// "abc" over 300 bytes then Z at 1300; at 2000 "abc" over 60 bytes then Z?.
void PeriodThree(finder::Window w) {
  w.Repeat(1000, 300, "abc");
  w.Put(1300, "Z");
  w.Repeat(2000, 60, "abc");
  w.Put(2060, "Z?");
}
void PeriodThreeLongerAtPosition(finder::Window w) {
  w.Repeat(1000, 300, "abc");
  w.Put(1300, "Z");
  w.Repeat(2000, 450, "abc");
  w.Put(2450, "Y");
}
void PeriodThreeLong(finder::Window w) {
  w.Repeat(1000, 2100, "abc");
}

const HandCase kHandCases[] = {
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
    {"ties below 516 go to the nearest", kDictionary1K, Hellos, 0, 1300, 5, 99},
    {"three copies", kDictionary4K, ThreeCopies, 4612, 6000, 20, 499},
    {"agreement beyond 516 gives 516", kDictionary1K, BeyondTheMaximum, 0, 1800, 516, 799},
    {"farther copy agrees longer", kDictionary1K, FartherCopyLonger, 0, 1300, 8, 199},
    {"farthest copy out of reach", kDictionary1K, FarthestCopyOutOfReach, 0, 1930, 12, 429},
    {"pair one byte back", kDictionary1K, PairBehind, 0, 1502, 0, kUntouched},
    {"pair two bytes back", kDictionary1K, PairBehind, 0, 1503, 2, 1},
    {"pair 256 back", kDictionary1K, PairAt256, 0, 2000, 2, 255},
    {"pair 257 back", kDictionary1K, PairAt257, 0, 2000, 2, 256, true},
    {"pair 257 back, 4K dictionary", kDictionary4K, PairAt257Large, 0, 2000 + 4096, 2, 256, true},
    {"nearer pair in reach", kDictionary1K, PairsNearAndFar, 0, 2000, 2, 249},
    {"far triple beats near pair", kDictionary1K, FarTripleNearPair, 0, 2000, 3, 599},
    {"single equal byte", kDictionary1K, SingleByte, 0, 2000, 0, kUntouched},
    {"shared pair hash, other first byte", kDictionary1K, SharedPairHash, 0, 1300, 0, kUntouched},
    {"shared pair hash, long phase", kDictionary1K, SharedPairHashLongPhase, 0, 1300, 12, 299},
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
    {"run to the end, 8700", kDictionary4K, RunToTheEnd, 4612, 8700, 8, 1},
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

TYPED_TEST(MatchFinder, HandWorkedCases) {
  using Finder = TypeParam;
  for (const HandCase& c : kHandCases) {
    SCOPED_TRACE(testing::Message() << c.name << ": dictionary " << c.dictionarySize
                                    << ", index from " << c.start << ", position " << c.position);
    FinderScene<Finder> scene(c.dictionarySize);
    c.build(scene.window());
    scene.Index(c.start);
    const Found answer = Answer<Finder>(c.length, c.offset, c.farPair);
    const Expected oracle = BruteForceSearch(scene.wa().window, c.dictionarySize, c.start,
                                             c.position, Finder::kDropsFarPairs);
    EXPECT_EQ(oracle.length, answer.length) << "the brute force disagrees with the worked answer";
    EXPECT_EQ(oracle.Offset(c.position), answer.offset)
        << "the brute force disagrees with the worked answer";
    EXPECT_EQ(oracle.farPair, c.farPair);
    const std::vector<uint8_t> windowBefore(scene.wa().window, scene.wa().window + kWindowSize);
    const Found found = scene.Find(c.position);
    EXPECT_EQ(found.length, answer.length);
    EXPECT_EQ(found.offset, answer.offset);
    EXPECT_EQ(std::memcmp(windowBefore.data(), scene.wa().window, kWindowSize), 0)
        << "the search changed the window";
  }
}

// Searches one after another on one index, as the loop makes them: offsets
// that fell out of reach of one search stay out of it for the later ones.
TYPED_TEST(MatchFinder, CandidatesOutOfReachAreNeverFound) {
  FinderScene<TypeParam> scene(kDictionary1K);
  scene.Put(1000, "QRST");
  scene.Put(2000, "QRST");
  scene.Put(2100, "QRSU");
  scene.Put(2200, "QRV");
  scene.Index(0);
  struct Step {
    uint32_t position;
    uint32_t length;
    uint32_t offset;
  };
  const Step steps[] = {
      {2000, 4, 999},
      // The lowest offset in reach of 2100 is 1077.
      {2100, 3, 99},
      {2150, 0, kUntouched},
      // 2000 and 2100 both agree in QR: the nearer one.
      {2200, 2, 99},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    const Found found = scene.Find(step.position);
    EXPECT_EQ(found.length, step.length);
    EXPECT_EQ(found.offset, step.offset);
  }
}

TYPED_TEST(MatchFinder, ReachIsTwoToDictionaryMinusOneBytesBack) {
  struct Case {
    uint32_t dictionarySize;
    uint32_t distance;
    uint32_t length;  // 0: nothing found
  };
  const Case cases[] = {
      {kDictionary1K, 1, 0},    {kDictionary1K, 2, 4},    {kDictionary1K, 1023, 4},
      {kDictionary1K, 1024, 0}, {kDictionary2K, 2047, 4}, {kDictionary2K, 2048, 0},
      {kDictionary4K, 1, 0},    {kDictionary4K, 2, 4},    {kDictionary4K, 4095, 4},
      {kDictionary4K, 4096, 0},
  };
  constexpr uint32_t kPosition = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "dictionary " << c.dictionarySize << ", distance " << c.distance);
    FinderScene<TypeParam> scene(c.dictionarySize);
    if (c.distance < 4) {
      // A run from the candidate through the position's four bytes.
      scene.Fill(kPosition - c.distance, c.distance + 4, 'k');
    } else {
      scene.Put(kPosition - c.distance, "kite1");
    }
    scene.Put(kPosition, c.distance < 4 ? "kkkk2" : "kite2");
    scene.Index(0);
    const Found found = scene.Find(kPosition);
    EXPECT_EQ(found.length, c.length);
    EXPECT_EQ(found.offset, c.length == 0 ? kUntouched : c.distance - 1);
  }
}

TYPED_TEST(MatchFinder, OnlyEnteredOffsetsAreCandidates) {
  struct Case {
    uint32_t start;
    uint32_t length;
  };
  const Case cases[] = {{1499, 4}, {1500, 4}, {1501, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index from " << c.start);
    FinderScene<TypeParam> scene(kDictionary1K);
    scene.Put(1500, "kite1");
    scene.Put(2000, "kite2");
    scene.Index(c.start, 2100);
    const Found found = scene.Find(2000);
    EXPECT_EQ(found.length, c.length);
    EXPECT_EQ(found.offset, c.length == 0 ? kUntouched : 499u);
  }
}

// --- The end of the window ---------------------------------------------------------

// The bytes that follow the window in the work area while an index built
// from `start` is in use (the engine keeps indexStart there), read from a
// scene set up the same way before anything is planted.
template <typename Finder>
std::array<uint8_t, 4> BytesAfterTheWindow(uint32_t start) {
  FinderScene<Finder> scene(kDictionary4K);
  scene.wa().indexStart = 0x7A6B5C4D;
  scene.Index(start);
  return scene.BytesAfterWindow();
}

// Two candidates agree with the last bytes of the window. The farther one is
// followed by the very bytes that lie after the window in the work area; the
// nearer one by a byte that matches nothing. A search that read on past the
// window would find the farther candidate longer.
TYPED_TEST(MatchFinder, ComparisonNeverReadsPastTheWindow) {
  constexpr uint32_t kStart = kDictionary4K + kHoldBack;
  const std::array<uint8_t, 4> after = BytesAfterTheWindow<TypeParam>(kStart);
  FinderScene<TypeParam> scene(kDictionary4K);
  scene.wa().indexStart = 0x7A6B5C4D;
  const std::string tail = "mnopqrst";
  scene.Put(6000, tail + std::string(after.begin(), after.end()) + "x");
  scene.Put(7000, tail + "y");
  scene.Put(kWindowSize - tail.size(), tail);
  scene.Index(kStart);
  ASSERT_EQ(scene.BytesAfterWindow(), after);

  // The farther candidate, 1700 back, agrees in all the bytes left; with two
  // left, that is a far pair.
  for (uint32_t position = kWindowSize - 8; position < kWindowSize - 1; ++position) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    const uint32_t left = kWindowSize - position;
    const Found answer = Answer<TypeParam>(left, 1699, left == 2);
    const Found found = scene.Find(position);
    EXPECT_EQ(found.length, answer.length);
    EXPECT_EQ(found.offset, answer.offset);
  }
}

// Offset 8707 has one byte left in the window, so nothing can agree with it
// in two bytes, not even an earlier copy of its byte followed by the byte
// that lies after the window, and whatever lies there must not decide
// anything.
TYPED_TEST(MatchFinder, LastWindowOffsetFindsNothing) {
  constexpr uint32_t kStart = kDictionary4K + kHoldBack;
  const std::array<uint8_t, 4> after = BytesAfterTheWindow<TypeParam>(kStart);
  FinderScene<TypeParam> scene(kDictionary4K);
  scene.wa().indexStart = 0x7A6B5C4D;
  scene.Put(6144, std::string_view("\0\0", 2));
  scene.Put(8000, std::string(1, '\x07') + static_cast<char>(after[0]));
  scene.Put(kWindowSize - 1, "\x07");
  scene.Index(kStart);
  ASSERT_EQ(scene.BytesAfterWindow(), after);
  const Found found = scene.Find(kWindowSize - 1);
  EXPECT_EQ(found.length, 0u);
  EXPECT_EQ(found.offset, kUntouched);
}

// --- Against the brute force on many windows ------------------------------------------

// KX9_MF_SEED and KX9_MF_ITERATIONS (windows per dictionary size) let a
// longer or different run be made by hand.
uint32_t BaseSeed() {
  return EnvOr("KX9_MF_SEED", 20240611);
}
uint32_t Iterations() {
  return std::max(1u, EnvOr("KX9_MF_ITERATIONS", 500));
}

// Windows of every shape, index ranges and searches as the loop makes them,
// each search against the brute force. The work area is kept from one window
// to the next three times in four, so that an index must replace all that
// the last one left.
TYPED_TEST(MatchFinder, MatchesBruteForceOnManyWindows) {
  using Finder = TypeParam;
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = Iterations();
  Tally total;
  int failures = 0;
  for (const uint32_t dictionarySize : kDictionaries) {
    Tally tally;
    std::unique_ptr<typename Finder::WorkArea> wa;
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      Random rng({baseSeed, dictionarySize, round});
      if (round % 4 == 0) {
        wa = std::make_unique<typename Finder::WorkArea>();
      }
      WindowMaker maker(rng);
      const std::string shape = maker.Make(wa->window);
      const std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);
      const finder::SearchPlan plan = finder::MakeSearchPlan(rng, dictionarySize);
      wa->dictionarySize = dictionarySize;
      // The range in one call as the loop makes it, or in two in a row.
      const uint32_t split =
          rng.Below(4) == 0 ? plan.start + rng.Below(plan.stop - plan.start + 1) : plan.stop;
      Finder::Index(*wa, plan.start, split, plan.stop);
      const uint32_t maxSkip = std::array<uint32_t, 4>{1, 4, 40, 400}[rng.Below(4)];
      for (uint32_t p = plan.first; p < plan.stop;) {
        const Expected expected =
            BruteForceSearch(wa->window, dictionarySize, plan.start, p, Finder::kDropsFarPairs);
        wa->matchOffset = kUntouched;
        const uint32_t length = Finder::Find(*wa, p);
        const uint32_t offset = wa->matchOffset;
        const bool windowKept = std::memcmp(windowBefore.data(), wa->window, kWindowSize) == 0;
        if (length != expected.length || offset != expected.Offset(p) || !windowKept) {
          ADD_FAILURE() << "seed " << baseSeed << ", dictionary " << dictionarySize << ", round "
                        << round << " (" << shape << ", " << plan.kind << ", index " << plan.start
                        << " to " << plan.stop << ", entered in two calls split at " << split
                        << "), position " << p << ": found " << length << " at offset " << offset
                        << ", expected " << expected.length << " at offset " << expected.Offset(p)
                        << (expected.farPair ? " (far pair)" : "")
                        << (windowKept ? "" : "; the search changed the window");
          ++failures;
          break;
        }
        tally.Count(expected, p, dictionarySize, plan.start);
        p = finder::NextPosition(rng, p, length, maxSkip);
      }
    }
    tally.Print("dictionary " + std::to_string(dictionarySize));
    total.Add(tally);
  }
  if (failures == 0 && rounds >= 500) {
    // The windows must keep reaching every kind of answer.
    EXPECT_GT(total.pairs, 0u);
    EXPECT_GT(total.farPairs, 0u);
    EXPECT_GT(total.short34, 0u);
    EXPECT_GT(total.longPhase, 0u);
    EXPECT_GT(total.periodic, 0u);
    EXPECT_GT(total.maximal, 0u);
    EXPECT_GT(total.cutByEnd, 0u);
  }
}

// --- The reference's pair index ------------------------------------------------------

using reference::BuildPairIndex;
using reference::PairHash;
using reference::ReferenceWorkArea;

// The pair hash of offset q, written out here rather than taken from the
// reference. The byte past the window pairs as 0.
uint32_t ReferenceHash(const uint8_t* window, uint32_t q) {
  const uint32_t second = q + 1 < kWindowSize ? window[q + 1] : 0;
  return 4 * window[q] + 5 * second;
}

// Every offset start to stop - 1 as the key (hash << 16 | offset), sorted:
// by hash, then by offset.
std::vector<uint32_t> SortedKeys(const uint8_t* window, uint32_t start, uint32_t stop) {
  std::vector<uint32_t> keys;
  keys.reserve(stop - start);
  for (uint32_t q = start; q < stop; ++q) {
    keys.push_back(ReferenceHash(window, q) << 16 | q);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The number of keys below (hash, offset): where bucket `hash` begins when
// offset is 0, and the first entry at or above `offset` within it otherwise.
uint32_t KeysBelow(const std::vector<uint32_t>& keys, uint32_t hash, uint32_t offset) {
  return static_cast<uint32_t>(std::lower_bound(keys.begin(), keys.end(), hash << 16 | offset) -
                               keys.begin());
}

// Compares positionTable[0 .. keys.size()) and all of bucketStart with the
// sorted keys, and positionTable from keys.size() on with what it held before
// the build.
testing::AssertionResult IndexMatches(const ReferenceWorkArea& wa,
                                      const std::vector<uint32_t>& keys,
                                      const std::vector<uint16_t>& tableBefore) {
  for (uint32_t i = 0; i < keys.size(); ++i) {
    if (wa.positionTable[i] != (keys[i] & 0xFFFF)) {
      return testing::AssertionFailure()
             << "positionTable[" << i << "] is " << wa.positionTable[i] << ", expected "
             << (keys[i] & 0xFFFF) << " (hash " << (keys[i] >> 16) << ")";
    }
  }
  for (uint32_t h = 0; h < reference::kPairHashCount; ++h) {
    const uint32_t expected = KeysBelow(keys, h, 0);
    if (wa.bucketStart[h] != expected) {
      return testing::AssertionFailure()
             << "bucketStart[" << h << "] is " << wa.bucketStart[h] << ", expected " << expected;
    }
  }
  for (uint32_t i = static_cast<uint32_t>(keys.size()); i < kWindowSize; ++i) {
    if (wa.positionTable[i] != tableBefore[i]) {
      return testing::AssertionFailure()
             << "positionTable[" << i << "] past the index changed from " << tableBefore[i]
             << " to " << wa.positionTable[i];
    }
  }
  return testing::AssertionSuccess();
}

TEST(ReferencePairIndex, FiveBytesGiveTwoBuckets) {
  auto wa = std::make_unique<ReferenceWorkArea>();
  const uint8_t bytes[] = {65, 66, 65, 66, 65};
  std::memcpy(wa->window + 10, bytes, sizeof bytes);
  ASSERT_EQ(PairHash(66, 65), 589u);
  ASSERT_EQ(PairHash(65, 66), 590u);

  BuildPairIndex(*wa, 10, 14);

  EXPECT_EQ(wa->positionTable[0], 11);
  EXPECT_EQ(wa->positionTable[1], 13);
  EXPECT_EQ(wa->positionTable[2], 10);
  EXPECT_EQ(wa->positionTable[3], 12);
  for (uint32_t h = 0; h < reference::kPairHashCount; ++h) {
    const uint32_t expected = h <= 589 ? 0 : h == 590 ? 2 : 4;
    EXPECT_EQ(wa->bucketStart[h], expected) << "pair hash " << h;
  }
}

// The pairs of the hand-worked cases "shared pair hash" share a bucket.
TEST(ReferencePairIndex, TheSharedHashCasesShareABucket) {
  EXPECT_EQ(PairHash('F', 'A'), PairHash('A', 'E'));
  EXPECT_EQ(PairHash('F', 'A'), 605u);
}

TEST(ReferencePairIndex, LastWindowOffsetPairsWithZero) {
  Scene<ReferenceWorkArea> scene(kDictionary4K);
  scene.Put(kWindowSize - 1, "\x07");
  // Whatever follows the window in memory must not decide the bucket.
  std::fill(std::begin(scene.wa().positionTable), std::end(scene.wa().positionTable), 0xFFFF);
  BuildPairIndex(scene.wa(), kWindowSize - 100, kWindowSize);

  const ReferenceWorkArea& wa = scene.wa();
  const uint32_t hash = PairHash(7, 0);
  ASSERT_EQ(wa.bucketStart[hash + 1] - wa.bucketStart[hash], 1);
  EXPECT_EQ(wa.positionTable[wa.bucketStart[hash]], kWindowSize - 1);
}

// The last offset of the window sorts into the bucket of its byte and 0,
// beside an earlier 07 00, which it still agrees with in only one byte
// (MatchFinder.LastWindowOffsetFindsNothing).
TEST(ReferencePairIndex, LastWindowOffsetSharesTheBucketOfItsByteAndZero) {
  Scene<ReferenceWorkArea> scene(kDictionary4K);
  scene.Put(6144, std::string_view("\0\0", 2));
  scene.Put(8000, std::string_view("\x07\0", 2));
  scene.Put(kWindowSize - 1, "\x07");
  BuildPairIndex(scene.wa(), kDictionary4K + kHoldBack, kWindowSize);
  const ReferenceWorkArea& wa = scene.wa();
  EXPECT_EQ(wa.positionTable[0], 6144);
  EXPECT_EQ(wa.positionTable[wa.bucketStart[PairHash(7, 0)]], 8000);
  EXPECT_EQ(wa.positionTable[wa.bucketStart[PairHash(7, 0)] + 1], kWindowSize - 1);
}

TEST(ReferencePairIndex, MatchesSortedKeysOnRandomRanges) {
  Random rng(BaseSeed());
  WindowMaker maker(rng);
  // One work area throughout: every build must replace what the last one left.
  auto wa = std::make_unique<ReferenceWorkArea>();
  std::vector<uint16_t> tableBefore(kWindowSize);
  const uint32_t builds = std::max(400u, 4 * EnvOr("KX9_MF_ITERATIONS", 0));
  for (uint32_t build = 0; build < builds; ++build) {
    const std::string shape = maker.Make(wa->window);
    uint32_t start = rng.Below(kWindowSize);
    uint32_t stop = start + 1 + rng.Below(kWindowSize - start);
    switch (build % 5) {
      case 0:
        start = 0;
        break;
      case 1:
        stop = kWindowSize;
        break;
      case 2:
        stop = start + 1 + rng.Below(std::min(8u, kWindowSize - start));
        break;
      default:
        break;
    }
    if (build == 0) {
      start = 0;
      stop = kWindowSize;
    }
    for (uint16_t& entry : tableBefore) {
      entry = static_cast<uint16_t>(rng());
    }
    std::copy(tableBefore.begin(), tableBefore.end(), wa->positionTable);
    if (rng.Below(2) == 0) {
      for (uint16_t& entry : wa->bucketStart) {
        entry = static_cast<uint16_t>(rng());
      }
    }
    std::vector<uint8_t> windowBefore(wa->window, wa->window + kWindowSize);

    BuildPairIndex(*wa, start, stop);

    ASSERT_TRUE(IndexMatches(*wa, SortedKeys(wa->window, start, stop), tableBefore))
        << "build " << build << " (" << shape << "), range " << start << " to " << stop;
    ASSERT_TRUE(std::equal(windowBefore.begin(), windowBefore.end(), wa->window));
  }
}

TEST(ReferencePairIndex, SearchesPruneOutOfReachEntriesForGood) {
  Scene<ReferenceWorkArea> scene(kDictionary1K);
  scene.Put(1000, "QRST");
  scene.Put(2000, "QRST");
  scene.Put(2100, "QRSU");
  scene.Put(2200, "QRV");
  ReferenceWorkArea& wa = scene.wa();
  BuildPairIndex(wa, 0, kWindowSize);
  const uint32_t hash = ReferenceHash(wa.window, 2000);
  const uint32_t bucket = wa.bucketStart[hash];
  ASSERT_EQ(wa.positionTable[bucket], 1000);
  ASSERT_EQ(wa.positionTable[bucket + 1], 2000);

  // 1000 is in reach of 2000 and stays in the bucket; it is out of reach of
  // 2100 (the lowest offset in reach is 1077), and leaves it for good.
  const uint32_t expectedStart[] = {bucket, bucket + 1, bucket + 1, bucket + 1};
  const uint32_t positions[] = {2000, 2100, 2150, 2200};
  for (size_t i = 0; i < std::size(positions); ++i) {
    SCOPED_TRACE(positions[i]);
    reference::FindLongestMatch(wa, positions[i]);
    EXPECT_EQ(wa.bucketStart[hash], expectedStart[i]);
  }
}

// On the windows of MatchFinder.MatchesBruteForceOnManyWindows: a search
// moves only the start of the searched position's bucket, and only up to the
// first entry still in reach; positionTable stays as the build left it.
TEST(ReferencePairIndex, SearchesMoveOnlyTheSearchedBucket) {
  const uint32_t baseSeed = BaseSeed();
  const uint32_t rounds = Iterations();
  int failures = 0;
  auto wa = std::make_unique<ReferenceWorkArea>();
  std::vector<uint16_t> tableBefore(kWindowSize);
  for (const uint32_t dictionarySize : kDictionaries) {
    for (uint32_t round = 0; round < rounds && failures < 5; ++round) {
      Random rng({baseSeed, dictionarySize, round});
      WindowMaker maker(rng);
      const std::string shape = maker.Make(wa->window);
      const finder::SearchPlan plan = finder::MakeSearchPlan(rng, dictionarySize);
      wa->dictionarySize = dictionarySize;
      std::copy(wa->positionTable, wa->positionTable + kWindowSize, tableBefore.begin());

      BuildPairIndex(*wa, plan.start, plan.stop);
      const std::vector<uint32_t> keys = SortedKeys(wa->window, plan.start, plan.stop);
      ASSERT_TRUE(IndexMatches(*wa, keys, tableBefore));

      std::array<uint16_t, reference::kPairHashCount> buckets;
      std::copy(std::begin(wa->bucketStart), std::end(wa->bucketStart), buckets.begin());
      const uint32_t maxSkip = std::array<uint32_t, 4>{1, 4, 40, 400}[rng.Below(4)];
      // The last offset of the window, which agrees with nothing in two
      // bytes, is searched without touching its bucket.
      const uint32_t end = std::min(plan.stop, kWindowSize - 1);
      for (uint32_t p = plan.first; p < end;) {
        const uint32_t length = reference::FindLongestMatch(*wa, p);
        const uint32_t hash = ReferenceHash(wa->window, p);
        buckets[hash] = static_cast<uint16_t>(KeysBelow(keys, hash, p + 1 - dictionarySize));
        if (!std::equal(buckets.begin(), buckets.end(), wa->bucketStart)) {
          const auto h = static_cast<uint32_t>(
              std::mismatch(buckets.begin(), buckets.end(), wa->bucketStart).first -
              buckets.begin());
          ADD_FAILURE() << "seed " << baseSeed << ", dictionary " << dictionarySize << ", round "
                        << round << " (" << shape << ", " << plan.kind << "), position " << p
                        << ": bucketStart[" << h << "] is " << wa->bucketStart[h] << ", expected "
                        << buckets[h] << " (searched hash " << hash << ")";
          ++failures;
          break;
        }
        p = finder::NextPosition(rng, p, length, maxSkip);
      }
      ASSERT_TRUE(std::equal(keys.begin(), keys.end(), wa->positionTable,
                             [](uint32_t key, uint16_t entry) { return (key & 0xFFFF) == entry; }))
          << "round " << round << ": the searches changed positionTable";
    }
  }
}

}  // namespace
}  // namespace kx9
