// SPDX-License-Identifier: MIT
// Exact streams of the whole library: the known streams (known_streams.h),
// each compressed through QAV_Compress and compared byte for byte.
//
// Where a known stream is given as a token list rather than as bytes, the
// expected stream is built by the test writer (stream_writer.h), from codes
// derived from their lengths alone, and the library's stream is also decoded
// back into tokens so that a failure names the first token that differs. A
// plain model of the compressor's decisions (brute-force search, the same
// look-ahead and clipping rules, the same never-cleared window) then extends
// the comparison to many more inputs, across chunk boundaries and reused work
// areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/known_streams.h"
#include "tests/support/stream_writer.h"
#include "tests/support/test_support.h"

namespace {

using kx9::Bytes;
using kx9::Periodic;
using kx9::RandomBytes;
using kx9::Runs;
using kx9::TextLike;
using kx9::ZeroSharedWorkArea;
using kx9::known::KnownStream;
using kx9::known::KnownStreams;
using kx9::oracle::ExpandTokens;
using kx9::oracle::Lit;
using kx9::oracle::LowBitsFor;
using kx9::oracle::Match;
using kx9::oracle::TheCodes;
using kx9::oracle::Token;
using kx9::oracle::Tokens;

}  // namespace

namespace kx9::oracle {

void PrintTo(const Token& token, std::ostream* os) {
  char text[32];
  if (token.length == 1) {
    std::snprintf(text, sizeof text, "lit %02X", token.value);
  } else {
    std::snprintf(text, sizeof text, "match(%u,%u)", token.length, token.value);
  }
  *os << text;
}

}  // namespace kx9::oracle

namespace {

// The test writer's stream of `tokens`.
Bytes WriteTokens(uint32_t dictionarySize, const Tokens& tokens) {
  return kx9::oracle::Encode(LowBitsFor(dictionarySize), tokens);
}

// --- A token-level reader ------------------------------------------------------

struct DecodedStream {
  std::string error;  // empty when the stream is well formed
  uint32_t dictionarySize = 0;
  Tokens tokens;
};

DecodedStream DecodeTokens(const Bytes& stream) {
  DecodedStream out;
  if (stream.size() < 2 || stream[0] != 0 || stream[1] < 4 || stream[1] > 6) {
    out.error = "bad header";
    return out;
  }
  const uint32_t lowBits = stream[1];
  out.dictionarySize = 64u << lowBits;
  uint64_t bit = 16;
  const uint64_t totalBits = uint64_t{stream.size()} * 8;
  bool truncated = false;
  auto take = [&]() -> bool {
    if (bit >= totalBits) {
      truncated = true;
      return false;
    }
    const bool value = (stream[bit / 8] >> (bit % 8)) & 1;
    ++bit;
    return value;
  };
  auto plain = [&](uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      value |= static_cast<uint32_t>(take()) << i;
    }
    return value;
  };
  // Reads bits until they spell one of the codes with these lengths and
  // send-order values; returns its index or -1.
  auto prefix = [&](std::span<const uint8_t> lengths, std::span<const uint32_t> values) -> int {
    uint32_t sofar = 0;
    for (unsigned n = 1; n <= 8 && !truncated; ++n) {
      sofar |= static_cast<uint32_t>(take()) << (n - 1);
      for (size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] == n && values[i] == sofar) {
          return static_cast<int>(i);
        }
      }
    }
    return -1;
  };
  const kx9::oracle::Codes& codes = TheCodes();
  uint64_t dataSize = 0;
  for (;;) {
    const bool flag = take();
    if (truncated) {
      out.error = "truncated";
      return out;
    }
    if (!flag) {
      out.tokens.push_back(Lit(plain(8)));
      ++dataSize;
      continue;
    }
    const int g = prefix(kx9::oracle::kGroupCodeBits, codes.group);
    if (g < 0) {
      out.error = "bad length code";
      return out;
    }
    const uint32_t length = codes.base[g] + plain(kx9::oracle::kGroupExtraBits[g]);
    if (length == kx9::oracle::kEndLength) {
      break;
    }
    const int c = prefix(codes.distBits, codes.dist);
    const uint32_t low = length == 2 ? 2 : lowBits;
    const uint32_t offset = (static_cast<uint32_t>(c) << low) | plain(low);
    if (truncated || c < 0) {
      out.error = "truncated";
      return out;
    }
    if (offset >= dataSize) {
      out.error = "match before the start of the data";
      return out;
    }
    out.tokens.push_back(Match(length, offset));
    dataSize += length;
  }
  if (truncated) {
    out.error = "truncated";
    return out;
  }
  while (bit % 8 != 0) {
    if (take()) {
      out.error = "non-zero padding";
      return out;
    }
  }
  if (bit != totalBits) {
    out.error = "trailing bytes";
  }
  return out;
}

// --- Running the library ---------------------------------------------------------

struct VectorSink {
  Bytes stream;
  static void Write(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<VectorSink*>(param);
    self.stream.insert(self.stream.end(), buffer, buffer + size);
  }
};

// Compresses `input` with the library's own work area, as it stands: through
// QAV_Compress for the two dictionaries a host can choose, and through the
// engine entry with the memory driver's read callback for 2048 bytes, which
// only the engine offers.
Bytes CompressWithLibrary(const Bytes& input, uint32_t dictionarySize) {
  if (dictionarySize == 2048) {
    kx9::TransferRecord record{};
    record.srcBase = input.data();
    record.srcSize = static_cast<uint32_t>(input.size());
    VectorSink sink;
    // ReadSource only reads the source fields; the sink collects the writes.
    struct Both {
      kx9::TransferRecord* record;
      VectorSink* sink;
    } both{&record, &sink};
    auto read = [](uint8_t* buffer, uint32_t& size, void* param) {
      return kx9::ReadSource(buffer, size, static_cast<Both*>(param)->record);
    };
    auto write = [](const uint8_t* buffer, const uint32_t& size, void* param) {
      VectorSink::Write(buffer, size, static_cast<Both*>(param)->sink);
    };
    const uint32_t result =
        kx9::CompressStream(read, write, kx9::SharedWorkArea(), &both, dictionarySize);
    EXPECT_EQ(result, 0u);
    return sink.stream;
  }
  const int32_t type = dictionarySize == 1024 ? KX9_TYPE_DICT_1024 : KX9_TYPE_DICT_4096;
  const uint32_t capacity = static_cast<uint32_t>(input.size() * 2 + 64);
  Bytes out(capacity);
  const int32_t size =
      QAV_Compress(type, input.data(), static_cast<uint32_t>(input.size()), out.data(), capacity);
  EXPECT_GE(size, 4);
  out.resize(static_cast<size_t>(std::max(size, 0)));
  return out;
}

// --- A model of the compressor's decisions ---------------------------------------

// The window geometry and the rules of the compression loop, with the longest
// match found by brute force from its definition: among the indexed offsets
// 2 to dictionarySize - 1 bytes back, the greatest agreement (at most 516
// bytes, and never past the end of the window); ties go to the nearest
// candidate, except that at 516 the farthest wins. The window persists across
// runs exactly like the library's.
class CompressorModel {
 public:
  static constexpr uint32_t kWindow = 8708;
  static constexpr uint32_t kChunk = 4096;
  static constexpr uint32_t kHold = 516;

  Tokens Compress(const Bytes& input, uint32_t dictionarySize) {
    dict_ = dictionarySize;
    Tokens tokens;
    size_t consumed = 0;
    position_ = dict_ + kHold;
    int phase = 0;
    ended_ = false;
    for (;;) {
      // The memory driver meets each request in full while input remains,
      // so a chunk short of 4096 bytes is followed by a read that returns 0.
      const uint32_t chunkBytes =
          static_cast<uint32_t>(std::min<size_t>(kChunk, input.size() - consumed));
      std::copy_n(input.begin() + static_cast<ptrdiff_t>(consumed), chunkBytes,
                  window_.begin() + dict_ + kHold);
      consumed += chunkBytes;
      if (chunkBytes < kChunk) {
        if (chunkBytes == 0 && phase == 0) {
          break;
        }
        ended_ = true;
      }
      codingEnd_ = dict_ + chunkBytes + (ended_ ? kHold : 0);
      if (phase == 0) {
        indexStart_ = position_;
        phase = dict_ == 4096 ? 1 : 2;
      } else if (phase == 1) {
        indexStart_ = position_ - (kChunk - kHold);
        phase = 2;
      } else {
        indexStart_ = position_ - dict_;
      }
      CodeChunk(tokens);
      if (ended_) {
        break;
      }
      std::memmove(window_.data(), window_.data() + kChunk, dict_ + kHold);
      position_ -= kChunk;
    }
    return tokens;
  }

 private:
  struct Found {
    uint32_t length = 0;
    uint32_t offset = 0;
  };

  Found Search(uint32_t p) const {
    Found best;
    const uint32_t lowest = std::max(indexStart_, p + 1 - dict_);
    const uint32_t limit = std::min(kHold, kWindow - p);
    uint32_t bestCandidate = 0;
    for (uint32_t c = lowest; c + 2 <= p; ++c) {
      if (window_[c] != window_[p] || window_[c + 1] != window_[p + 1]) {
        continue;
      }
      uint32_t n = 2;
      while (n < limit && window_[c + n] == window_[p + n]) {
        ++n;
      }
      const bool better = best.length == kHold ? false : n >= best.length;
      if (better) {
        best.length = n;
        bestCandidate = c;
      }
    }
    if (best.length != 0) {
      best.offset = p - bestCandidate - 1;
    }
    return best;
  }

  void CodeChunk(Tokens& tokens) {
    while (position_ < codingEnd_) {
      Found m = Search(position_);
      if (m.length == 0 || (m.length == 2 && m.offset >= 256)) {
        tokens.push_back(Lit(window_[position_++]));
        continue;
      }
      for (;;) {
        if (ended_ && position_ + m.length > codingEnd_) {
          m.length = codingEnd_ - position_;
          if (m.length == 1 || (m.length == 2 && m.offset >= 256)) {
            tokens.push_back(Lit(window_[position_++]));
          } else {
            tokens.push_back(Match(m.length, m.offset));
            position_ += m.length;
          }
          break;
        }
        if (m.length >= 8 || position_ + 1 >= codingEnd_) {
          tokens.push_back(Match(m.length, m.offset));
          position_ += m.length;
          break;
        }
        const Found next = Search(position_ + 1);
        if (m.length >= next.length || (next.length == m.length + 1 && m.offset <= 128)) {
          tokens.push_back(Match(m.length, m.offset));
          position_ += m.length;
          break;
        }
        tokens.push_back(Lit(window_[position_++]));
        m = next;
      }
    }
  }

  std::array<uint8_t, kWindow> window_{};
  uint32_t dict_ = 1024;
  uint32_t position_ = 0;
  uint32_t codingEnd_ = 0;
  uint32_t indexStart_ = 0;
  bool ended_ = false;
};

// Checks one stream of the library against the expected tokens: the decoded
// tokens first (for a readable failure), then every byte.
void ExpectStream(const Bytes& actual, uint32_t dictionarySize, const Tokens& expected) {
  const DecodedStream decoded = DecodeTokens(actual);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.dictionarySize, dictionarySize);
  if (decoded.tokens != expected) {
    size_t i = 0;
    while (i < decoded.tokens.size() && i < expected.size() && decoded.tokens[i] == expected[i]) {
      ++i;
    }
    ADD_FAILURE() << "first differing token at index " << i << " of " << expected.size()
                  << " expected tokens (" << decoded.tokens.size() << " decoded)"
                  << (i < expected.size() ? ", expected " + testing::PrintToString(expected[i])
                                          : std::string())
                  << (i < decoded.tokens.size()
                          ? ", got " + testing::PrintToString(decoded.tokens[i])
                          : std::string());
  }
  EXPECT_EQ(actual, WriteTokens(dictionarySize, expected));
}

// --- The format tables themselves ----------------------------------------------------

// The bits of a code in send order, as '0'/'1' characters.
std::string SendOrder(unsigned bits, uint32_t value) {
  std::string sent;
  for (unsigned bit = 0; bit < bits; ++bit) {
    sent += ((value >> bit) & 1) != 0 ? '1' : '0';
  }
  return sent;
}

// A complete prefix code: no code begins another, and the lengths fill the
// code space exactly (their Kraft sum is 1).
template <size_t N>
void ExpectCompletePrefixCode(const std::array<uint8_t, N>& lengths,
                              const std::array<uint32_t, N>& values) {
  double kraft = 0;
  for (size_t a = 0; a < N; ++a) {
    kraft += 1.0 / static_cast<double>(1u << lengths[a]);
    const std::string sentA = SendOrder(lengths[a], values[a]);
    for (size_t b = 0; b < N; ++b) {
      if (a != b) {
        const std::string sentB = SendOrder(lengths[b], values[b]);
        EXPECT_NE(sentB.substr(0, sentA.size()), sentA) << "code " << a << " begins code " << b;
      }
    }
  }
  EXPECT_EQ(kraft, 1.0);
}

// The codes that the test writer and reader use, derived by the
// canonical-code rule in stream_writer.h: both sets are complete prefix codes,
// the length groups cover 2 to 519 without gaps, and the worked examples of
// the rule come out as the format lists them. (The expander test compares
// every derived code with the format's table values.)
TEST(StreamFormatTables, CodesFollowTheirLengths) {
  const kx9::oracle::Codes& codes = TheCodes();
  for (size_t g = 1; g < 16; ++g) {
    EXPECT_EQ(codes.base[g], codes.base[g - 1] + (1u << kx9::oracle::kGroupExtraBits[g - 1]));
  }
  EXPECT_EQ(codes.base[0], 2u);
  EXPECT_EQ(codes.base[15] + (1u << kx9::oracle::kGroupExtraBits[15]) - 1, kx9::oracle::kEndLength);
  ExpectCompletePrefixCode(kx9::oracle::kGroupCodeBits, codes.group);
  ExpectCompletePrefixCode(codes.distBits, codes.dist);
  EXPECT_EQ(SendOrder(codes.distBits[0], codes.dist[0]), "11");
  EXPECT_EQ(SendOrder(codes.distBits[1], codes.dist[1]), "1011");
  EXPECT_EQ(SendOrder(codes.distBits[63], codes.dist[63]), "00000000");
  EXPECT_EQ(SendOrder(kx9::oracle::kGroupCodeBits[0], codes.group[0]), "101");
  EXPECT_EQ(SendOrder(kx9::oracle::kGroupCodeBits[1], codes.group[1]), "11");
  EXPECT_EQ(SendOrder(kx9::oracle::kGroupCodeBits[15], codes.group[15]), "0000000");
}

TEST(StreamFormatTables, TheTestWriterAndReaderAgree) {
  kx9::Random rng(7);
  for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
    Tokens tokens = {Lit(0x10), Lit(0x20), Lit(0x30)};
    uint64_t dataSize = 3;
    for (int i = 0; i < 2000; ++i) {
      if (rng() % 3 == 0) {
        tokens.push_back(Lit(rng() & 0xFF));
        ++dataSize;
        continue;
      }
      const uint32_t length = 2 + rng() % 515;
      const uint32_t reach = length == 2 ? 256 : dictionarySize;
      const uint32_t offset = static_cast<uint32_t>(rng() % std::min<uint64_t>(reach, dataSize));
      tokens.push_back(Match(length, offset));
      dataSize += length;
    }
    const DecodedStream decoded = DecodeTokens(WriteTokens(dictionarySize, tokens));
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.dictionarySize, dictionarySize);
    EXPECT_EQ(decoded.tokens, tokens);
  }
}

// --- The known streams ----------------------------------------------------------

TEST(StreamExamples, EachGivesItsStream) {
  for (const KnownStream& example : KnownStreams()) {
    SCOPED_TRACE(std::string(example.name) + ": " + example.what);
    // The token lists stand for the input.
    ASSERT_EQ(ExpandTokens(example.tokens), example.input);
    if (!example.stream.empty()) {
      ASSERT_EQ(WriteTokens(example.dictionarySize, example.tokens), example.stream)
          << "the test's writer disagrees with the known stream";
    }
    ZeroSharedWorkArea();
    for (const Bytes& earlier : example.before) {
      CompressWithLibrary(earlier, example.dictionarySize);
    }
    const Bytes stream = CompressWithLibrary(example.input, example.dictionarySize);
    ExpectStream(stream, example.dictionarySize, example.tokens);
    if (!example.stream.empty()) {
      EXPECT_EQ(stream, example.stream);
    }
    if (example.streamSize != 0) {
      EXPECT_EQ(stream.size(), example.streamSize);
    }
  }
}

// The model must reproduce the worked examples before it may judge
// anything else.
TEST(CompressorModelCheck, ReproducesTheExamples) {
  for (const KnownStream& example : KnownStreams()) {
    SCOPED_TRACE(example.name);
    CompressorModel model;
    for (const Bytes& earlier : example.before) {
      model.Compress(earlier, example.dictionarySize);
    }
    EXPECT_EQ(model.Compress(example.input, example.dictionarySize), example.tokens);
  }
}

// --- Many more inputs against the model ------------------------------------------

struct ModelInput {
  std::string name;
  Bytes data;
};

std::vector<ModelInput> ModelInputs() {
  kx9::Random rng(20261231);
  std::vector<ModelInput> inputs;
  for (size_t size : {1u, 2u, 3u, 17u, 515u, 516u, 517u, 3580u, 4095u, 4096u, 4097u, 4612u, 8191u,
                      8192u, 8193u, 9000u}) {
    inputs.push_back({"words " + std::to_string(size), TextLike(rng, size)});
    inputs.push_back({"alphabet 3, " + std::to_string(size), RandomBytes(rng, size, 3)});
  }
  inputs.push_back({"random 20000", RandomBytes(rng, 20000, 256)});
  inputs.push_back({"alphabet 16, 13000", RandomBytes(rng, 13000, 16)});
  inputs.push_back({"runs 30000", Runs(rng, 30000, 1, 700, 4)});
  inputs.push_back({"zeros 12288", Bytes(12288, 0x00)});
  // A last chunk of 4095 bytes of one value: with the 4096-byte dictionary
  // the comparisons at the end run up to the window's last byte.
  inputs.push_back({"0x55 x 8191", Bytes(8191, 0x55)});
  inputs.push_back({"0x55 x 7678", Bytes(4096 + 3582, 0x55)});
  for (size_t period : {3u, 515u, 516u, 517u, 1023u, 1024u, 1025u, 2047u, 4095u, 4096u, 4097u}) {
    inputs.push_back({"period " + std::to_string(period), Periodic(rng, 14000, period)});
  }
  // Long matches whose best candidate changes: repeats with single edits.
  Bytes edited = Periodic(rng, 20000, 700);
  for (size_t i = 350; i < edited.size(); i += 911) {
    edited[i] ^= 0x5A;
  }
  inputs.push_back({"period 700 with edits", edited});
  // Text followed by short inputs, so that leftovers decide the last tokens.
  inputs.push_back({"words 6000", TextLike(rng, 6000)});
  inputs.push_back({"words 40", TextLike(rng, 40)});
  inputs.push_back({"alphabet 2, 30", RandomBytes(rng, 30, 2)});
  return inputs;
}

// The same sequence of inputs goes through the library and the model, each
// keeping its window from one input to the next.
TEST(CompressorModelCheck, LibraryStreamsMatchTheModel) {
  const std::vector<ModelInput> inputs = ModelInputs();
  for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
    ZeroSharedWorkArea();
    CompressorModel model;
    for (const ModelInput& input : inputs) {
      SCOPED_TRACE(input.name + ", dictionary " + std::to_string(dictionarySize));
      const Tokens expected = model.Compress(input.data, dictionarySize);
      ASSERT_EQ(ExpandTokens(expected), input.data) << "the model itself is wrong";
      ExpectStream(CompressWithLibrary(input.data, dictionarySize), dictionarySize, expected);
    }
  }
}

}  // namespace
