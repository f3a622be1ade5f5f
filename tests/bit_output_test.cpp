// SPDX-License-Identifier: MIT
// The bit writer: exact bytes, block sizes and the byte carried across blocks,
// against the known streams and the test stream writer (stream_writer.h),
// which packs bits one at a time and shares nothing with format/.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bit_output.h"
#include "engine/code_tables.h"
#include "format/limits.h"
#include "tests/support/known_streams.h"
#include "tests/support/stream_writer.h"

namespace kx9 {
namespace {

using format::kLengthSymbolBase;

// Records every write: its size and its bytes.
struct Recorder {
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> stream;

  static void Write(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Recorder*>(param);
    self.sizes.push_back(size);
    self.stream.insert(self.stream.end(), buffer, buffer + size);
  }
};

struct Writer {
  std::unique_ptr<EngineWorkArea> workArea = std::make_unique<EngineWorkArea>();
  Recorder recorder;

  explicit Writer(uint32_t distLowBits = 4) {
    workArea->distLowBits = distLowBits;
    workArea->writeFn = Recorder::Write;
    workArea->param = &recorder;
    BuildCodeTables(*workArea);
    StartOutput(*workArea);
  }
  void Literal(uint8_t b) { PutBits(*workArea, workArea->symbolBits[b], workArea->symbolCodes[b]); }
  void Match(uint32_t length, uint32_t offset) {
    EngineWorkArea& wa = *workArea;
    PutBits(wa, wa.symbolBits[kLengthSymbolBase + length],
            wa.symbolCodes[kLengthSymbolBase + length]);
    const uint32_t low = length == 2 ? 2 : wa.distLowBits;
    const uint32_t code = offset >> low;
    PutBits(wa, wa.distCodeBits[code], wa.distCodes[code]);
    PutBits(wa, low, offset & ((1u << low) - 1));
  }
  const std::vector<uint8_t>& Finish() {
    FinishOutput(*workArea);
    return recorder.stream;
  }
};

// Every known stream given byte for byte, written token by token through the
// engine's code tables and bit writer.
TEST(BitOutput, TheKnownStreamsComeOutExactly) {
  int checked = 0;
  for (const known::KnownStream& example : known::KnownStreams()) {
    if (example.stream.empty()) {
      continue;
    }
    SCOPED_TRACE(std::string(example.name) + ": " + example.what);
    Writer writer(oracle::LowBitsFor(example.dictionarySize));
    for (const oracle::Token& token : example.tokens) {
      if (token.length == 1) {
        writer.Literal(static_cast<uint8_t>(token.value));
      } else {
        writer.Match(token.length, token.value);
      }
    }
    EXPECT_EQ(writer.Finish(), example.stream);
    // Every write but the last carries a full block.
    const std::vector<uint32_t>& sizes = writer.recorder.sizes;
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.size(), example.stream.size() / kBlockSize + 1);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_EQ(sizes[i], kBlockSize);
    }
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

TEST(BitOutput, AFieldThatFillsItsByteMovesToAFreshByte) {
  Writer writer;
  PutBits(*writer.workArea, 5, 0x1F);
  PutBits(*writer.workArea, 3, 0x05);
  EXPECT_EQ(writer.workArea->outBits, 0u);
  EXPECT_EQ(writer.workArea->outBytes, 3u);
  EXPECT_EQ(writer.workArea->outBlock[2], 0xBF);
  EXPECT_EQ(writer.workArea->outBlock[3], 0x00);
  PutBits(*writer.workArea, 2, 0x01);
  EXPECT_EQ(writer.workArea->outBlock[3], 0x01);
}

// Fills the block with whole bytes up to index `bytes`, then `bits` more bits.
void FillTo(Writer& writer, uint32_t bytes, uint32_t bits) {
  while (writer.workArea->outBytes < bytes) {
    PutBits(*writer.workArea, 8, 0xA5);
  }
  if (bits != 0) {
    PutBits(*writer.workArea, bits, 0);
  }
  ASSERT_EQ(writer.workArea->outBytes, bytes);
  ASSERT_EQ(writer.workArea->outBits, bits);
}

TEST(BitOutput, SixteenBitFieldSplitAcrossTheBlockEnd) {
  Writer writer;
  FillTo(writer, kBlockSize - 1, 3);
  PutBits(*writer.workArea, 16, 0xABCD);
  // The first 8 bits took the 5 free bits of byte 2047 and 3 of the carried
  // byte; the block went out; the carried byte now starts the next block.
  ASSERT_EQ(writer.recorder.sizes, std::vector<uint32_t>{kBlockSize});
  EXPECT_EQ(writer.recorder.stream[kBlockSize - 1], static_cast<uint8_t>(0xCD << 3));
  EXPECT_EQ(writer.workArea->outBytes, 1u);
  EXPECT_EQ(writer.workArea->outBits, 3u);
  EXPECT_EQ(writer.workArea->outBlock[0], static_cast<uint8_t>((0xCD >> 5) | (0xAB << 3)));
  EXPECT_EQ(writer.workArea->outBlock[1], static_cast<uint8_t>(0xAB >> 5));
  EXPECT_EQ(writer.workArea->outBlock[kBlockSize], 0);
  EXPECT_EQ(writer.workArea->outBlock[kBlockSize + 1], 0);
}

struct EndCase {
  const char* name;
  uint32_t bytes;  // whole bytes before the end symbol
  uint32_t bits;   // and bits
  std::vector<uint32_t> writes;
};

TEST(BitOutput, WhereTheEndSymbolFallsDecidesTheWrites) {
  const EndCase cases[] = {
      // The end symbol fills byte 2047: the block goes out from PutBits and
      // the final write carries nothing.
      {"stream of exactly 2048 bytes", kBlockSize - 2, 0, {kBlockSize, 0}},
      {"stream of exactly 2 x 2048 bytes", 2 * kBlockSize - 2, 0, {kBlockSize, kBlockSize, 0}},
      // The end symbol ends inside byte 2047: the final write takes the block.
      {"end inside byte 2047", kBlockSize - 3, 3, {kBlockSize}},
      {"end inside byte 2047, 7 bits", kBlockSize - 3, 7, {kBlockSize}},
      // One bit more and the stream needs a byte of the next block.
      {"end one bit into the next block", kBlockSize - 2, 1, {kBlockSize, 1}},
      {"short stream", 100, 5, {103}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Writer writer;
    oracle::StreamWriter reference(4);
    // Fill with 8-bit fields to the wanted block offset (blocks may go out).
    for (uint32_t i = 2; i < c.bytes; ++i) {
      PutBits(*writer.workArea, 8, i & 0xFF);
      reference.Put(8, i & 0xFF);
    }
    if (c.bits != 0) {
      PutBits(*writer.workArea, c.bits, 1);
      reference.Put(c.bits, 1);
    }
    reference.End();
    EXPECT_EQ(writer.Finish(), reference.bytes());
    EXPECT_EQ(writer.recorder.sizes, c.writes);
  }
}

// Random fields of 1 to 16 bits: the blocks, taken in order, are exactly the
// test writer's bit stream; every write but the last has 2048 bytes; between
// calls the bytes after the current one are all 0.
TEST(BitOutput, RandomFieldsMatchTheTestWriter) {
  Random rng(20261231);
  for (int round = 0; round < 20; ++round) {
    Writer writer;
    oracle::StreamWriter reference(4);
    const uint32_t fields = rng.Between(0, 9000);
    for (uint32_t f = 0; f < fields; ++f) {
      const uint32_t nbits = rng.Between(1, 16);
      const auto value = static_cast<uint32_t>(rng() & ((1u << nbits) - 1));
      PutBits(*writer.workArea, nbits, value);
      reference.Put(nbits, value);
      const EngineWorkArea& wa = *writer.workArea;
      ASSERT_LT(wa.outBytes, kBlockSize);
      ASSERT_LT(wa.outBits, 8u);
      ASSERT_EQ(wa.outBlock[wa.outBytes] >> wa.outBits, 0);
      for (uint32_t i = wa.outBytes + 1; i < kOutBlockSize; ++i) {
        ASSERT_EQ(wa.outBlock[i], 0) << "index " << i;
      }
    }
    reference.End();
    EXPECT_EQ(writer.Finish(), reference.bytes());
    const auto& sizes = writer.recorder.sizes;
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_EQ(sizes[i], kBlockSize);
    }
    EXPECT_LE(sizes.back(), kBlockSize);
  }
}

TEST(BitOutput, StartOutputForgetsThePreviousRun) {
  Writer writer;
  for (int i = 0; i < 3000; ++i) {
    writer.Literal(0xFF);
  }
  PutBits(*writer.workArea, 3, 7);
  writer.recorder = Recorder{};
  StartOutput(*writer.workArea);
  EXPECT_EQ(writer.Finish(), known::Named("Empty1K").stream);
}

}  // namespace
}  // namespace kx9
