// SPDX-License-Identifier: MIT
// Round trips: QAV_Compress, then the strict test decoder, on data of many
// kinds and on every length up to a few chunks, with one work area shared by
// all calls as in the shipped library, so that the bytes an earlier call left
// in the window take part in every later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

uint32_t DictionaryOf(int32_t type) {
  return type == KX9_TYPE_DICT_1024 ? 1024 : 4096;
}

// Compresses with room to spare, on the work area as it stands.
Bytes Compress(int32_t type, const Bytes& input, Bytes& scratch) {
  const size_t capacity = input.size() + input.size() / 4 + 64;
  if (scratch.size() < capacity) {
    scratch.resize(capacity);
  }
  const int32_t size = QAV_Compress(type, input.data(), static_cast<uint32_t>(input.size()),
                                    scratch.data(), static_cast<uint32_t>(capacity));
  EXPECT_GE(size, 4);
  return Bytes(scratch.begin(), scratch.begin() + std::max(size, 0));
}

// One round trip; returns the stream. Stops at the first fault (the caller's
// SCOPED_TRACE names the input).
::testing::AssertionResult RoundTrip(int32_t type, const Bytes& input, Bytes& scratch,
                                     Bytes* streamOut = nullptr) {
  const Bytes stream = Compress(type, input, scratch);
  if (streamOut != nullptr) {
    *streamOut = stream;
  }
  if (stream.size() < 4 || stream[0] != 0x00 || stream[1] != (type == 1 ? 0x04 : 0x06)) {
    return ::testing::AssertionFailure() << "bad header";
  }
  Bytes decoded;
  const expand::ExpandResult result = expand::ExpandBuffer(stream, decoded);
  if (result.error != expand::ExpandError::kNone) {
    return ::testing::AssertionFailure()
           << "decoder: " << expand::ExpandErrorMessage(result.error) << " at stream byte "
           << result.streamBytes << " of " << stream.size();
  }
  if (result.dictionarySize != DictionaryOf(type)) {
    return ::testing::AssertionFailure() << "dictionary " << result.dictionarySize;
  }
  if (result.streamBytes != stream.size() || result.dataBytes != input.size()) {
    return ::testing::AssertionFailure()
           << "sizes " << result.streamBytes << ", " << result.dataBytes;
  }
  if (decoded != input) {
    const auto diff = std::mismatch(decoded.begin(), decoded.end(), input.begin());
    return ::testing::AssertionFailure()
           << "data differs at byte " << (diff.first - decoded.begin()) << " of " << input.size();
  }
  return ::testing::AssertionSuccess();
}

// --- Data -------------------------------------------------------------------------

// Sentences from a vocabulary with a skewed choice of words.
Bytes Text(std::mt19937& rng, size_t size) {
  static constexpr std::string_view kWords[] = {
      "the",     "of",       "and",    "a",        "to",     "in",     "is",     "window",
      "chunk",   "literal",  "match",  "offset",   "length", "stream", "block",  "dictionary",
      "history", "position", "bytes",  "table",    "code",   "prefix", "search", "candidate",
      "pair",    "hash",     "border", "clip",     "end",    "symbol", "bits",   "output",
      "input",   "read",     "write",  "callback", "record", "host",   "module", "verbatim"};
  std::geometric_distribution<int> pick(0.12);
  Bytes out;
  int wordsInSentence = 0;
  while (out.size() < size) {
    const std::string_view word = kWords[static_cast<size_t>(pick(rng)) % std::size(kWords)];
    if (wordsInSentence == 0 && !word.empty()) {
      out.push_back(static_cast<uint8_t>(word[0] & ~0x20));
      out.insert(out.end(), word.begin() + 1, word.end());
    } else {
      out.insert(out.end(), word.begin(), word.end());
    }
    if (++wordsInSentence > 4 + static_cast<int>(rng() % 12)) {
      out.push_back('.');
      out.push_back(rng() % 5 == 0 ? '\n' : ' ');
      wordsInSentence = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

Bytes Periodic(std::mt19937& rng, size_t period, size_t size) {
  const Bytes unit = RandomBytes(rng, period);
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = unit[i % period];
  }
  return out;
}

Bytes Runs(std::mt19937& rng, size_t size, size_t longest) {
  Bytes out;
  while (out.size() < size) {
    out.insert(out.end(), 1 + rng() % longest, static_cast<uint8_t>(rng()));
  }
  out.resize(size);
  return out;
}

// Bytes drawn with a geometric distribution: a few values dominate.
Bytes LowEntropy(std::mt19937& rng, size_t size, double p) {
  std::geometric_distribution<int> draw(p);
  Bytes out(size);
  for (uint8_t& b : out) {
    b = static_cast<uint8_t>(std::min(draw(rng), 255));
  }
  return out;
}

// Little-endian counters, a sampled sine and a table of structs: the kind of
// binary data with strides and small differences.
Bytes BinaryPatterns(size_t size) {
  Bytes out;
  for (uint32_t i = 0; out.size() < size; ++i) {
    const uint32_t counter = i * 3;
    const auto sample = static_cast<int16_t>(20000 * std::sin(i / 40.0));
    const uint8_t record[] = {
        static_cast<uint8_t>(counter),       static_cast<uint8_t>(counter >> 8),
        static_cast<uint8_t>(counter >> 16), static_cast<uint8_t>(counter >> 24),
        static_cast<uint8_t>(sample),        static_cast<uint8_t>(sample >> 8),
        static_cast<uint8_t>(i % 7),         0x00};
    out.insert(out.end(), std::begin(record), std::end(record));
  }
  out.resize(size);
  return out;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The repository's own sources, read at test time.
std::vector<std::filesystem::path> SourceFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = KX9_SOURCE_DIR;
  for (const char* dir : {"engine", "front", "include", "expand", "cli", "tests"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root / dir, ec)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".txt")) {
        files.push_back(entry.path());
      }
    }
  }
  files.push_back(root / "CMakeLists.txt");
  std::sort(files.begin(), files.end());
  return files;
}

// --- Every length ------------------------------------------------------------------

// A base of mixed content; the input of length n is a slice of it whose start
// moves with n, so that consecutive calls differ and the window bytes past
// each input are leftovers of other data.
Bytes SweepBase() {
  std::mt19937 rng(4242);
  Bytes base;
  for (int round = 0; round < 3; ++round) {
    for (const Bytes& part :
         {Text(rng, 3000), RandomBytes(rng, 700), Runs(rng, 1500, 600), Periodic(rng, 517, 2500),
          LowEntropy(rng, 1800, 0.3), BinaryPatterns(1200)}) {
      base.insert(base.end(), part.begin(), part.end());
    }
  }
  return base;
}

constexpr size_t kSweepLongest = 3 * kChunkSize + 600;

void SweepEveryLength(int32_t type, size_t first, size_t last) {
  const Bytes base = SweepBase();
  ASSERT_GE(base.size(), 2 * kSweepLongest);
  Bytes scratch;
  ZeroSharedWorkArea();
  size_t failures = 0;
  for (size_t length = first; length <= last && failures < 10; ++length) {
    const size_t start = (length * 7919) % (base.size() - length);
    const Bytes input(base.begin() + static_cast<ptrdiff_t>(start),
                      base.begin() + static_cast<ptrdiff_t>(start + length));
    const ::testing::AssertionResult ok = RoundTrip(type, input, scratch);
    if (!ok) {
      ADD_FAILURE() << "length " << length << " (slice at " << start << "): " << ok.message();
      ++failures;
    }
  }
}

TEST(RoundTrip, EveryLengthDictionary1024) {
  SweepEveryLength(KX9_TYPE_DICT_1024, 0, kSweepLongest);
}
TEST(RoundTrip, EveryLengthDictionary4096) {
  SweepEveryLength(KX9_TYPE_DICT_4096, 0, kSweepLongest);
}

// Around every chunk boundary again, with one input kind at a time: each kind
// puts different tokens across the 516 held-back bytes and the slide.
TEST(RoundTrip, LengthsAroundChunkBoundariesForEachKind) {
  std::mt19937 rng(99);
  const size_t longest = 4 * kChunkSize + 1200;
  const std::pair<const char*, Bytes> kinds[] = {
      {"zeros", Bytes(longest, 0)},
      {"text", Text(rng, longest)},
      {"random", RandomBytes(rng, longest)},
      {"alphabet 2", RandomBytes(rng, longest, 2)},
      {"period 516", Periodic(rng, 516, longest)},
      {"period 4096", Periodic(rng, 4096, longest)},
      {"long runs", Runs(rng, longest, 2000)},
  };
  Bytes scratch;
  for (const int32_t type : {KX9_TYPE_DICT_1024, KX9_TYPE_DICT_4096}) {
    for (const auto& [name, data] : kinds) {
      for (size_t chunk = 1; chunk <= 4; ++chunk) {
        const size_t boundary = chunk * kChunkSize;
        for (const size_t center : {boundary, boundary - kHoldBack, boundary + kHoldBack}) {
          for (size_t length = center - 3; length <= center + 3; ++length) {
            SCOPED_TRACE(std::string(name) + ", type " + std::to_string(type) + ", length " +
                         std::to_string(length));
            const Bytes input(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
            EXPECT_TRUE(RoundTrip(type, input, scratch));
          }
        }
      }
    }
  }
}

// --- Data of many kinds -----------------------------------------------------------

struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> Samples() {
  std::mt19937 rng(20261231);
  std::vector<Sample> samples;
  samples.push_back({"text 1 MB", Text(rng, 1 << 20)});
  samples.push_back({"random 1 MB", RandomBytes(rng, 1 << 20)});
  samples.push_back({"zeros 1 MB", Bytes(1 << 20, 0)});
  samples.push_back({"0xFF 100 KB", Bytes(100000, 0xFF)});
  samples.push_back({"binary patterns 600 KB", BinaryPatterns(600000)});
  samples.push_back({"short runs", Runs(rng, 300000, 8)});
  samples.push_back({"long runs", Runs(rng, 300000, 3000)});
  samples.push_back({"alphabet 2", RandomBytes(rng, 200000, 2)});
  samples.push_back({"alphabet 4", RandomBytes(rng, 200000, 4)});
  samples.push_back({"alphabet 17", RandomBytes(rng, 200000, 17)});
  samples.push_back({"low entropy p 0.5", LowEntropy(rng, 250000, 0.5)});
  samples.push_back({"low entropy p 0.05", LowEntropy(rng, 250000, 0.05)});
  for (size_t period : {1u,    2u,    3u,    7u,    64u,   257u,  514u,  515u,  516u,  517u,
                        518u,  1021u, 1022u, 1023u, 1024u, 1025u, 1026u, 2047u, 2048u, 3580u,
                        4094u, 4095u, 4096u, 4097u, 4098u, 4612u, 5000u, 8192u}) {
    samples.push_back({"period " + std::to_string(period), Periodic(rng, period, 100000)});
  }
  // A period with a changed byte now and then: the longest match keeps moving
  // between near and far candidates.
  Bytes edited = Periodic(rng, 1000, 200000);
  for (size_t i = 0; i < edited.size(); i += 997) {
    edited[i] ^= 0x80;
  }
  samples.push_back({"period 1000 with edits", edited});
  // Text with random bytes sprinkled in.
  Bytes noisy = Text(rng, 200000);
  for (size_t i = 0; i < noisy.size(); i += 1 + rng() % 40) {
    noisy[i] = static_cast<uint8_t>(rng());
  }
  samples.push_back({"noisy text", noisy});
  // Blocks of different kinds one after another, not aligned to chunks.
  Bytes mixed;
  for (int i = 0; i < 40; ++i) {
    const size_t size = 500 + rng() % 9000;
    const Bytes part = i % 4 == 0   ? Text(rng, size)
                       : i % 4 == 1 ? RandomBytes(rng, size)
                       : i % 4 == 2 ? Runs(rng, size, 700)
                                    : Periodic(rng, 100 + rng() % 5000, size);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  samples.push_back({"mixed", mixed});

  Bytes allSources;
  for (const std::filesystem::path& path : SourceFiles()) {
    Bytes file = ReadFile(path);
    allSources.insert(allSources.end(), file.begin(), file.end());
    samples.push_back({path.filename().string(), std::move(file)});
  }
  samples.push_back({"all sources", allSources});
  Bytes repeated;
  while (!allSources.empty() && repeated.size() < (1u << 20)) {
    repeated.insert(repeated.end(), allSources.begin(), allSources.end());
  }
  repeated.resize(std::min<size_t>(repeated.size(), 1u << 20));
  samples.push_back({"sources repeated to 1 MB", repeated});
  // This test program itself: real machine code and tables.
  Bytes self = ReadFile("/proc/self/exe");
  self.resize(std::min<size_t>(self.size(), 1u << 20));
  samples.push_back({"test executable", self});
  return samples;
}

TEST(RoundTrip, DataOfManyKinds) {
  const std::vector<Sample> samples = Samples();
  ASSERT_GT(SourceFiles().size(), 10u) << "no sources found under " << KX9_SOURCE_DIR;
  Bytes scratch;
  for (const int32_t type : {KX9_TYPE_DICT_1024, KX9_TYPE_DICT_4096}) {
    for (const Sample& sample : samples) {
      SCOPED_TRACE(sample.name + ", type " + std::to_string(type));
      EXPECT_TRUE(RoundTrip(type, sample.data, scratch));
    }
  }
}

// Compressible data must shrink; a sanity check that the library compresses
// at all rather than merely producing decodable output.
TEST(RoundTrip, RedundantDataShrinks) {
  std::mt19937 rng(5);
  Bytes scratch;
  ZeroSharedWorkArea();
  const Bytes zeros(1 << 20, 0);
  // At most 8 matches of 516 bytes per chunk, 22 bits each, and a few
  // shorter ones where a chunk's coding stops.
  EXPECT_LT(Compress(1, zeros, scratch).size(), zeros.size() / 100);
  const Bytes text = Text(rng, 200000);
  EXPECT_LT(Compress(2, text, scratch).size(), text.size() / 2);
  const Bytes period = Periodic(rng, 4000, 200000);
  // One period in literals, then 516-byte matches from 3999 bytes back.
  EXPECT_LT(Compress(2, period, scratch).size(), period.size() / 25);
}

// --- Determinism and history -------------------------------------------------------

TEST(RoundTrip, AZeroedWorkAreaGivesTheSameStreamEveryTime) {
  std::mt19937 rng(31);
  const std::vector<Bytes> inputs = {Text(rng, 20000), RandomBytes(rng, 9000, 3),
                                     Periodic(rng, 516, 13000), Bytes(4097, 0x61)};
  Bytes scratch;
  for (const int32_t type : {KX9_TYPE_DICT_1024, KX9_TYPE_DICT_4096}) {
    for (const Bytes& input : inputs) {
      ZeroSharedWorkArea();
      const Bytes first = Compress(type, input, scratch);
      // Something else in between, then the same input on a zeroed area.
      Compress(type, RandomBytes(rng, 5000), scratch);
      ZeroSharedWorkArea();
      const Bytes second = Compress(type, input, scratch);
      EXPECT_TRUE(first == second) << "type " << type << ", size " << input.size();
    }
  }
}

// What earlier calls left in the window may change the stream of an input,
// never what it decodes to. Each input is compressed after several different
// predecessors; all the streams must decode to it.
TEST(RoundTrip, AnyHistoryGivesAValidStream) {
  std::mt19937 rng(77);
  const std::vector<Bytes> predecessors = {Bytes(9000, 0x61),         Bytes(12000, 0x00),
                                           Periodic(rng, 3, 8000),    Text(rng, 8000),
                                           RandomBytes(rng, 8700, 2), Periodic(rng, 4096, 13000)};
  const std::vector<Bytes> inputs = {
      Bytes(5, 0x61),  Bytes(600, 0x61),  Periodic(rng, 3, 700),         RandomBytes(rng, 60, 2),
      Text(rng, 4100), Bytes(8191, 0x00), Periodic(rng, 3, 4096 + 3582), Bytes(4095, 0x61)};
  Bytes scratch;
  size_t differentStreams = 0;
  for (const int32_t type : {KX9_TYPE_DICT_1024, KX9_TYPE_DICT_4096}) {
    for (const Bytes& input : inputs) {
      ZeroSharedWorkArea();
      Bytes fresh;
      ASSERT_TRUE(RoundTrip(type, input, scratch, &fresh));
      for (const Bytes& before : predecessors) {
        SCOPED_TRACE("type " + std::to_string(type) + ", input of " + std::to_string(input.size()) +
                     " after " + std::to_string(before.size()));
        ZeroSharedWorkArea();
        Compress(type, before, scratch);
        Bytes stream;
        EXPECT_TRUE(RoundTrip(type, input, scratch, &stream));
        differentStreams += stream != fresh;
        // Compressed twice in a row, the second call sees its own leftovers.
        EXPECT_TRUE(RoundTrip(type, input, scratch));
      }
    }
  }
  // The leftovers do reach the stream for some of these inputs.
  EXPECT_GT(differentStreams, 0u);
}

}  // namespace
}  // namespace kx9
