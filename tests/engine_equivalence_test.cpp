// SPDX-License-Identifier: MIT
// The engine against the reference engine: for every input, dictionary and
// history, kx9::CompressStream must make exactly the stream that
// kx9::reference::CompressStream makes, hand it over in the same write sizes
// and ask for input in the same read sizes.
//
// The inputs: the generated corpus, and many generated ones of random kinds
// and lengths, with the lengths drawn mostly around chunk boundaries and
// around the held-back bytes, where the loop changes course. Each is run on
// fresh (zeroed) work areas, and in sequences on one pair of work areas, so
// that the searches at the end of a short input see what a longer one before
// it left in the window (and whatever the engine keeps in its own tables).
//
// Every random case comes from one seed, printed on failure.
// KX9_EQUIVALENCE_ITERATIONS sets how many random inputs (and a quarter as
// many sequences) run; KX9_EQUIVALENCE_SEED runs only the case of one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/reference/reference_engine.h"
#include "tests/support/corpus.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

constexpr uint32_t kDictionaries[] = {kDictionary1K, kDictionary2K, kDictionary4K};

template <typename WorkArea>
using CompressFn = uint32_t (*)(ReadBlockFn, WriteBlockFn, WorkArea&, void*, const uint32_t&);

// --- Running one engine --------------------------------------------------------

// What a run showed its callbacks.
struct Trace {
  uint32_t result = 0;
  Bytes stream;
  std::vector<uint32_t> writeSizes;
  std::vector<uint32_t> readRequests;  // the size asked for on entry to each read
};

// How the read callback meets a request: with all it can (maxPiece 0), or
// with a random count from 1 to maxPiece, drawn from pieceSeed. Both engines
// get the same pieces as long as they ask the same.
struct Delivery {
  uint32_t maxPiece = 0;
  uint32_t pieceSeed = 0;
};

std::string Describe(const Delivery& delivery) {
  return delivery.maxPiece == 0 ? std::string("whole reads")
                                : "read pieces of 1 to " + std::to_string(delivery.maxPiece) +
                                      " (piece seed " + std::to_string(delivery.pieceSeed) + ")";
}

struct Feeder {
  std::span<const uint8_t> input;
  size_t position = 0;
  uint32_t maxPiece = 0;
  Random rng;
  Trace* trace = nullptr;

  static uint32_t OnRead(uint8_t* buffer, uint32_t& size, void* param) {
    auto& self = *static_cast<Feeder*>(param);
    self.trace->readRequests.push_back(size);
    size_t count = std::min<size_t>(size, self.input.size() - self.position);
    if (self.maxPiece != 0 && count > 1) {
      count = 1 + self.rng() % std::min<size_t>(count, self.maxPiece);
    }
    if (count != 0) {
      std::memcpy(buffer, self.input.data() + self.position, count);
    }
    self.position += count;
    return static_cast<uint32_t>(count);
  }

  static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Feeder*>(param);
    self.trace->writeSizes.push_back(size);
    self.trace->stream.insert(self.trace->stream.end(), buffer, buffer + size);
  }
};

template <typename WorkArea>
Trace RunEngine(CompressFn<WorkArea> compress, WorkArea& workArea, std::span<const uint8_t> input,
                uint32_t dictionarySize, const Delivery& delivery) {
  Trace trace;
  Feeder feeder{input, 0, delivery.maxPiece, Random(delivery.pieceSeed), &trace};
  trace.result = compress(Feeder::OnRead, Feeder::OnWrite, workArea, &feeder, dictionarySize);
  return trace;
}

// --- Comparing the two ----------------------------------------------------------

std::string HexAround(const Bytes& bytes, size_t at) {
  const size_t from = at < 4 ? 0 : at - 4;
  const size_t to = std::min(bytes.size(), at + 5);
  std::string out;
  char text[8];
  for (size_t i = from; i < to; ++i) {
    std::snprintf(text, sizeof text, i == at ? " [%02X]" : " %02X", bytes[i]);
    out += text;
  }
  return out.empty() ? " (none)" : out;
}

// What the decoder makes of a stream, for the failure message.
std::string DecodeReport(const Bytes& stream, std::span<const uint8_t> input) {
  Bytes decoded;
  const expand::ExpandResult result = expand::ExpandBuffer(stream, decoded);
  std::ostringstream out;
  if (result.error != expand::ExpandError::kNone) {
    out << "does not decode: " << expand::ExpandErrorMessage(result.error) << " at stream byte "
        << result.streamBytes << " of " << stream.size() << ", after " << result.dataBytes
        << " data bytes";
  } else if (!std::equal(decoded.begin(), decoded.end(), input.begin(), input.end())) {
    const auto diff = std::mismatch(decoded.begin(), decoded.end(), input.begin(), input.end());
    out << "decodes (dictionary " << result.dictionarySize << ") to " << decoded.size()
        << " bytes that differ from the input at byte " << (diff.first - decoded.begin());
  } else {
    out << "decodes to the input (dictionary " << result.dictionarySize << ")";
  }
  return out.str();
}

template <typename T>
std::string FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const size_t at = static_cast<size_t>(diff.first - a.begin());
  std::ostringstream out;
  out << "first difference at call " << at << " of " << a.size() << " / " << b.size() << ": ";
  out << (at < a.size() ? std::to_string(a[at]) : std::string("none")) << " vs "
      << (at < b.size() ? std::to_string(b[at]) : std::string("none"));
  return out.str();
}

// Both runs alike in result, stream, write sizes and read requests; on a
// difference, everything needed to find it again, `context` first.
::testing::AssertionResult SameRuns(const std::string& context, std::span<const uint8_t> input,
                                    const Trace& engine, const Trace& reference) {
  const bool sameStream = engine.stream == reference.stream;
  if (engine.result == reference.result && sameStream &&
      engine.writeSizes == reference.writeSizes && engine.readRequests == reference.readRequests) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  failure << context << "\n";
  if (engine.result != reference.result) {
    failure << "  result: engine " << engine.result << ", reference " << reference.result << "\n";
  }
  if (!sameStream) {
    const auto diff = std::mismatch(engine.stream.begin(), engine.stream.end(),
                                    reference.stream.begin(), reference.stream.end());
    const size_t at = static_cast<size_t>(diff.first - engine.stream.begin());
    failure << "  streams differ from byte " << at << " (block " << at / kBlockSize
            << "); sizes: engine " << engine.stream.size() << ", reference "
            << reference.stream.size() << "\n"
            << "    engine   " << HexAround(engine.stream, at) << "\n"
            << "    reference" << HexAround(reference.stream, at) << "\n"
            << "  engine stream " << DecodeReport(engine.stream, input) << "\n"
            << "  reference stream " << DecodeReport(reference.stream, input) << "\n";
  }
  if (engine.writeSizes != reference.writeSizes) {
    failure << "  write sizes (engine vs reference): "
            << FirstDifference(engine.writeSizes, reference.writeSizes) << "\n";
  }
  if (engine.readRequests != reference.readRequests) {
    failure << "  read requests (engine vs reference): "
            << FirstDifference(engine.readRequests, reference.readRequests) << "\n";
  }
  return failure;
}

// A pair of work areas, one per engine, that live as long as the pair.
struct WorkAreaPair {
  std::unique_ptr<EngineWorkArea> engine = std::make_unique<EngineWorkArea>();
  std::unique_ptr<reference::ReferenceWorkArea> reference =
      std::make_unique<reference::ReferenceWorkArea>();
};

// Runs both engines on `input`, each on its work area of `pair`.
::testing::AssertionResult Compare(const std::string& context, WorkAreaPair& pair,
                                   std::span<const uint8_t> input, uint32_t dictionarySize,
                                   const Delivery& delivery = {}, Trace* referenceOut = nullptr) {
  const Trace engine = RunEngine(CompressStream, *pair.engine, input, dictionarySize, delivery);
  Trace reference =
      RunEngine(reference::CompressStream, *pair.reference, input, dictionarySize, delivery);
  ::testing::AssertionResult same = SameRuns(context, input, engine, reference);
  if (referenceOut != nullptr) {
    *referenceOut = std::move(reference);
  }
  return same;
}

// The same on fresh work areas.
::testing::AssertionResult CompareFresh(const std::string& context, std::span<const uint8_t> input,
                                        uint32_t dictionarySize, const Delivery& delivery = {}) {
  WorkAreaPair pair;
  return Compare(context, pair, input, dictionarySize, delivery);
}

// --- Settings from the environment -----------------------------------------------

std::optional<uint32_t> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0') {
    ADD_FAILURE() << name << "=" << text << " is not a number";
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Random inputs per run by default; the sequences number a quarter of them.
constexpr uint32_t kDefaultIterations = 240;

// The seeds a random test runs: `count` from `first` on, or only the one in
// KX9_EQUIVALENCE_SEED.
std::vector<uint32_t> Seeds(uint32_t first, uint32_t defaultCount, uint32_t divisor) {
  if (const std::optional<uint32_t> only = EnvNumber("KX9_EQUIVALENCE_SEED")) {
    return {*only};
  }
  const uint32_t count = EnvNumber("KX9_EQUIVALENCE_ITERATIONS").value_or(defaultCount) / divisor;
  std::vector<uint32_t> seeds;
  for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
    seeds.push_back(first + i);
  }
  return seeds;
}

std::string SeedNote(uint32_t seed) {
  return "seed " + std::to_string(seed) + " (KX9_EQUIVALENCE_SEED=" + std::to_string(seed) +
         " runs only this case)";
}

// Stops a random test after this many reported differences.
constexpr int kMaxReported = 3;

// --- Inputs ---------------------------------------------------------------------

enum class Kind {
  kUniform,
  kAlphabet2,
  kAlphabet3,
  kAlphabet4,
  kLongRuns,
  kShortRuns,
  kPeriodic,
  kText,
  kNearCopies,
  kZeroBlocks,
  kMix,
};
constexpr uint32_t kKindCount = static_cast<uint32_t>(Kind::kMix) + 1;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUniform:
      return "uniform bytes";
    case Kind::kAlphabet2:
      return "2 letters";
    case Kind::kAlphabet3:
      return "3 letters";
    case Kind::kAlphabet4:
      return "4 letters";
    case Kind::kLongRuns:
      return "long runs";
    case Kind::kShortRuns:
      return "short runs";
    case Kind::kPeriodic:
      return "short period with breaks";
    case Kind::kText:
      return "text";
    case Kind::kNearCopies:
      return "copies from boundary distances";
    case Kind::kZeroBlocks:
      return "zero blocks";
    case Kind::kMix:
      return "mix";
  }
  return "?";
}

// `letters` distinct byte values; often small ones, whose pair hashes
// 4 * b0 + 5 * b1 collide (5, 0 and 0, 4 share a bucket).
Bytes Letters(Random& rng, unsigned letters) {
  const unsigned range = rng.Below(3) == 0 ? 256 : 10;
  Bytes out;
  while (out.size() < letters) {
    const auto value = static_cast<uint8_t>(rng.Below(range));
    if (std::find(out.begin(), out.end(), value) == out.end()) {
      out.push_back(value);
    }
  }
  return out;
}

Bytes SmallAlphabet(Random& rng, size_t size, unsigned letters) {
  const Bytes alphabet = Letters(rng, letters);
  Bytes out(size);
  for (uint8_t& b : out) {
    b = alphabet[rng.Below(letters)];
  }
  return out;
}

Bytes RunsOfLetters(Random& rng, size_t size, uint32_t shortest, uint32_t longest) {
  const Bytes values = Letters(rng, 1 + rng.Below(4));
  Bytes out;
  while (out.size() < size) {
    const uint8_t value = rng.Below(8) == 0
                              ? static_cast<uint8_t>(rng())
                              : values[rng.Below(static_cast<uint32_t>(values.size()))];
    out.insert(out.end(), shortest + rng.Below(longest - shortest + 1), value);
  }
  out.resize(size);
  return out;
}

// A unit of 1 to 20 bytes repeated, now and then with a byte changed, one
// left out or one put in.
Bytes PeriodicWithBreaks(Random& rng, size_t size) {
  const Bytes unit = RandomBytes(rng, 1 + rng.Below(20), rng.Below(2) == 0 ? 256 : 4);
  const uint32_t breakEvery = 50 + rng.Below(3000);
  Bytes out;
  size_t phase = 0;
  while (out.size() < size) {
    if (rng.Below(breakEvery) == 0) {
      switch (rng.Below(3)) {
        case 0:
          out.push_back(static_cast<uint8_t>(rng()));
          ++phase;
          break;
        case 1:
          ++phase;
          break;
        default:
          out.push_back(static_cast<uint8_t>(rng()));
          break;
      }
      continue;
    }
    out.push_back(unit[phase++ % unit.size()]);
  }
  out.resize(size);
  return out;
}

// Distances at which the coding of offsets and the loop's choices change.
constexpr uint32_t kBoundaryDistances[] = {128,  129,  130,  255,  256,  257,  1023, 1024,
                                           1025, 2047, 2048, 2049, 4095, 4096, 4097};

// Random or text bytes, then copies of earlier bytes from boundary distances,
// each with a few bytes changed, separated by a few fresh bytes.
Bytes NearCopies(Random& rng, size_t size) {
  Bytes out = rng.Below(2) == 0 ? RandomBytes(rng, 300 + rng.Below(4500))
                                : TextLike(rng, 300 + rng.Below(4500));
  while (out.size() < size) {
    const uint32_t distance = kBoundaryDistances[rng.Below(std::size(kBoundaryDistances))];
    const uint32_t length = 2 + rng.Below(rng.Below(4) == 0 ? 700 : 40);
    const uint32_t changeEvery = 20 + rng.Below(400);
    for (uint32_t i = 0; i < length; ++i) {
      const bool change = out.size() < distance || rng.Below(changeEvery) == 0;
      out.push_back(change ? static_cast<uint8_t>(rng()) : out[out.size() - distance]);
    }
    for (uint32_t i = rng.Below(6); i > 0; --i) {
      out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

Bytes Make(Kind kind, Random& rng, size_t size);

// Zero blocks of 1 to 6000 bytes between pieces of other kinds.
Bytes ZeroBlocks(Random& rng, size_t size) {
  Bytes out;
  while (out.size() < size) {
    out.insert(out.end(), 1 + rng.Below(6000), 0);
    const Kind between = rng.Below(2) == 0 ? Kind::kUniform : Kind::kText;
    const Bytes part = Make(between, rng, 1 + rng.Below(3000));
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

// Pieces of 1 to 6000 bytes of the other kinds.
Bytes Mix(Random& rng, size_t size) {
  Bytes out;
  while (out.size() < size) {
    const auto kind = static_cast<Kind>(rng.Below(kKindCount - 1));
    const Bytes part = Make(kind, rng, 1 + rng.Below(6000));
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

Bytes Make(Kind kind, Random& rng, size_t size) {
  switch (kind) {
    case Kind::kUniform:
      return RandomBytes(rng, size);
    case Kind::kAlphabet2:
      return SmallAlphabet(rng, size, 2);
    case Kind::kAlphabet3:
      return SmallAlphabet(rng, size, 3);
    case Kind::kAlphabet4:
      return SmallAlphabet(rng, size, 4);
    case Kind::kLongRuns:
      return RunsOfLetters(rng, size, 300, 5000);
    case Kind::kShortRuns:
      return RunsOfLetters(rng, size, 1, 12);
    case Kind::kPeriodic:
      return PeriodicWithBreaks(rng, size);
    case Kind::kText:
      return TextLike(rng, size);
    case Kind::kNearCopies:
      return NearCopies(rng, size);
    case Kind::kZeroBlocks:
      return ZeroBlocks(rng, size);
    case Kind::kMix:
      return Mix(rng, size);
  }
  return {};
}

// A length from 0 to about 40 KB, mostly near a place where the loop changes
// course: a chunk boundary, a chunk boundary plus or minus the held-back
// bytes, a last chunk of 3582 to 4096 bytes (whose coding ends past the held
// back bytes' start), or a dictionary size. `maxChunks` bounds the whole
// chunks before the end.
size_t PickLength(Random& rng, uint32_t maxChunks = 9) {
  const size_t k = rng.Below(maxChunks + 1);
  const auto near = [&](size_t at, uint32_t spread) {
    const size_t d = rng.Below(2 * spread + 1);
    return at + d < spread ? 0 : at + d - spread;
  };
  switch (rng.Below(8)) {
    case 0:
      return rng.Below(static_cast<uint32_t>((maxChunks + 1) * kChunkSize) + 1);
    case 1:
      return rng.Below(1200);
    case 2:
    case 3:
      return near(k * kChunkSize, 1);
    case 4:
      return near(k * kChunkSize + (rng.Below(2) == 0 ? kHoldBack : kChunkSize - kHoldBack), 3);
    case 5:
    case 6:
      return k * kChunkSize + 3570 + rng.Below(kChunkSize - 3570 + 1);
    default:
      return near(k * kChunkSize + kDictionaries[rng.Below(3)], 1);
  }
}

// --- The generated corpus ------------------------------------------------------------

constexpr size_t kCorpusFileSize = 256 * 1024;

const std::vector<corpus::CorpusFile>& Corpus() {
  static const std::vector<corpus::CorpusFile> files = corpus::BuildCorpus(kCorpusFileSize);
  return files;
}

TEST(EngineEquivalence, CorpusOnFreshWorkAreas) {
  ASSERT_EQ(Corpus().size(), 9u);
  for (const corpus::CorpusFile& file : Corpus()) {
    for (const uint32_t dictionarySize : kDictionaries) {
      const std::string context = "corpus file " + file.name + " (" +
                                  std::to_string(file.data.size()) + " bytes), dictionary " +
                                  std::to_string(dictionarySize);
      EXPECT_TRUE(CompareFresh(context + ", whole reads", file.data, dictionarySize));
    }
    // Short deliveries move nothing in the stream but the engine's reads.
    const Delivery pieces{700, static_cast<uint32_t>(file.data.size())};
    EXPECT_TRUE(CompareFresh("corpus file " + file.name + ", dictionary 4096, " + Describe(pieces),
                             file.data, kDictionary4K, pieces));
  }
}

// The corpus files one after another on one pair of work areas, each
// followed by prefixes of itself whose ends fall around chunk boundaries.
TEST(EngineEquivalence, CorpusOnReusedWorkAreas) {
  constexpr size_t kPrefixes[] = {1, 2, 515, 516, 517, 3580, 3582, 4000, 4095, 4096, 4097, 8191};
  WorkAreaPair pair;
  std::string history = "fresh work areas";
  size_t step = 0;
  for (const corpus::CorpusFile& file : Corpus()) {
    for (const uint32_t dictionarySize : kDictionaries) {
      std::vector<std::pair<std::string, std::span<const uint8_t>>> inputs = {{"whole", file.data}};
      for (const size_t prefix : kPrefixes) {
        inputs.push_back({"first " + std::to_string(prefix) + " bytes",
                          std::span(file.data).first(std::min(prefix, file.data.size()))});
      }
      for (const auto& [what, input] : inputs) {
        const std::string name = "corpus file " + file.name + ", " + what + ", dictionary " +
                                 std::to_string(dictionarySize);
        ASSERT_TRUE(Compare("step " + std::to_string(step) + ": " + name +
                                " on work areas used before (last: " + history + ")",
                            pair, input, dictionarySize));
        history = name;
        ++step;
      }
    }
  }
}

// --- Random inputs on fresh work areas -------------------------------------------

TEST(EngineEquivalence, RandomInputsOnFreshWorkAreas) {
  int reported = 0;
  for (const uint32_t seed : Seeds(1, kDefaultIterations, 1)) {
    Random rng(seed);
    const auto kind = static_cast<Kind>(rng.Below(kKindCount));
    const size_t length = PickLength(rng);
    const Bytes input = Make(kind, rng, length);
    constexpr uint32_t kMaxPieces[] = {1, 16, 700};
    Delivery delivery;
    if (rng.Below(4) == 0) {
      delivery = {kMaxPieces[rng.Below(3)], static_cast<uint32_t>(rng())};
    }
    for (const uint32_t dictionarySize : kDictionaries) {
      const std::string context = SeedNote(seed) + ": " + KindName(kind) + ", " +
                                  std::to_string(length) + " bytes, dictionary " +
                                  std::to_string(dictionarySize) + ", " + Describe(delivery) +
                                  ", fresh work areas";
      const ::testing::AssertionResult same =
          CompareFresh(context, input, dictionarySize, delivery);
      EXPECT_TRUE(same);
      if (!same && ++reported == kMaxReported) {
        return;
      }
    }
  }
}

// --- Sequences on reused work areas ------------------------------------------------

// The next input of a sequence, made from the one before.
enum class FollowUp {
  kNew,           // a new input of any kind and length
  kPrefix,        // the start of the previous input, shorter
  kChangedTail,   // the previous input, its last bytes changed
  kSameAgain,     // the previous input once more
  kShortSameKind  // a new, short input of the previous kind
};

struct Step {
  std::string description;
  Bytes input;
  Kind kind;
};

Step NextStep(Random& rng, const Step* previous) {
  FollowUp followUp = FollowUp::kNew;
  if (previous != nullptr) {
    // After a long input, mostly a short one.
    const uint32_t pick = rng.Below(previous->input.size() > 2 * kChunkSize ? 8 : 12);
    followUp = pick < 2   ? FollowUp::kPrefix
               : pick < 4 ? FollowUp::kShortSameKind
               : pick < 5 ? FollowUp::kChangedTail
               : pick < 6 ? FollowUp::kSameAgain
                          : FollowUp::kNew;
  }
  Step step;
  switch (followUp) {
    case FollowUp::kNew: {
      step.kind = static_cast<Kind>(rng.Below(kKindCount));
      const size_t length = PickLength(rng);
      step.input = Make(step.kind, rng, length);
      step.description =
          std::string(KindName(step.kind)) + ", " + std::to_string(length) + " bytes";
      break;
    }
    case FollowUp::kPrefix: {
      step.kind = previous->kind;
      const size_t length = std::min(previous->input.size(), PickLength(rng, 1));
      step.input.assign(previous->input.begin(),
                        previous->input.begin() + static_cast<std::ptrdiff_t>(length));
      step.description = "the first " + std::to_string(length) + " bytes of the previous input";
      break;
    }
    case FollowUp::kChangedTail: {
      step.kind = previous->kind;
      step.input = previous->input;
      const size_t changed = std::min<size_t>(step.input.size(), 1 + rng.Below(600));
      for (size_t i = step.input.size() - changed; i < step.input.size(); ++i) {
        if (rng.Below(4) == 0) {
          step.input[i] = static_cast<uint8_t>(rng());
        }
      }
      step.description = "the previous input (" + std::to_string(step.input.size()) +
                         " bytes) with bytes changed in its last " + std::to_string(changed);
      break;
    }
    case FollowUp::kSameAgain:
      step.kind = previous->kind;
      step.input = previous->input;
      step.description =
          "the previous input (" + std::to_string(step.input.size()) + " bytes) again";
      break;
    case FollowUp::kShortSameKind: {
      step.kind = previous->kind;
      const size_t length = PickLength(rng, 1);
      step.input = Make(step.kind, rng, length);
      step.description =
          std::string(KindName(step.kind)) + ", " + std::to_string(length) + " bytes";
      break;
    }
  }
  return step;
}

TEST(EngineEquivalence, RandomSequencesOnReusedWorkAreas) {
  int reported = 0;
  for (const uint32_t seed : Seeds(1000001, kDefaultIterations, 4)) {
    Random rng(seed);
    const bool oneDictionary = rng.Below(2) == 0;
    uint32_t dictionarySize = kDictionaries[rng.Below(3)];
    const uint32_t stepCount = 2 + rng.Below(7);
    WorkAreaPair pair;
    std::vector<Step> steps;
    std::string history;
    for (uint32_t i = 0; i < stepCount; ++i) {
      steps.push_back(NextStep(rng, steps.empty() ? nullptr : &steps.back()));
      if (!oneDictionary) {
        dictionarySize = kDictionaries[rng.Below(3)];
      }
      Delivery delivery;
      if (rng.Below(6) == 0) {
        delivery = {1 + rng.Below(1000), static_cast<uint32_t>(rng())};
      }
      const std::string now = steps.back().description + ", dictionary " +
                              std::to_string(dictionarySize) + ", " + Describe(delivery);
      const std::string context = SeedNote(seed) + ", step " + std::to_string(i) + " of " +
                                  std::to_string(stepCount) + ": " + now +
                                  "\n  after: " + (history.empty() ? "nothing" : history);
      const ::testing::AssertionResult same =
          Compare(context, pair, steps.back().input, dictionarySize, delivery);
      EXPECT_TRUE(same);
      if (!same) {
        if (++reported == kMaxReported) {
          return;
        }
        break;  // the work areas may differ from here on
      }
      history += (history.empty() ? "" : "; ") + now;
    }
  }
}

// --- Leftovers in the window, case by case ---------------------------------------

// A long input, then a short one on the same work areas: the searches at the
// end of the short input run into the long one's bytes. Each pair is
// compared, and the short input's reused stream is checked against its
// stream on fresh work areas to see that leftovers take part at all.
TEST(EngineEquivalence, ShortInputAfterALongOne) {
  Random rng(4242);
  struct Long {
    const char* name;
    Bytes data;
  };
  const Long longs[] = {
      {"run of 'a', 12000", Bytes(12000, 'a')},
      {"zeros, 9000", Bytes(9000, 0)},
      {"short period with breaks, 8000", Make(Kind::kPeriodic, rng, 8000)},
      {"text, 20000", Make(Kind::kText, rng, 20000)},
      {"2 letters, 8700", Make(Kind::kAlphabet2, rng, 8700)},
      {"copies from boundary distances, 13000", Make(Kind::kNearCopies, rng, 13000)},
      {"short runs, 16384", Make(Kind::kShortRuns, rng, 16384)},
      {"mix, 40000", Make(Kind::kMix, rng, 40000)},
  };
  constexpr size_t kShortLengths[] = {1,    2,    5,    100,  515,  516,  517,  1023,
                                      1025, 3580, 3582, 3583, 4000, 4095, 4096, 4097,
                                      4612, 4613, 7678, 8191, 8192, 8193};
  size_t differFromFresh = 0;
  for (const Long& before : longs) {
    for (const uint32_t dictionarySize : kDictionaries) {
      // The work areas as the long input leaves them, copied for each short one.
      WorkAreaPair afterLong;
      ASSERT_TRUE(Compare(std::string(before.name) + ", dictionary " +
                              std::to_string(dictionarySize) + ", fresh work areas",
                          afterLong, before.data, dictionarySize));
      for (const size_t length : kShortLengths) {
        if (length >= before.data.size()) {
          continue;
        }
        // The long input's own start, and a changed copy of it.
        const Bytes start(before.data.begin(),
                          before.data.begin() + static_cast<std::ptrdiff_t>(length));
        Bytes changed = start;
        changed[changed.size() / 2] ^= 0x5A;
        const std::pair<const char*, const Bytes&> shorts[] = {
            {"its first bytes", start},
            {"its first bytes, one changed", changed},
        };
        for (const auto& [what, input] : shorts) {
          const std::string context = std::string(before.name) + ", then " + what + " (" +
                                      std::to_string(length) + "), dictionary " +
                                      std::to_string(dictionarySize);
          WorkAreaPair pair;
          *pair.engine = *afterLong.engine;
          *pair.reference = *afterLong.reference;
          Trace reused;
          EXPECT_TRUE(Compare(context + ", on the work areas the long input used", pair, input,
                              dictionarySize, {}, &reused));
          WorkAreaPair freshPair;
          Trace fresh;
          EXPECT_TRUE(Compare(context + ", on fresh work areas", freshPair, input, dictionarySize,
                              {}, &fresh));
          differFromFresh += reused.stream != fresh.stream;
        }
      }
    }
  }
  EXPECT_GT(differFromFresh, 0u) << "no short input's stream depended on the leftovers";
}

// --- Refused dictionaries --------------------------------------------------------

TEST(EngineEquivalence, UnknownDictionarySizesAreRefusedAlike) {
  const Bytes input = RandomBytes(100, 3);
  for (const uint32_t dictionarySize : {0u, 1u, 512u, 1023u, 1025u, 3072u, 4097u, 8192u}) {
    const std::string context = "dictionary " + std::to_string(dictionarySize);
    EXPECT_TRUE(CompareFresh(context, input, dictionarySize));
    WorkAreaPair pair;
    const Trace engine = RunEngine(CompressStream, *pair.engine, input, dictionarySize, {});
    EXPECT_EQ(engine.result, kCompressBadDictionary) << context;
    EXPECT_TRUE(engine.readRequests.empty() && engine.writeSizes.empty()) << context;
  }
}

}  // namespace
}  // namespace kx9
