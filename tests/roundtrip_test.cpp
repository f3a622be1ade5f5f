// SPDX-License-Identifier: MIT
// Round trips: QAV_Compress, then the decoder, on data of many kinds (the
// generated corpus among them) and on every length up to a few chunks, with
// one work area shared by all calls as in the shipped library, so that the
// bytes an earlier call left in the window take part in every later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/corpus.h"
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

// Bytes of which a few values dominate: each is the number of failed draws
// before one that succeeds with probability percent / 100 (at most 255).
Bytes Skewed(Random& rng, size_t size, uint32_t percent) {
  Bytes out(size);
  for (uint8_t& b : out) {
    uint32_t value = 0;
    while (value < 255 && !rng.Percent(percent)) {
      ++value;
    }
    b = static_cast<uint8_t>(value);
  }
  return out;
}

// --- Every length ------------------------------------------------------------------

// A base of mixed content; the input of length n is a slice of it whose start
// moves with n, so that consecutive calls differ and the window bytes past
// each input are leftovers of other data.
Bytes SweepBase() {
  Random rng(4242);
  const Bytes records = corpus::MakeRecords(3 * 1200);
  Bytes base;
  for (int round = 0; round < 3; ++round) {
    const Bytes recordPart(records.begin() + round * 1200, records.begin() + (round + 1) * 1200);
    for (const Bytes& part : {Prose(rng, 3000), RandomBytes(rng, 700), Runs(rng, 1500, 1, 600),
                              Periodic(rng, 2500, 517), Skewed(rng, 1800, 30), recordPart}) {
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
  Random rng(99);
  const size_t longest = 4 * kChunkSize + 1200;
  const std::pair<const char*, Bytes> kinds[] = {
      {"zeros", Bytes(longest, 0)},
      {"text", Prose(rng, longest)},
      {"random", RandomBytes(rng, longest)},
      {"alphabet 2", RandomBytes(rng, longest, 2)},
      {"period 516", Periodic(rng, longest, 516)},
      {"period 4096", Periodic(rng, longest, 4096)},
      {"long runs", Runs(rng, longest, 1, 2000)},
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
  Random rng(20261231);
  std::vector<Sample> samples;
  samples.push_back({"text 1 MB", Prose(rng, 1 << 20)});
  samples.push_back({"random 1 MB", RandomBytes(rng, 1 << 20)});
  samples.push_back({"zeros 1 MB", Bytes(1 << 20, 0)});
  samples.push_back({"0xFF 100 KB", Bytes(100000, 0xFF)});
  samples.push_back({"short runs", Runs(rng, 300000, 1, 8)});
  samples.push_back({"long runs", Runs(rng, 300000, 1, 3000)});
  samples.push_back({"alphabet 2", RandomBytes(rng, 200000, 2)});
  samples.push_back({"alphabet 4", RandomBytes(rng, 200000, 4)});
  samples.push_back({"alphabet 17", RandomBytes(rng, 200000, 17)});
  samples.push_back({"skewed 50%", Skewed(rng, 250000, 50)});
  samples.push_back({"skewed 5%", Skewed(rng, 250000, 5)});
  for (size_t period : {1u,    2u,    3u,    7u,    64u,   257u,  514u,  515u,  516u,  517u,
                        518u,  1021u, 1022u, 1023u, 1024u, 1025u, 1026u, 2047u, 2048u, 3580u,
                        4094u, 4095u, 4096u, 4097u, 4098u, 4612u, 5000u, 8192u}) {
    samples.push_back({"period " + std::to_string(period), Periodic(rng, 100000, period)});
  }
  // A period with a changed byte now and then: the longest match keeps moving
  // between near and far candidates.
  Bytes edited = Periodic(rng, 200000, 1000);
  for (size_t i = 0; i < edited.size(); i += 997) {
    edited[i] ^= 0x80;
  }
  samples.push_back({"period 1000 with edits", edited});
  // Text with random bytes sprinkled in.
  Bytes noisy = Prose(rng, 200000);
  for (size_t i = 0; i < noisy.size(); i += rng.Between(1, 40)) {
    noisy[i] = rng.Byte();
  }
  samples.push_back({"noisy text", noisy});
  // Blocks of different kinds one after another, not aligned to chunks.
  Bytes mixed;
  for (int i = 0; i < 40; ++i) {
    const size_t size = rng.Between(500, 9499);
    const Bytes part = i % 4 == 0   ? Prose(rng, size)
                       : i % 4 == 1 ? RandomBytes(rng, size)
                       : i % 4 == 2 ? Runs(rng, size, 1, 700)
                                    : Periodic(rng, size, rng.Between(100, 5099));
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  samples.push_back({"mixed", mixed});

  // The generated corpus and its hard cases: source code, logs, records,
  // machine code and the rest.
  for (corpus::CorpusFile& file : corpus::BuildCorpus(256 * 1024)) {
    samples.push_back({"corpus " + file.name, std::move(file.data)});
  }
  for (corpus::CorpusFile& file : corpus::BuildHardCases(128 * 1024)) {
    samples.push_back({"hard case " + file.name, std::move(file.data)});
  }
  // Source files of many sizes, and one repeated far beyond the dictionary.
  const Bytes source = corpus::MakeCxxSource(200000);
  for (size_t size = 100; size < source.size(); size = size * 3 + 7) {
    samples.push_back({"source " + std::to_string(size),
                       Bytes(source.begin(), source.begin() + static_cast<ptrdiff_t>(size))});
  }
  Bytes repeated;
  while (repeated.size() < (1u << 20)) {
    repeated.insert(repeated.end(), source.begin(), source.end());
  }
  repeated.resize(1u << 20);
  samples.push_back({"source repeated to 1 MB", repeated});
  return samples;
}

TEST(RoundTrip, DataOfManyKinds) {
  const std::vector<Sample> samples = Samples();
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
  Random rng(5);
  Bytes scratch;
  ZeroSharedWorkArea();
  const Bytes zeros(1 << 20, 0);
  // At most 8 matches of 516 bytes per chunk, 22 bits each, and a few
  // shorter ones where a chunk's coding stops.
  EXPECT_LT(Compress(1, zeros, scratch).size(), zeros.size() / 100);
  const Bytes text = Prose(rng, 200000);
  EXPECT_LT(Compress(2, text, scratch).size(), text.size() / 2);
  const Bytes period = Periodic(rng, 200000, 4000);
  // One period in literals, then 516-byte matches from 3999 bytes back.
  EXPECT_LT(Compress(2, period, scratch).size(), period.size() / 25);
}

// --- Determinism and history -------------------------------------------------------

TEST(RoundTrip, AZeroedWorkAreaGivesTheSameStreamEveryTime) {
  Random rng(31);
  const std::vector<Bytes> inputs = {Prose(rng, 20000), RandomBytes(rng, 9000, 3),
                                     Periodic(rng, 13000, 516), Bytes(4097, 0x61)};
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
  Random rng(77);
  const std::vector<Bytes> predecessors = {Bytes(9000, 0x61),         Bytes(12000, 0x00),
                                           Periodic(rng, 8000, 3),    Prose(rng, 8000),
                                           RandomBytes(rng, 8700, 2), Periodic(rng, 13000, 4096)};
  const std::vector<Bytes> inputs = {
      Bytes(5, 0x61),   Bytes(600, 0x61),  Periodic(rng, 700, 3),         RandomBytes(rng, 60, 2),
      Prose(rng, 4100), Bytes(8191, 0x00), Periodic(rng, 4096 + 3582, 3), Bytes(4095, 0x61)};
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
