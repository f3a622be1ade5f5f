// Exact streams of the whole library: the worked examples of the
// compression loop, the stream format, the engine entry and the front, each
// compressed through QAV_Compress and compared byte for byte.
//
// Where an example is given as a token list rather than as bytes, the expected
// stream is built here by a writer of our own, straight from the format's
// tables, and the library's stream is also decoded back into tokens so that a
// failure names the first token that differs. A plain model of the
// compressor's decisions (brute-force search, the same look-ahead and
// clipping rules, the same never-cleared window) then extends the comparison
// to many more inputs, across chunk boundaries and reused work areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "front/transfer.h"
#include "kx9_cmp.h"
#include "tests/test_support.h"

namespace {

using kx9::Bytes;
using kx9::Hex;
using kx9::RandomBytes;
using kx9::ZeroLibraryWorkArea;

Bytes Range(unsigned first, unsigned last) {
  Bytes out;
  for (unsigned b = first; b <= last; ++b) {
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// --- The format's tables, as the stream format lays them down ---------------

struct LengthGroup {
  uint32_t base;
  uint32_t extraBits;
  std::string_view code;  // in send order
};

constexpr std::array<LengthGroup, 16> kLengthGroups = {{
    {2, 0, "101"},
    {3, 0, "11"},
    {4, 0, "100"},
    {5, 0, "011"},
    {6, 0, "0101"},
    {7, 0, "0100"},
    {8, 0, "0011"},
    {9, 0, "00101"},
    {10, 1, "00100"},
    {12, 2, "00011"},
    {16, 3, "00010"},
    {24, 4, "000011"},
    {40, 5, "000010"},
    {72, 6, "000001"},
    {136, 7, "0000001"},
    {264, 8, "0000000"},
}};

// Distance codes 0 to 63, in send order.
constexpr std::array<std::string_view, 64> kDistanceCodes = {
    "11",       "1011",     "1010",     "10011",    "10010",    "10001",    "10000",    "011111",
    "011110",   "011101",   "011100",   "011011",   "011010",   "011001",   "011000",   "010111",
    "010110",   "010101",   "010100",   "010011",   "010010",   "010001",   "0100001",  "0100000",
    "0011111",  "0011110",  "0011101",  "0011100",  "0011011",  "0011010",  "0011001",  "0011000",
    "0010111",  "0010110",  "0010101",  "0010100",  "0010011",  "0010010",  "0010001",  "0010000",
    "0001111",  "0001110",  "0001101",  "0001100",  "0001011",  "0001010",  "0001001",  "0001000",
    "00001111", "00001110", "00001101", "00001100", "00001011", "00001010", "00001001", "00001000",
    "00000111", "00000110", "00000101", "00000100", "00000011", "00000010", "00000001", "00000000",
};

constexpr uint32_t kEndLength = 519;

uint32_t LowBitsFor(uint32_t dictionarySize) {
  return dictionarySize == 1024 ? 4 : dictionarySize == 2048 ? 5 : 6;
}

// --- Tokens ----------------------------------------------------------------

// A literal (length 1, value the byte) or a match (length 2 to 516, value the
// offset: backward distance minus 1).
struct Token {
  uint32_t length;
  uint32_t value;
  bool operator==(const Token&) const = default;
};

Token Lit(uint32_t byte) {
  return {1, byte};
}
Token Match(uint32_t length, uint32_t offset) {
  return {length, offset};
}

void PrintTo(const Token& token, std::ostream* os) {
  char text[32];
  if (token.length == 1) {
    std::snprintf(text, sizeof text, "lit %02X", token.value);
  } else {
    std::snprintf(text, sizeof text, "match(%u,%u)", token.length, token.value);
  }
  *os << text;
}

using Tokens = std::vector<Token>;

Tokens Literals(const Bytes& bytes) {
  Tokens out;
  for (uint8_t b : bytes) {
    out.push_back(Lit(b));
  }
  return out;
}

Tokens Join(std::initializer_list<Tokens> parts) {
  Tokens out;
  for (const Tokens& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The data a token list stands for.
Bytes ExpandTokens(const Tokens& tokens) {
  Bytes data;
  for (const Token& token : tokens) {
    if (token.length == 1) {
      data.push_back(static_cast<uint8_t>(token.value));
      continue;
    }
    for (uint32_t i = 0; i < token.length; ++i) {
      data.push_back(data[data.size() - token.value - 1]);
    }
  }
  return data;
}

// --- A stream writer of the test's own ----------------------------------------

class TokenWriter {
 public:
  explicit TokenWriter(uint32_t dictionarySize) : lowBits_(LowBitsFor(dictionarySize)) {
    bytes_ = {0x00, static_cast<uint8_t>(lowBits_)};
  }

  void Put(const Token& token) {
    if (token.length == 1) {
      Code("0");
      Plain(token.value, 8);
      return;
    }
    Length(token.length);
    const uint32_t low = token.length == 2 ? 2 : lowBits_;
    Code(kDistanceCodes[token.value >> low]);
    Plain(token.value & ((1u << low) - 1), low);
  }

  Bytes Finish() {
    Length(kEndLength);
    return bytes_;
  }

  static Bytes Write(uint32_t dictionarySize, const Tokens& tokens) {
    TokenWriter writer(dictionarySize);
    for (const Token& token : tokens) {
      writer.Put(token);
    }
    return writer.Finish();
  }

 private:
  void Bit(bool bit) {
    if (bitCount_ % 8 == 0) {
      bytes_.push_back(0);
    }
    bytes_.back() |= static_cast<uint8_t>(bit << (bitCount_ % 8));
    ++bitCount_;
  }
  void Code(std::string_view bits) {
    for (char ch : bits) {
      Bit(ch == '1');
    }
  }
  void Plain(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      Bit((value >> i) & 1);
    }
  }
  // The flag bit, the group's code and its extra bits.
  void Length(uint32_t length) {
    size_t g = kLengthGroups.size() - 1;
    while (kLengthGroups[g].base > length) {
      --g;
    }
    Code("1");
    Code(kLengthGroups[g].code);
    Plain(length - kLengthGroups[g].base, kLengthGroups[g].extraBits);
  }

  uint32_t lowBits_;
  Bytes bytes_;
  uint64_t bitCount_ = 0;
};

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
  // Reads bits until they spell one of `codes`; returns its index or -1.
  auto prefix = [&](std::span<const std::string_view> codes) -> int {
    std::string sofar;
    while (sofar.size() < 8 && !truncated) {
      sofar.push_back(take() ? '1' : '0');
      for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == sofar) {
          return static_cast<int>(i);
        }
      }
    }
    return -1;
  };
  std::array<std::string_view, 16> lengthCodes;
  for (size_t g = 0; g < 16; ++g) {
    lengthCodes[g] = kLengthGroups[g].code;
  }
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
    const int g = prefix(lengthCodes);
    if (g < 0) {
      out.error = "bad length code";
      return out;
    }
    const uint32_t length = kLengthGroups[g].base + plain(kLengthGroups[g].extraBits);
    if (length == kEndLength) {
      break;
    }
    const int c = prefix(kDistanceCodes);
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
        kx9::CompressStream(read, write, kx9::LibraryWorkArea(), &both, dictionarySize);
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
  EXPECT_EQ(actual, TokenWriter::Write(dictionarySize, expected));
}

// --- The format tables themselves ----------------------------------------------------

// Both code sets follow from their code lengths: canonical codes in order of
// length and index, complemented. A typo in the tables above would show here.
template <size_t N>
void ExpectCanonicalComplemented(const std::array<std::string_view, N>& codes) {
  std::vector<size_t> order(N);
  for (size_t i = 0; i < N; ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return codes[a].size() < codes[b].size(); });
  uint32_t code = 0;
  size_t previousLength = codes[order[0]].size();
  double kraft = 0;
  for (size_t k = 0; k < N; ++k) {
    const std::string_view sent = codes[order[k]];
    if (k != 0) {
      code = (code + 1) << (sent.size() - previousLength);
    }
    previousLength = sent.size();
    std::string expected;
    for (size_t bit = 0; bit < sent.size(); ++bit) {
      const bool one = (code >> (sent.size() - 1 - bit)) & 1;
      expected.push_back(one ? '0' : '1');  // complemented
    }
    EXPECT_EQ(sent, expected) << "code " << order[k];
    kraft += 1.0 / static_cast<double>(1u << sent.size());
  }
  EXPECT_EQ(kraft, 1.0);
}

TEST(StreamFormatTables, CodesFollowTheirLengths) {
  std::array<std::string_view, 16> lengthCodes;
  for (size_t g = 0; g < 16; ++g) {
    lengthCodes[g] = kLengthGroups[g].code;
    if (g != 0) {
      EXPECT_EQ(kLengthGroups[g].base,
                kLengthGroups[g - 1].base + (1u << kLengthGroups[g - 1].extraBits));
    }
  }
  EXPECT_EQ(kLengthGroups[15].base + (1u << kLengthGroups[15].extraBits) - 1, kEndLength);
  ExpectCanonicalComplemented(lengthCodes);
  ExpectCanonicalComplemented(kDistanceCodes);
}

TEST(StreamFormatTables, TheTestWriterAndReaderAgree) {
  std::mt19937 rng(7);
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
    const DecodedStream decoded = DecodeTokens(TokenWriter::Write(dictionarySize, tokens));
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.dictionarySize, dictionarySize);
    EXPECT_EQ(decoded.tokens, tokens);
  }
}

// --- The examples -------------------------------------------------------------

struct StreamExample {
  const char* name;
  uint32_t dictionarySize;
  // Inputs compressed on the same work area just before, in order.
  std::vector<Bytes> before;
  Bytes input;
  Tokens tokens;
  Bytes listed;           // the known stream, byte for byte, where there is one
  size_t listedSize = 0;  // the known size, where only that is known
};

// 61 62 63 51, `gap` bytes 70, 71, ..., then 62 63 64 65 52, 61 62 63 64 65.
// At the second 61 62 63 (offset 8 + gap) the next position offers one byte
// more: the 3-byte match stays while its offset is at most 128, otherwise
// the 61 goes as a literal and the next position's match (4, 5) is sent.
Bytes LongerByOne(unsigned gap) {
  Bytes filler = gap == 0 ? Bytes{} : Range(0x70, 0x70 + gap - 1);
  return Concat({Hex("61 62 63 51"), filler, Hex("62 63 64 65 52 61 62 63 64 65")});
}
Tokens LongerByOneTokens(unsigned gap) {
  Tokens head = Join(
      {Literals(Concat({Hex("61 62 63 51"), gap == 0 ? Bytes{} : Range(0x70, 0x70 + gap - 1)})),
       {Match(2, 2 + gap)},
       Literals(Hex("64 65 52"))});
  if (8 + gap <= 128) {
    return Join({head, {Match(3, 8 + gap), Match(2, 5)}});
  }
  return Join({head, {Lit(0x61), Match(4, 5)}});
}

// 51 7A, `gap` filler bytes, 51 7A 21: the second 51 7A has offset gap + 1.
Bytes TwoByteRule(const Bytes& filler) {
  return Concat({Hex("51 7A"), filler, Hex("51 7A 21")});
}
Tokens TwoByteRuleTokens(const Bytes& filler) {
  const uint32_t offset = static_cast<uint32_t>(filler.size()) + 1;
  if (offset < 256) {
    return Join({Literals(Concat({Hex("51 7A"), filler})), {Match(2, offset), Lit(0x21)}});
  }
  return Literals(TwoByteRule(filler));
}

std::vector<StreamExample> Examples() {
  const Bytes xyz = Hex("78 79 7A 78 79 7A");
  const Tokens xyzTokens = {Lit(0x78), Lit(0x79), Lit(0x7A), Match(3, 2)};
  const Bytes eightTwice = Concat({Range(0x61, 0x68), Hex("58"), Range(0x61, 0x68), Hex("59")});
  const Bytes sevenTwice = Concat({Range(0x61, 0x67), Hex("58"), Range(0x61, 0x67), Hex("59")});
  return {
      {"empty input, 1024", 1024, {}, {}, {}, Hex("00 04 01 FF")},
      {"empty input, 2048", 2048, {}, {}, {}, Hex("00 05 01 FF")},
      {"empty input, 4096", 4096, {}, {}, {}, Hex("00 06 01 FF")},
      {"a single literal", 1024, {}, Hex("41"), {Lit(0x41)}, Hex("00 04 82 02 FE 01")},
      {"four equal bytes: no match one byte back",
       1024,
       {},
       Hex("41 41 41 41"),
       {Lit(0x41), Lit(0x41), Match(2, 1)},
       Hex("00 04 82 04 ED 05 FC 03")},
      {"three bytes twice, 1024", 1024, {}, xyz, xyzTokens, Hex("00 04 F0 E4 D1 FB 12 F0 0F")},
      {"three bytes twice, 4096", 4096, {}, xyz, xyzTokens, Hex("00 06 F0 E4 D1 FB 42 C0 3F")},
      {"three bytes twice, 2048", 2048, {}, xyz, xyzTokens, {}},
      {"overlapping match, 4096",
       4096,
       {},
       Hex("41 42 41 42 41"),
       {Lit(0x41), Lit(0x42), Match(3, 1)},
       Hex("00 06 82 08 FD 20 E0 1F")},
      {"ten zeros: clipped run into the zeros past the input",
       1024,
       {},
       Bytes(10, 0x00),
       {Lit(0), Lit(0), Match(8, 1)},
       Hex("00 04 00 00 E4 23 E0 1F")},
      {"an 8-byte match is taken without look-ahead",
       1024,
       {},
       eightTwice,
       Join({Literals(Concat({Range(0x61, 0x68), Hex("58")})), {Match(8, 8), Lit(0x59)}}),
       {}},
      {"a 7-byte match survives a look-ahead of 6",
       1024,
       {},
       sevenTwice,
       Join({Literals(Concat({Range(0x61, 0x67), Hex("58")})), {Match(7, 7), Lit(0x59)}}),
       {}},
      {"longer by one, from near",
       1024,
       {},
       LongerByOne(0),
       LongerByOneTokens(0),
       Hex("00 04 C2 88 19 13 B5 8B 4C 19 A9 8F DB 05 FC 03")},
      {"longer by one, offset 128 keeps the match",
       1024,
       {},
       LongerByOne(120),
       LongerByOneTokens(120),
       {}},
      {"longer by one, offset 129 gives way",
       1024,
       {},
       LongerByOne(121),
       LongerByOneTokens(121),
       {}},
      {"longer by one, from far", 1024, {}, LongerByOne(140), LongerByOneTokens(140), {}, 174},
      {"longer by two",
       1024,
       {},
       Concat({Hex("61 62 63 51"), Range(0x70, 0x83), Hex("62 63 64 65 66 52"),
               Hex("61 62 63 64 65 66")}),
       Join({Literals(Concat({Hex("61 62 63 51"), Range(0x70, 0x83)})),
             {Match(2, 22)},
             Literals(Hex("64 65 66 52")),
             {Lit(0x61), Match(5, 6)}}),
       {},
       40},
      {"2-byte rule: offset 101 is sent",
       1024,
       {},
       TwoByteRule(Range(0x80, 0xE3)),
       TwoByteRuleTokens(Range(0x80, 0xE3)),
       {}},
      {"2-byte rule: offset 255 is sent",
       1024,
       {},
       TwoByteRule(Range(0x00, 0xFD)),
       TwoByteRuleTokens(Range(0x00, 0xFD)),
       {}},
      {"2-byte rule: offset 256 is not",
       1024,
       {},
       TwoByteRule(Range(0x00, 0xFE)),
       TwoByteRuleTokens(Range(0x00, 0xFE)),
       {}},
      {"2-byte rule: offset 257 is not",
       1024,
       {},
       TwoByteRule(Range(0x00, 0xFF)),
       TwoByteRuleTokens(Range(0x00, 0xFF)),
       {},
       298},
      {"2-byte rule, 4096: offset 256 is not",
       4096,
       {},
       TwoByteRule(Range(0x00, 0xFE)),
       TwoByteRuleTokens(Range(0x00, 0xFE)),
       {}},
      {"an unclipped look-ahead clipped one byte later",
       1024,
       {},
       Concat({Hex("61 62"), Bytes(6, 0x00), Hex("78 61 51 78 61 62")}),
       {Lit(0x61), Lit(0x62), Lit(0), Lit(0), Match(4, 1), Lit(0x78), Lit(0x61), Lit(0x51),
        Lit(0x78), Match(2, 11)},
       Hex("00 04 C2 88 01 00 30 07 3C 61 A2 E0 6D 1D F0 0F")},
      {"a stream whose bits fill its last byte",
       1024,
       {},
       Range(0x01, 0x08),
       Literals(Range(0x01, 0x08)),
       {},
       13},
      {"fresh work area",
       1024,
       {},
       Hex("61 61 62 61 61"),
       {Lit(0x61), Lit(0x61), Lit(0x62), Match(2, 2)},
       Hex("00 04 C2 84 11 DB 0D F8 07")},
      {"the run before this one",
       1024,
       {},
       Hex("61 61 61 61 61 61 62 61"),
       {Lit(0x61), Lit(0x61), Match(4, 1), Lit(0x62), Lit(0x61)},
       {}},
      {"bytes left past the input by the run before",
       1024,
       {Hex("61 61 61 61 61 61 62 61")},
       Hex("61 61 62 61 61"),
       Literals(Hex("61 61 62 61 61")),
       Hex("00 04 C2 84 11 13 26 2C E0 1F")},
  };
}

TEST(StreamExamples, EachGivesItsStream) {
  for (const StreamExample& example : Examples()) {
    SCOPED_TRACE(example.name);
    // The token lists stand for the input.
    ASSERT_EQ(ExpandTokens(example.tokens), example.input);
    if (!example.listed.empty()) {
      ASSERT_EQ(TokenWriter::Write(example.dictionarySize, example.tokens), example.listed)
          << "the test's writer disagrees with the known stream";
    }
    ZeroLibraryWorkArea();
    for (const Bytes& earlier : example.before) {
      CompressWithLibrary(earlier, example.dictionarySize);
    }
    const Bytes stream = CompressWithLibrary(example.input, example.dictionarySize);
    ExpectStream(stream, example.dictionarySize, example.tokens);
    if (!example.listed.empty()) {
      EXPECT_EQ(stream, example.listed);
    }
    if (example.listedSize != 0) {
      EXPECT_EQ(stream.size(), example.listedSize);
    }
  }
}

// The model must reproduce the worked examples before it may judge
// anything else.
TEST(CompressorModelCheck, ReproducesTheExamples) {
  for (const StreamExample& example : Examples()) {
    SCOPED_TRACE(example.name);
    CompressorModel model;
    for (const Bytes& earlier : example.before) {
      model.Compress(earlier, example.dictionarySize);
    }
    EXPECT_EQ(model.Compress(example.input, example.dictionarySize), example.tokens);
  }
}

// --- Many more inputs against the model ------------------------------------------

// Words from a small vocabulary: many short and medium matches, near and far.
Bytes Words(std::mt19937& rng, size_t size) {
  static constexpr std::string_view kWords[] = {
      "the ",    "window ", "slides ", "by ",   "chunk ",   "of ",     "input ",
      "match ",  "offset ", "length ", "a ",    "literal ", "code ",   "table ",
      "stream ", "block ",  "bits ",   "pair ", "hash ",    "index\n", "end. "};
  Bytes out;
  while (out.size() < size) {
    const std::string_view word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

Bytes Periodic(std::mt19937& rng, size_t period, size_t size) {
  const Bytes unit = RandomBytes(rng, period, 256);
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = unit[i % period];
  }
  return out;
}

Bytes Runs(std::mt19937& rng, size_t size) {
  Bytes out;
  while (out.size() < size) {
    const size_t run = 1 + rng() % 700;
    out.insert(out.end(), run, static_cast<uint8_t>(rng() % 4));
  }
  out.resize(size);
  return out;
}

struct ModelInput {
  std::string name;
  Bytes data;
};

std::vector<ModelInput> ModelInputs() {
  std::mt19937 rng(20261231);
  std::vector<ModelInput> inputs;
  for (size_t size : {1u, 2u, 3u, 17u, 515u, 516u, 517u, 3580u, 4095u, 4096u, 4097u, 4612u, 8191u,
                      8192u, 8193u, 9000u}) {
    inputs.push_back({"words " + std::to_string(size), Words(rng, size)});
    inputs.push_back({"alphabet 3, " + std::to_string(size), RandomBytes(rng, size, 3)});
  }
  inputs.push_back({"random 20000", RandomBytes(rng, 20000, 256)});
  inputs.push_back({"alphabet 16, 13000", RandomBytes(rng, 13000, 16)});
  inputs.push_back({"runs 30000", Runs(rng, 30000)});
  inputs.push_back({"zeros 12288", Bytes(12288, 0x00)});
  // A last chunk of 4095 bytes of one value: with the 4096-byte dictionary
  // the comparisons at the end run up to the window's last byte.
  inputs.push_back({"0x55 x 8191", Bytes(8191, 0x55)});
  inputs.push_back({"0x55 x 7678", Bytes(4096 + 3582, 0x55)});
  for (size_t period : {3u, 515u, 516u, 517u, 1023u, 1024u, 1025u, 2047u, 4095u, 4096u, 4097u}) {
    inputs.push_back({"period " + std::to_string(period), Periodic(rng, period, 14000)});
  }
  // Long matches whose best candidate changes: repeats with single edits.
  Bytes edited = Periodic(rng, 700, 20000);
  for (size_t i = 350; i < edited.size(); i += 911) {
    edited[i] ^= 0x5A;
  }
  inputs.push_back({"period 700 with edits", edited});
  // Text followed by short inputs, so that leftovers decide the last tokens.
  inputs.push_back({"words 6000", Words(rng, 6000)});
  inputs.push_back({"words 40", Words(rng, 40)});
  inputs.push_back({"alphabet 2, 30", RandomBytes(rng, 30, 2)});
  return inputs;
}

// The same sequence of inputs goes through the library and the model, each
// keeping its window from one input to the next.
TEST(CompressorModelCheck, LibraryStreamsMatchTheModel) {
  const std::vector<ModelInput> inputs = ModelInputs();
  for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
    ZeroLibraryWorkArea();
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
