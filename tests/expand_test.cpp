// SPDX-License-Identifier: MIT
// Tests of the strict decoder: the known streams (known_streams.h),
// streams built with the test writer of stream_writer.h (every length,
// every distance code, overlapping matches, block-crossing and multi-megabyte
// streams fed in small pieces), every kind of malformed stream, and random
// garbage.
#include "format/codes.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/known_streams.h"
#include "tests/support/stream_writer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kx9::expand {
namespace {

using known::KnownStream;
using oracle::Codes;
using oracle::Encode;
using oracle::ExpandTokens;
using oracle::kGroupExtraBits;
using oracle::LengthSymbol;
using oracle::Lit;
using oracle::Match;
using oracle::StreamWriter;
using oracle::TheCodes;
using oracle::Token;

Bytes Repeat(uint8_t byte, size_t count) {
  return Bytes(count, byte);
}

// --- The codes, derived from their lengths alone ------------------------------
//
// The test writer of stream_writer.h uses codes derived by the canonical-code
// rule from code lengths of its own, so it shares nothing with format/, whose
// tables the encoders and this decoder are built from. Here the two meet,
// entry by entry.

TEST(ExpandCodes, DerivedCodesMatchTheFormatTables) {
  // Both sides are read as plain arrays indexed by group or distance code, so a mismatch is
  // reported with the entry that differs. The loop bounds are the table sizes: 16 length groups
  // and 64 distance codes.
  const Codes& codes = TheCodes();
  // One past the last length: group 15 starts at 264 and has 8 extra bits, so it ends at 264 + 255
  // = 519, and the next base would be 520.
  EXPECT_EQ(codes.base[16], 520u);
  for (unsigned g = 0; g < 16; ++g) {
    SCOPED_TRACE("length group " + std::to_string(g));
    EXPECT_EQ(oracle::kGroupCodeBits[g], format::fixedLenCodeBits[g]);
    EXPECT_EQ(kGroupExtraBits[g], format::fixedLenExtraBits[g]);
    EXPECT_EQ(codes.group[g], format::fixedLenCodes[g]);
    EXPECT_EQ(codes.base[g], format::lengthGroupBases[g]);
  }
  for (unsigned c = 0; c < 64; ++c) {
    SCOPED_TRACE("distance code " + std::to_string(c));
    EXPECT_EQ(codes.distBits[c], format::fixedDistCodeBits[c]);
    EXPECT_EQ(codes.dist[c], format::fixedDistCodes[c]);
  }
}

// Each pair is the number of bits and their value, lowest bit sent first. The lowest bit is the 1
// that marks a match, then comes the group code, then the extra bits. Length 516 lies 516 - 264 =
// 252 = 0xFC above its group's base, which gives 0xFC01 in 1 + 7 + 8 = 16 bits.
TEST(ExpandCodes, LengthSymbolsMatchDocumentedEntries) {
  using Pair = std::pair<unsigned, uint32_t>;
  EXPECT_EQ(LengthSymbol(2), Pair(4, 0x000B));
  EXPECT_EQ(LengthSymbol(3), Pair(3, 0x0007));
  // Lengths 10 and 11 share a group with one extra bit, so their symbols differ in the topmost of
  // the 7 bits alone: 0x09 against 0x49.
  EXPECT_EQ(LengthSymbol(10), Pair(7, 0x0009));
  EXPECT_EQ(LengthSymbol(11), Pair(7, 0x0049));
  EXPECT_EQ(LengthSymbol(264), Pair(16, 0x0001));
  EXPECT_EQ(LengthSymbol(516), Pair(16, 0xFC01));
  // Length 519 is the end symbol. Its value 0xFF01 is the byte pair 01 FF that closes the
  // hand-written streams below when it starts on a byte boundary.
  EXPECT_EQ(LengthSymbol(519), Pair(16, 0xFF01));
}

// --- Tokens ---------------------------------------------------------------------

// Random tokens over `dataBytes` or more bytes of data, every offset valid.
std::vector<Token> RandomTokens(uint64_t seed, unsigned distLowBits, size_t dataBytes,
                                unsigned literalPercent = 50) {
  // The tokens depend on the arguments alone, so a failing seed can be run again. The last match
  // may run past `dataBytes`, by up to 517 bytes, and `dataBytes` = 0 gives an empty list.
  Random rng(seed);
  const uint32_t dictionarySize = 64u << distLowBits;
  std::vector<Token> tokens;
  uint64_t produced = 0;
  while (produced < dataBytes) {
    // The first token has to be a literal: with nothing produced yet no offset is valid, and the
    // `limit` below would be 0, which the remainder cannot take.
    if (produced == 0 || rng() % 100 < literalPercent) {
      // A quarter of the literals are drawn from all byte values, the rest from the eight values
      // 0x61 to 0x68.
      tokens.push_back(Lit(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0x61 + rng() % 8)));
      ++produced;
      continue;
    }
    // Drawing the group first, and the length within it second, makes the 16 groups equally
    // likely. A length drawn evenly from 2 to 518 would fall into the last group about half of the
    // time.
    const unsigned g = rng() % 16;
    const uint32_t base = TheCodes().base[g];
    // The cap matters in group 15, whose top value 264 + 255 = 519 would end the stream in the
    // middle of the token list.
    const uint32_t length = std::min<uint32_t>(base + rng() % (1u << kGroupExtraBits[g]), 518);
    // Offsets count from 0, the byte just before the match, so the valid ones are 0 to `limit` -
    // 1. A length-2 match reaches 256 bytes back whatever the dictionary size; the other lengths
    // reach the whole dictionary. Neither may reach past the data produced so far.
    const uint64_t limit = std::min<uint64_t>(length == 2 ? 256 : dictionarySize, produced);
    // One draw in four takes the farthest valid offset on purpose, because the edge of the window
    // would rarely come up by chance.
    const uint32_t offset = static_cast<uint32_t>(rng() % 4 == 0 ? limit - 1 : rng() % limit);
    tokens.push_back(Match(length, offset));
    produced += length;
  }
  return tokens;
}

// --- Running the decoder in pieces -------------------------------------------

struct Decoded {
  // `writeSizes` has one entry for each write call, a refused one included, while `data` holds
  // accepted bytes only. `readsAfterEnd` counts the reads made after a read had already returned
  // 0.
  ExpandResult result;
  Bytes data;
  std::vector<size_t> writeSizes;
  int readsAfterEnd = 0;
};

// State shared by both callbacks, which get it through their `param` pointer. `stream` and `run`
// are borrowed and must outlive the ExpandStream call. `nextPiece` must return at least 1 while
// input is left, since a read of 0 bytes means the end of the input.
struct PieceIo {
  const Bytes* stream;
  size_t pos = 0;
  std::function<size_t()> nextPiece;
  bool ended = false;
  int readsAfterEnd = 0;
  Decoded* run;
  int refuseAtWrite = -1;  // index of the write call to refuse, -1 for none
};

size_t ReadPiece(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<PieceIo*>(param);
  // A read after the end is counted and not failed here, so the decoder's run finishes and the
  // caller checks the count.
  if (io.ended) {
    ++io.readsAfterEnd;
  }
  // The smallest of three limits: the room in the decoder's buffer, the piece size asked for by
  // the test, and what is left of the stream. With 7 bytes left and pieces of 3, the reads return
  // 3, 3, 1 and then 0.
  const size_t n = std::min({capacity, io.nextPiece(), io.stream->size() - io.pos});
  if (n == 0) {
    io.ended = true;
    return 0;
  }
  std::memcpy(buffer, io.stream->data() + io.pos, n);
  io.pos += n;
  return n;
}

bool WritePiece(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<PieceIo*>(param);
  // The number of calls recorded so far is the index of this call, so the comparison has to come
  // before the push_back. With `refuseAtWrite` = -1 it does not match.
  if (static_cast<int>(io.run->writeSizes.size()) == io.refuseAtWrite) {
    // The refused call is recorded too, so a test can see that it was the last one. Its bytes are
    // not added to `data`.
    io.run->writeSizes.push_back(size);
    return false;
  }
  io.run->writeSizes.push_back(size);
  io.run->data.insert(io.run->data.end(), data, data + size);
  return true;
}

// Decodes with reads of `nextPiece()` bytes (at least 1 while input lasts).
Decoded Decode(const Bytes& stream, std::function<size_t()> nextPiece, int refuseAtWrite = -1) {
  // `io` points at the local `run`, which the callbacks fill while ExpandStream is running. The
  // read count is kept in `io` and has to be copied over before the return.
  Decoded run;
  PieceIo io{&stream, 0, std::move(nextPiece), false, 0, &run, refuseAtWrite};
  run.result = ExpandStream(ReadPiece, WritePiece, &io);
  run.readsAfterEnd = io.readsAfterEnd;
  return run;
}

Decoded DecodeInPieces(const Bytes& stream, size_t piece) {
  return Decode(stream, [piece] { return piece; });
}

// Every way of feeding a stream gives the same result and data.
void ExpectSameInPieces(const Bytes& stream, const ExpandResult& expected,
                        const Bytes& expectedData) {
  // Pieces of 1 byte split every symbol longer than 8 bits between reads, 3 and 8 shift where the
  // splits fall, and 1 << 20 hands over as much as the decoder's buffer takes.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE("read pieces of " + std::to_string(piece));
    const Decoded run = DecodeInPieces(stream, piece);
    EXPECT_EQ(run.result.error, expected.error);
    EXPECT_EQ(run.result.streamBytes, expected.streamBytes);
    EXPECT_EQ(run.result.dataBytes, expected.dataBytes);
    EXPECT_EQ(run.result.dictionarySize, expected.dictionarySize);
    EXPECT_EQ(run.data, expectedData);
    // After a read has returned 0 the decoder must not read again, neither on success nor on a
    // fault.
    EXPECT_EQ(run.readsAfterEnd, 0);
    // Each write must carry data and stay within 36 KiB. Empty writes are an error even at the end
    // of a run.
    for (size_t size : run.writeSizes) {
      EXPECT_GT(size, 0u);
      EXPECT_LE(size, size_t{36} * 1024);
    }
  }
}

// Decodes a stream that must be valid and return `expected`.
void ExpectDecodes(const Bytes& stream, const Bytes& expected) {
  Bytes data;
  const ExpandResult result = ExpandBuffer(stream, data);
  // ASSERT leaves this helper only, so the calling test goes on with its next stream.
  ASSERT_EQ(result.error, ExpandError::kNone) << ExpandErrorMessage(result.error);
  EXPECT_EQ(result.streamBytes, stream.size());
  EXPECT_EQ(result.dataBytes, expected.size());
  // The second stream byte is the number of low offset bits: 4, 5 and 6 stand for dictionaries of
  // 1024, 2048 and 4096 bytes.
  EXPECT_EQ(result.dictionarySize, 64u << stream[1]);
  // The sizes must agree before the contents are compared, because std::mismatch below walks
  // `expected` over the length of `data`.
  ASSERT_EQ(data.size(), expected.size());
  EXPECT_TRUE(data == expected) << "first difference at "
                                << std::mismatch(data.begin(), data.end(), expected.begin()).first -
                                       data.begin();
}

void ExpectTokensDecode(unsigned distLowBits, const std::vector<Token>& tokens) {
  ExpectDecodes(Encode(distLowBits, tokens), ExpandTokens(tokens));
}

// --- The known streams ---------------------------------------------------------

// The known streams that are given byte for byte (known_streams.h).
std::vector<KnownStream> ListedStreams() {
  std::vector<KnownStream> listed;
  for (KnownStream& known : known::KnownStreams()) {
    // Entries without stream bytes are left out; the tests that use this list read stream[1] and
    // compare whole streams.
    if (!known.stream.empty()) {
      listed.push_back(std::move(known));
    }
  }
  return listed;
}

}  // namespace
}  // namespace kx9::expand

namespace kx9::known {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// KnownStream. That is why kx9::expand is closed above and opened again below. Failure messages
// then show the name instead of the object's contents.
void PrintTo(const KnownStream& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace kx9::known

namespace kx9::expand {
namespace {

class ExpandKnownStream : public testing::TestWithParam<KnownStream> {};

TEST_P(ExpandKnownStream, DecodesToItsData) {
  const Bytes& stream = GetParam().stream;
  ExpectDecodes(stream, GetParam().input);
  // `error` keeps its default here and is compared with the error of each run, so that default has
  // to be kNone.
  ExpandResult expected;
  expected.streamBytes = stream.size();
  expected.dataBytes = GetParam().input.size();
  expected.dictionarySize = 64u << stream[1];
  ExpectSameInPieces(stream, expected, GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(Documented, ExpandKnownStream, testing::ValuesIn(ListedStreams()),
                         [](const testing::TestParamInfo<KnownStream>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // list and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The test writer reproduces the known streams from their tokens, so the
// streams it builds below are in the same format.
TEST(ExpandWriter, ReproducesDocumentedStreams) {
  for (const KnownStream& c : ListedStreams()) {
    SCOPED_TRACE(c.name);
    // The comparison covers whole streams, so the header, the symbols, the end symbol and the
    // padding of the test writer are all checked.
    EXPECT_EQ(Encode(oracle::LowBitsFor(c.dictionarySize), c.tokens), c.stream);
  }
}

// --- Streams built here -------------------------------------------------------

const unsigned kAllLowBits[] = {4, 5, 6};

std::vector<Token> Literals(uint64_t seed, size_t count) {
  Random rng(seed);
  std::vector<Token> tokens;
  for (size_t i = 0; i < count; ++i) {
    tokens.push_back(Lit(static_cast<uint8_t>(rng())));
  }
  return tokens;
}

TEST(ExpandBuilt, EveryMatchLength) {
  // The length also seeds the literals and picks the offset. With 20 literals in front, `length %
  // 20` is 0 to 19 and so within the data, for example offset 18 for length 518.
  for (unsigned lowBits : kAllLowBits) {
    for (uint32_t length = 2; length <= 518; ++length) {
      SCOPED_TRACE("length " + std::to_string(length) + ", low bits " + std::to_string(lowBits));
      std::vector<Token> tokens = Literals(length, 20);
      tokens.push_back(Match(length, length % 20));
      tokens.push_back(Lit(0x5A));
      // Offset 0 repeats the byte just written, so this match must give `length` copies of 0x5A. A
      // wrong byte count in the first match would shift them and show up in the comparison.
      tokens.push_back(Match(length, 0));
      ExpectTokensDecode(lowBits, tokens);
    }
  }
}

TEST(ExpandBuilt, LengthGroupBoundaries) {
  // The first length of each of the 16 groups. Testing one less and one more covers both sides of
  // each boundary: 263 is the last length of its group and 264 the first of the next.
  const uint32_t firsts[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
  for (unsigned lowBits : kAllLowBits) {
    for (uint32_t first : firsts) {
      for (uint32_t length : {first - 1, first, first + 1}) {
        // Only 2 - 1 = 1 is dropped here, as it is below the shortest match; the largest value
        // tried is 265.
        if (length < 2 || length > 518) {
          continue;
        }
        SCOPED_TRACE("length " + std::to_string(length));
        std::vector<Token> tokens = Literals(first, 3);
        tokens.push_back(Match(length, 2));
        ExpectTokensDecode(lowBits, tokens);
      }
    }
  }
}

// 517 and 518 are lengths the compressor never sends but the format carries;
// 519 is the end symbol.
TEST(ExpandBuilt, FormatOnlyLengths517And518) {
  for (unsigned lowBits : kAllLowBits) {
    ExpectTokensDecode(lowBits, {Lit(1), Lit(2), Lit(3), Match(517, 2), Match(518, 0)});
    const Bytes stream = Encode(lowBits, {Lit(7), Match(518, 0)});
    Bytes data;
    ASSERT_EQ(ExpandBuffer(stream, data).error, ExpandError::kNone);
    // One literal and 518 copies of it make 519 bytes.
    EXPECT_EQ(data, Repeat(7, 519));
  }
}

TEST(ExpandBuilt, EveryDistanceCodeAndLowBits) {
  for (unsigned lowBits : kAllLowBits) {
    SCOPED_TRACE("low bits " + std::to_string(lowBits));
    const uint32_t dictionarySize = 64u << lowBits;
    // A full dictionary of literals comes first, so that even the largest offset, `dictionarySize`
    // - 1, points into existing data.
    std::vector<Token> tokens = Literals(lowBits, dictionarySize);
    for (uint32_t offset = 0; offset < dictionarySize; ++offset) {
      // Lengths 3 to 7, not 2, because a length-2 match cannot reach beyond offset 255. The
      // literal after each match keeps changing the data, so that a wrong offset is likely to give
      // different bytes.
      tokens.push_back(Match(3 + offset % 5, offset));
      tokens.push_back(Lit(static_cast<uint8_t>(offset)));
    }
    for (uint32_t code = 0; code < 64; ++code) {
      // Each distance code again with all its low bits set and the longest match. With 4 low bits,
      // code 63 gives (63 << 4) | 15 = 1023, the farthest offset of that dictionary.
      tokens.push_back(Match(518, (code << lowBits) | ((1u << lowBits) - 1)));
    }
    ExpectTokensDecode(lowBits, tokens);
  }
}

TEST(ExpandBuilt, ShortMatchOffsets0To255) {
  for (unsigned lowBits : kAllLowBits) {
    // 256 literals are just enough for offset 255, the farthest a length-2 match can reach.
    std::vector<Token> tokens = Literals(99, 256);
    for (uint32_t offset = 0; offset < 256; ++offset) {
      tokens.push_back(Match(2, offset));
    }
    ExpectTokensDecode(lowBits, tokens);
  }
}

TEST(ExpandBuilt, LongOverlappingMatches) {
  for (unsigned lowBits : kAllLowBits) {
    for (uint32_t offset = 0; offset < 20; ++offset) {
      SCOPED_TRACE("offset " + std::to_string(offset));
      // With `offset` + 1 literals the first match starts at the very first byte. A match longer
      // than `offset` + 1 reads bytes it has written itself: offset 4 and length 518 repeat the
      // same five bytes, which a plain block copy would get wrong.
      std::vector<Token> tokens = Literals(offset, offset + 1);
      for (uint32_t length : {518u, 517u, 300u, 9u, 3u, 518u}) {
        tokens.push_back(Match(length, offset));
      }
      ExpectTokensDecode(lowBits, tokens);
    }
  }
}

TEST(ExpandBuilt, EndOnAByteBoundaryHasNoPadding) {
  // Eight literals and the end symbol: 8 x 9 + 16 = 88 bits.
  std::vector<Token> tokens = Literals(1, 8);
  Bytes stream = Encode(4, tokens);
  // Two header bytes and 88 / 8 = 11 bytes of symbols.
  EXPECT_EQ(stream.size(), 2u + 11u);
  ExpectDecodes(stream, ExpandTokens(tokens));

  // Random streams whose bits happen to fill their last byte.
  int found = 0;
  // Runs until 50 fitting streams are found, not for a fixed number of seeds, since only some
  // streams end on a byte boundary.
  for (uint64_t seed = 0; found < 50; ++seed) {
    const std::vector<Token> random = RandomTokens(seed, 4 + seed % 3, 1 + seed % 300);
    // The writer must get the same number of low bits as RandomTokens, or the offsets would not
    // fit the stream's dictionary.
    StreamWriter writer(4 + seed % 3);
    for (const Token& token : random) {
      writer.Add(token);
    }
    writer.End();
    if (writer.bitCount() % 8 != 0) {
      continue;
    }
    ++found;
    ExpectDecodes(writer.bytes(), ExpandTokens(random));
    Bytes extended = writer.bytes();
    // With no padding bits left, even a zero byte is a trailing byte and must not pass as padding.
    extended.push_back(0);
    Bytes data;
    EXPECT_EQ(ExpandBuffer(extended, data).error, ExpandError::kTrailingBytes);
  }
}

TEST(ExpandBuilt, RandomStreamsCrossingManyBlocks) {
  for (unsigned lowBits : kAllLowBits) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      // With 90 percent literals the stream stays large, which the size check below relies on.
      const std::vector<Token> tokens = RandomTokens(seed * 10 + lowBits, lowBits, 600000, 90);
      const Bytes stream = Encode(lowBits, tokens);
      ASSERT_GT(stream.size(), 20u * 2048u);
      const Bytes expected = ExpandTokens(tokens);
      ExpectDecodes(stream, expected);

      ExpandResult result;
      result.streamBytes = stream.size();
      result.dataBytes = expected.size();
      result.dictionarySize = 64u << lowBits;
      ExpectSameInPieces(stream, result, expected);

      Random rng(seed);
      // Piece sizes of 1 to 5000 bytes, drawn anew for each read, put the read boundaries at
      // irregular places that the fixed sizes do not reach.
      const Decoded run = Decode(stream, [&rng] { return size_t{1} + rng() % 5000; });
      EXPECT_EQ(run.result.error, ExpandError::kNone);
      EXPECT_TRUE(run.data == expected);
    }
  }
}

TEST(ExpandBuilt, MegabytesFedOneByteAtATime) {
  // Mostly long matches: about 8 MB of data from a stream of a few hundred KB.
  const std::vector<Token> tokens = RandomTokens(2024, 6, 8u << 20, 5);
  const Bytes stream = Encode(6, tokens);
  const Bytes expected = ExpandTokens(tokens);
  const Decoded run = DecodeInPieces(stream, 1);
  ASSERT_EQ(run.result.error, ExpandError::kNone) << ExpandErrorMessage(run.result.error);
  EXPECT_EQ(run.result.streamBytes, stream.size());
  EXPECT_EQ(run.result.dataBytes, expected.size());
  EXPECT_TRUE(run.data == expected);
  // No write may exceed 36 KiB, so the data needs at least this many calls. A decoder that held
  // everything back for a single write would fail here.
  EXPECT_GT(run.writeSizes.size(), expected.size() / (36u * 1024u));
  for (size_t size : run.writeSizes) {
    ASSERT_GT(size, 0u);
    ASSERT_LE(size, 36u * 1024u);
  }
}

TEST(ExpandBuilt, EmptyDataMakesNoWrite) {
  // A header followed directly by the end symbol: a valid stream of no data, for which the write
  // callback must not be called at all.
  const Decoded run = DecodeInPieces(Hex("00 05 01 FF"), 1);
  EXPECT_EQ(run.result.error, ExpandError::kNone);
  EXPECT_TRUE(run.writeSizes.empty());
}

// --- Malformed streams --------------------------------------------------------

struct BadStream {
  // `streamBytes` is the index of the byte that holds the fault: 0 or 1 for a bad header byte, the
  // last byte for bad padding, the first extra byte for trailing data. For a truncated stream it
  // is the full input size.
  const char* name;
  Bytes stream;
  ExpandError error;
  uint64_t streamBytes;
  Bytes dataBefore;  // the data handed out before the fault
};

void PrintTo(const BadStream& c, std::ostream* os) {
  *os << c.name;
}

class ExpandBadStream : public testing::TestWithParam<BadStream> {};

TEST_P(ExpandBadStream, NamesTheFault) {
  const BadStream& c = GetParam();
  Bytes data;
  const ExpandResult result = ExpandBuffer(c.stream, data);
  EXPECT_EQ(result.error, c.error) << ExpandErrorMessage(result.error);
  EXPECT_EQ(result.streamBytes, c.streamBytes);
  // The data decoded before the fault is still handed out, and `dataBytes` must count exactly
  // that.
  EXPECT_EQ(data, c.dataBefore);
  EXPECT_EQ(result.dataBytes, c.dataBefore.size());
  // The result of the whole-buffer run becomes the expectation for the piecewise runs, so a fault
  // must be reported alike wherever the reads split the stream.
  ExpectSameInPieces(c.stream, result, c.dataBefore);
}

// A stream of `literals` bytes 0, 1, 2, ... and then one match.
Bytes LiteralsThenMatch(unsigned lowBits, uint32_t literals, uint32_t length, uint32_t offset) {
  std::vector<Token> tokens;
  for (uint32_t i = 0; i < literals; ++i) {
    // The cast wraps after 255, so literal 256 is 0 again. Counting below wraps in the same way
    // and gives the matching data.
    tokens.push_back(Lit(static_cast<uint8_t>(i)));
  }
  tokens.push_back(Match(length, offset));
  return Encode(lowBits, tokens);
}

Bytes Counting(uint32_t count) {
  Bytes data;
  for (uint32_t i = 0; i < count; ++i) {
    data.push_back(static_cast<uint8_t>(i));
  }
  return data;
}

// Literals 0, 1, 2, ... and a match whose offset reaches one byte too far; the
// fault lies in the byte that holds the match's last bit.
BadStream DistanceCase(const char* name, unsigned lowBits, uint32_t literals, uint32_t length,
                       uint32_t offset) {
  StreamWriter writer(lowBits);
  for (uint32_t i = 0; i < literals; ++i) {
    writer.Add(Lit(static_cast<uint8_t>(i)));
  }
  writer.Add(Match(length, offset));
  // The count has to be taken before End() adds the end symbol. The last bit of n bits has index n
  // - 1: after 24 bits it is bit 23, in byte 2, where 24 / 8 would name byte 3.
  const uint64_t faultByte = (writer.bitCount() - 1) / 8;
  writer.End();
  // The expected data is the literals alone: a match with a bad offset must not write even a part
  // of its bytes.
  return {name, writer.bytes(), ExpandError::kDistanceBeforeStart, faultByte, Counting(literals)};
}

// Takes the stream by value and changes the copy. The mask can set bits but not clear them, which
// suits padding bits, as these are zero in a valid stream.
Bytes WithByte(Bytes stream, size_t index, uint8_t orMask) {
  stream[index] |= orMask;
  return stream;
}

Bytes Appended(Bytes stream, Bytes extra) {
  stream.insert(stream.end(), extra.begin(), extra.end());
  return stream;
}

// In 00 04 82 02 FE 01 the literal 0x41 takes 9 bits and the end symbol 16. These 25 bits leave
// one used bit in the last byte, index 5, and the PaddingBit cases set others there. OnlyBadByte0
// expects the bad mode to be reported even though the second header byte is absent too.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ExpandBadStream,
    testing::Values(
        BadStream{"EmptyInput", {}, ExpandError::kTruncated, 0, {}},
        BadStream{"OnlyByte0", Hex("00"), ExpandError::kTruncated, 1, {}},
        BadStream{"OnlyHeader", Hex("00 04"), ExpandError::kTruncated, 2, {}},
        BadStream{"OnlyBadByte0", Hex("01"), ExpandError::kBadLiteralMode, 0, {}},
        BadStream{"Header0003", Hex("00 03"), ExpandError::kBadDictionaryCode, 1, {}},
        BadStream{"Header0007", Hex("00 07"), ExpandError::kBadDictionaryCode, 1, {}},
        BadStream{"Header0104", Hex("01 04"), ExpandError::kBadLiteralMode, 0, {}},
        BadStream{"Header0000Stream", Hex("00 00 01 FF"), ExpandError::kBadDictionaryCode, 1, {}},
        BadStream{"Header0003Stream", Hex("00 03 01 FF"), ExpandError::kBadDictionaryCode, 1, {}},
        BadStream{"Header0007Stream", Hex("00 07 01 FF"), ExpandError::kBadDictionaryCode, 1, {}},
        BadStream{"Header00FFStream", Hex("00 FF 01 FF"), ExpandError::kBadDictionaryCode, 1, {}},
        BadStream{"Header0104Stream", Hex("01 04 01 FF"), ExpandError::kBadLiteralMode, 0, {}},
        BadStream{"HeaderFF06Stream", Hex("FF 06 01 FF"), ExpandError::kBadLiteralMode, 0, {}},
        BadStream{"TruncatedEndSymbol", Hex("00 04 01"), ExpandError::kTruncated, 3, {}},
        BadStream{"TruncatedLiteral", Hex("00 04 82"), ExpandError::kTruncated, 3, {}},
        BadStream{"TruncatedAfterLiteral", Hex("00 04 82 02"), ExpandError::kTruncated, 4, {0x41}},
        // A length-2 match's offset bits (or a longer one's) cut off.
        BadStream{"TruncatedOffsetBits", Hex("00 04 82 04 ED"), ExpandError::kTruncated, 5,
                  Hex("41 41")},
        DistanceCase("MatchFirstLength2", 4, 0, 2, 0),
        DistanceCase("MatchFirstLength3", 4, 0, 3, 0),
        DistanceCase("MatchFirstLength518", 6, 0, 518, 4095),
        DistanceCase("OneByteOffset1Length2", 4, 1, 2, 1),
        DistanceCase("OneByteOffset1Length3", 4, 1, 3, 1),
        DistanceCase("FiveBytesOffset5Length2", 5, 5, 2, 5),
        DistanceCase("FiveBytesOffset5Length518", 6, 5, 518, 5),
        DistanceCase("Bytes255Offset255Length2", 4, 255, 2, 255),
        DistanceCase("Bytes1023Offset1023", 4, 1023, 3, 1023),
        DistanceCase("Bytes2047Offset2047", 5, 2047, 517, 2047),
        DistanceCase("Bytes4095Offset4095", 6, 4095, 4, 4095),
        BadStream{"PaddingBit1", Hex("00 04 82 02 FE 03"), ExpandError::kNonZeroPadding, 5, {0x41}},
        BadStream{"PaddingBit7", Hex("00 04 82 02 FE 81"), ExpandError::kNonZeroPadding, 5, {0x41}},
        BadStream{
            "PaddingAllSet", Hex("00 04 82 02 FE FF"), ExpandError::kNonZeroPadding, 5, {0x41}},
        BadStream{"PaddingBit2Of4K", Hex("00 06 82 08 FD 20 E0 3F"), ExpandError::kNonZeroPadding,
                  7, Hex("41 42 41 42 41")},
        BadStream{"TrailingZeroByte", Hex("00 04 01 FF 00"), ExpandError::kTrailingBytes, 4, {}},
        BadStream{
            "TrailingFFByte", Hex("00 04 82 02 FE 01 FF"), ExpandError::kTrailingBytes, 6, {0x41}},
        BadStream{"TrailingTwoBytes", Hex("00 06 82 08 FD 20 E0 1F 00 00"),
                  ExpandError::kTrailingBytes, 8, Hex("41 42 41 42 41")},
        BadStream{
            "TrailingHeader", Hex("00 04 01 FF 00 04 01 FF"), ExpandError::kTrailingBytes, 4, {}}),
    [](const testing::TestParamInfo<BadStream>& info) { return std::string(info.param.name); });

// An offset reaching the first byte of the data is fine; one more is not.
TEST(ExpandMalformed, DistanceBoundary) {
  struct Case {
    unsigned lowBits;
    uint32_t literals;
    uint32_t length;
  };
  const Case cases[] = {{4, 1, 2},    {4, 1, 3},      {5, 7, 2},    {6, 7, 518},
                        {4, 255, 2},  {4, 256, 2},    {4, 1023, 3}, {4, 1024, 9},
                        {5, 2047, 3}, {6, 4095, 517}, {6, 4096, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("literals " + std::to_string(c.literals) + ", length " + std::to_string(c.length));
    // The farthest reach for this length, as in RandomTokens.
    const uint32_t limit = c.length == 2 ? 256 : 64u << c.lowBits;
    // With 7 literals, length 2 and 5 low bits the limit is 256 and `reachesFirst` is 6, so the
    // match copies the bytes 0 and 1.
    const uint32_t reachesFirst = std::min(c.literals, limit) - 1;
    Bytes data;
    Bytes expected = Counting(c.literals);
    for (uint32_t i = 0; i < c.length; ++i) {
      // `expected` grows with each step, so the index moves on by one and may run into bytes added
      // by this loop. That gives the right result for overlapping matches as well.
      expected.push_back(expected[expected.size() - reachesFirst - 1]);
    }
    EXPECT_EQ(
        ExpandBuffer(LiteralsThenMatch(c.lowBits, c.literals, c.length, reachesFirst), data).error,
        ExpandError::kNone);
    EXPECT_EQ(data, expected);
    // When the literals already fill the reach, as with 256 of them and length 2, the next offset
    // cannot be written in the format, so there is no failing half to test.
    if (reachesFirst + 1 < limit) {
      const ExpandResult result =
          ExpandBuffer(LiteralsThenMatch(c.lowBits, c.literals, c.length, reachesFirst + 1), data);
      EXPECT_EQ(result.error, ExpandError::kDistanceBeforeStart);
      // `data` still held the output of the first call, so this also requires ExpandBuffer to
      // replace old contents.
      EXPECT_EQ(data, Counting(c.literals));
    }
  }
}

// Shared by the truncation, guard-page and mutation tests. The first two decode every prefix of a
// stream, so their cost grows with the square of its size; keep the streams added here small.
std::vector<Bytes> ValidStreams() {
  std::vector<Bytes> streams = {
      Hex("00 04 01 FF"),
      Hex("00 04 82 02 FE 01"),
      Hex("00 06 F0 E4 D1 FB 42 C0 3F"),
      Hex("00 04 C2 88 19 13 B5 8B 4C 19 A9 8F DB 05 FC 03"),
      Hex("00 04 C2 88 01 00 30 07 3C 61 A2 E0 6D 1D F0 0F"),
  };
  for (unsigned lowBits : kAllLowBits) {
    streams.push_back(Encode(lowBits, RandomTokens(lowBits, lowBits, 6000)));
    streams.push_back(Encode(lowBits, RandomTokens(lowBits + 100, lowBits, 20000, 3)));
  }
  return streams;
}

TEST(ExpandMalformed, TruncationAtEveryLength) {
  for (const Bytes& stream : ValidStreams()) {
    Bytes full;
    ASSERT_EQ(ExpandBuffer(stream, full).error, ExpandError::kNone);
    // Every proper prefix must count as truncated, because the last byte holds at least the final
    // bit of the end symbol. Sizes 0 and 1 cut into the header.
    for (size_t size = 0; size < stream.size(); ++size) {
      const Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(size));
      Bytes data;
      const ExpandResult result = ExpandBuffer(prefix, data);
      ASSERT_EQ(result.error, ExpandError::kTruncated) << "prefix of " << size << " bytes";
      ASSERT_EQ(result.streamBytes, size);
      // A truncated run may hand out less than the full data but not more. This check also keeps
      // std::equal below inside `full`.
      ASSERT_LE(data.size(), full.size());
      ASSERT_TRUE(std::equal(data.begin(), data.end(), full.begin()));
    }
  }
}

TEST(ExpandMalformed, EveryPaddingBitAndTrailingByte) {
  int padded = 0;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    const unsigned lowBits = 4 + seed % 3;
    // Seed 0 asks for 0 bytes, so the stream made of the end symbol alone is covered too.
    const std::vector<Token> tokens = RandomTokens(seed, lowBits, seed * 37);
    StreamWriter writer(lowBits);
    for (const Token& token : tokens) {
      writer.Add(token);
    }
    writer.End();
    const Bytes& stream = writer.bytes();
    // The number of bits used in the last byte, with a full byte counted as 8 so that the loop
    // below does not run. If 3 bits are used, bits 3 to 7 are padding and each is set in turn.
    const unsigned usedBits = writer.bitCount() % 8 == 0 ? 8 : writer.bitCount() % 8;
    for (unsigned bit = usedBits; bit < 8; ++bit) {
      ++padded;
      Bytes data;
      const ExpandResult result =
          ExpandBuffer(WithByte(stream, stream.size() - 1, static_cast<uint8_t>(1u << bit)), data);
      EXPECT_EQ(result.error, ExpandError::kNonZeroPadding);
      EXPECT_EQ(result.streamBytes, stream.size() - 1);
      // Padding comes after the end symbol, so by then all the data must have been handed out.
      EXPECT_TRUE(data == ExpandTokens(tokens));
    }
    for (uint8_t extra : {0x00, 0x01, 0x80, 0xFF}) {
      Bytes data;
      const ExpandResult result = ExpandBuffer(Appended(stream, {extra}), data);
      EXPECT_EQ(result.error, ExpandError::kTrailingBytes);
      EXPECT_EQ(result.streamBytes, stream.size());
      EXPECT_TRUE(data == ExpandTokens(tokens));
    }
  }
  // Makes sure the loop over padding bits really ran; it would pass without testing anything if
  // the streams all ended on a byte boundary.
  EXPECT_GT(padded, 100);
}

TEST(ExpandMalformed, TrailingByteInALaterRead) {
  const Bytes stream = Hex("00 04 82 02 FE 01 00");
  // The valid stream is 6 bytes long and 1, 2 and 6 all divide it, so the extra byte arrives in a
  // read of its own. The decoder has to ask for more input after the end symbol to notice it.
  for (size_t piece : {1, 2, 6}) {
    const Decoded run = DecodeInPieces(stream, piece);
    EXPECT_EQ(run.result.error, ExpandError::kTrailingBytes);
    EXPECT_EQ(run.result.streamBytes, 6u);
    EXPECT_EQ(run.readsAfterEnd, 0);
  }
}

// --- Callbacks ----------------------------------------------------------------

TEST(ExpandCallbacks, WriteRefusedStopsTheRun) {
  // Refuses the very first write. The call is recorded, but its byte does not count as handed out,
  // so `dataBytes` stays 0.
  const Decoded first = Decode(
      Hex("00 04 82 02 FE 01"), [] { return size_t{100}; }, 0);
  EXPECT_EQ(first.result.error, ExpandError::kWriteRefused);
  EXPECT_EQ(first.result.dataBytes, 0u);
  EXPECT_EQ(first.writeSizes.size(), 1u);

  // A megabyte of data needs far more than three writes of at most 36 KiB, so the refusal at index
  // 2 falls in the middle of the run.
  const std::vector<Token> tokens = RandomTokens(5, 5, 1u << 20, 10);
  const Bytes stream = Encode(5, tokens);
  const Bytes expected = ExpandTokens(tokens);
  const Decoded third = Decode(
      stream, [] { return size_t{4096}; }, 2);
  EXPECT_EQ(third.result.error, ExpandError::kWriteRefused);
  ASSERT_EQ(third.writeSizes.size(), 3u);  // no write after the refusal
  EXPECT_EQ(third.result.dataBytes, third.writeSizes[0] + third.writeSizes[1]);
  EXPECT_EQ(third.data.size(), third.result.dataBytes);
  EXPECT_TRUE(std::equal(third.data.begin(), third.data.end(), expected.begin()));
  // The run must stop at the refusal and not decode the rest of the stream first.
  EXPECT_LT(third.result.streamBytes, stream.size());
  EXPECT_EQ(third.result.dictionarySize, 2048u);
}

TEST(ExpandCallbacks, ErrorMessagesAreDistinctEnglish) {
  // The list is kept by hand: a new ExpandError value has to be added here to be tested.
  const ExpandError errors[] = {ExpandError::kNone,
                                ExpandError::kBadLiteralMode,
                                ExpandError::kBadDictionaryCode,
                                ExpandError::kTruncated,
                                ExpandError::kDistanceBeforeStart,
                                ExpandError::kNonZeroPadding,
                                ExpandError::kTrailingBytes,
                                ExpandError::kWriteRefused};
  std::vector<std::string> messages;
  for (ExpandError error : errors) {
    const std::string message = ExpandErrorMessage(error);
    EXPECT_GT(message.size(), 5u);
    // Looks among the messages stored so far, so each pair is compared once.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), message), 0) << message;
    messages.push_back(message);
  }
  // A value outside the enumeration must still give a text that is neither null nor empty.
  EXPECT_NE(std::string(ExpandErrorMessage(static_cast<ExpandError>(99))), "");
}

#if defined(__unix__)
// The stream ends right before an unreadable page, so a read past its end
// would crash at once.
TEST(ExpandCallbacks, BufferAgainstAGuardPage) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(map);
  // Two pages were mapped and the second now faults on any access. The first stays writable and
  // receives the streams.
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  for (const Bytes& stream : ValidStreams()) {
    // A longer stream would not fit into the one writable page, and `at` would fall before the
    // mapping.
    if (stream.size() > page) {
      continue;
    }
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      // Places the data so that its last byte is the last one of the writable page. With `cut` = 0
      // the pointer is the guard page itself, so an empty input must not be read at all.
      uint8_t* at = base + page - cut;
      std::memcpy(at, stream.data(), cut);
      Bytes data;
      const ExpandResult result = ExpandBuffer({at, cut}, data);
      EXPECT_EQ(result.error, cut == stream.size() ? ExpandError::kNone : ExpandError::kTruncated);
    }
  }
  munmap(map, 2 * page);
}
#endif

// --- Robustness ---------------------------------------------------------------

void ExpectSaneResult(const Bytes& input) {
  // What must hold for any input at all: a known error code, counts that match the output, and no
  // position beyond the input.
  Bytes data;
  const ExpandResult result = ExpandBuffer(input, data);
  // The range check relies on kWriteRefused being the last value of ExpandError.
  ASSERT_LE(static_cast<int>(result.error), static_cast<int>(ExpandError::kWriteRefused));
  ASSERT_NE(result.error, ExpandError::kWriteRefused);
  ASSERT_EQ(result.dataBytes, data.size());
  ASSERT_LE(result.streamBytes, input.size());
  // Success and truncation both mean that the whole input was used up; the other errors may stop
  // earlier.
  if (result.error == ExpandError::kNone || result.error == ExpandError::kTruncated) {
    ASSERT_EQ(result.streamBytes, input.size());
  }
  ASSERT_NE(ExpandErrorMessage(result.error), nullptr);
}

TEST(ExpandRobustness, RandomGarbage) {
  // A fixed seed makes each run of the test use the same inputs.
  Random rng(0x6B7839);
  for (int i = 0; i < 60000; ++i) {
    Bytes input(rng() % (i % 10 == 0 ? 3000 : 64));
    for (uint8_t& byte : input) {
      byte = static_cast<uint8_t>(rng());
    }
    // Every second input gets a valid header. Only 3 of the 65536 possible header pairs are
    // accepted, so almost all fully random inputs would stop at the header and leave the symbol
    // decoding untested.
    if (input.size() >= 2 && i % 2 == 0) {
      input[0] = 0;
      input[1] = static_cast<uint8_t>(4 + rng() % 3);
    }
    ExpectSaneResult(input);
    // Running in pieces is slower, so only each hundredth input gets it. These are also multiples
    // of 10 and of 2, so they come from the longer inputs, up to 2999 bytes, and have a valid
    // header if they hold two bytes.
    if (i % 100 == 0) {
      Bytes data;
      const ExpandResult whole = ExpandBuffer(input, data);
      ExpectSameInPieces(input, whole, data);
    }
  }
}

TEST(ExpandRobustness, MutatedValidStreams) {
  Random rng(77);
  for (const Bytes& stream : ValidStreams()) {
    for (int i = 0; i < 300; ++i) {
      Bytes input = stream;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
        // The index starts at 2 to keep the header valid, so the damage reaches the symbols. Two
        // flips may hit the same bit and cancel out, which does no harm, as ExpectSaneResult
        // accepts success too.
        input[2 + rng() % (input.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      ExpectSaneResult(input);
    }
  }
}

}  // namespace
}  // namespace kx9::expand
