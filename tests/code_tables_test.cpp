// SPDX-License-Identifier: MIT
// The work-area code tables and the fixed codes they come from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/code_tables.h"
#include "format/codes.h"
#include "format/limits.h"

namespace kx9 {
namespace {

using namespace format;

std::unique_ptr<EngineWorkArea> BuiltTables() {
  auto workArea = std::make_unique<EngineWorkArea>();
  BuildCodeTables(*workArea);
  return workArea;
}

// The bits of a (length, value) pair in send order, as '0'/'1' characters.
std::string SendOrder(uint32_t bits, uint32_t value) {
  std::string sent;
  for (uint32_t bit = 0; bit < bits; ++bit) {
    sent += ((value >> bit) & 1) != 0 ? '1' : '0';
  }
  return sent;
}

TEST(CodeTables, SymbolEntries) {
  struct Case {
    uint32_t index;
    uint32_t bits;
    uint32_t value;
  };
  const Case cases[] = {
      {256, 4, 0x000B},   // length 2
      {257, 3, 0x0007},   // length 3
      {264, 7, 0x0009},   // length 10, first of its group
      {265, 7, 0x0049},   // length 11, extra bit 1
      {518, 16, 0x0001},  // length 264, first of the last group
      {770, 16, 0xFC01},  // length 516, the longest match sent
      {773, 16, 0xFF01},  // the end symbol, length 519
  };
  const auto workArea = BuiltTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(workArea->symbolBits[c.index], c.bits);
    EXPECT_EQ(workArea->symbolCodes[c.index], c.value);
  }
}

TEST(CodeTables, LiteralsAreAZeroFlagAndEightPlainBits) {
  const auto workArea = BuiltTables();
  for (uint32_t b = 0; b < 256; ++b) {
    EXPECT_EQ(workArea->symbolBits[b], 9);
    EXPECT_EQ(workArea->symbolCodes[b], 2 * b);
  }
}

TEST(CodeTables, EndSymbolSendsOneSevenZerosAndEightOnes) {
  const auto workArea = BuiltTables();
  EXPECT_EQ(SendOrder(workArea->symbolBits[kEndSymbol], workArea->symbolCodes[kEndSymbol]),
            "1000000011111111");
}

// Every length symbol is the flag, its group's code, then the offset in the
// group as a plain value; the groups run from 2 to 519 without gaps.
TEST(CodeTables, LengthSymbolsCombineFlagCodeAndExtraBits) {
  const std::string groupCodes[16] = {"101",    "11",     "100",     "011",    "0101",  "0100",
                                      "0011",   "00101",  "00100",   "00011",  "00010", "000011",
                                      "000010", "000001", "0000001", "0000000"};
  const uint32_t groupBase[16] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
  const uint32_t groupExtraBits[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  const auto workArea = BuiltTables();
  for (uint32_t length = 2; length <= 519; ++length) {
    uint32_t group = 15;
    while (groupBase[group] > length) {
      --group;
    }
    const std::string expected =
        "1" + groupCodes[group] + SendOrder(groupExtraBits[group], length - groupBase[group]);
    const uint32_t index = kLengthSymbolBase + length;
    EXPECT_EQ(SendOrder(workArea->symbolBits[index], workArea->symbolCodes[index]), expected)
        << "length " << length;
    EXPECT_EQ(workArea->symbolCodes[index] >> workArea->symbolBits[index], 0u)
        << "bits above the count must be 0, length " << length;
  }
}

TEST(CodeTables, DistanceCodesAreCopiedFromTheFixedCodes) {
  const auto workArea = BuiltTables();
  for (uint32_t i = 0; i < kDistCodeCount; ++i) {
    EXPECT_EQ(workArea->distCodeBits[i], fixedDistCodeBits[i]);
    EXPECT_EQ(workArea->distCodes[i], fixedDistCodes[i]);
  }
  // A few codes in send order, from both ends and the length steps.
  EXPECT_EQ(SendOrder(fixedDistCodeBits[0], fixedDistCodes[0]), "11");
  EXPECT_EQ(SendOrder(fixedDistCodeBits[1], fixedDistCodes[1]), "1011");
  EXPECT_EQ(SendOrder(fixedDistCodeBits[6], fixedDistCodes[6]), "10000");
  EXPECT_EQ(SendOrder(fixedDistCodeBits[7], fixedDistCodes[7]), "011111");
  EXPECT_EQ(SendOrder(fixedDistCodeBits[22], fixedDistCodes[22]), "0100001");
  EXPECT_EQ(SendOrder(fixedDistCodeBits[48], fixedDistCodes[48]), "00001111");
  EXPECT_EQ(SendOrder(fixedDistCodeBits[63], fixedDistCodes[63]), "00000000");
}

// A complete prefix code: no code is a prefix of another, and the code space
// is used up exactly (the Kraft sum is 1).
void ExpectCompletePrefixCode(const std::vector<std::string>& codes) {
  double kraft = 0;
  for (size_t a = 0; a < codes.size(); ++a) {
    kraft += 1.0 / static_cast<double>(1u << codes[a].size());
    for (size_t b = 0; b < codes.size(); ++b) {
      if (a != b) {
        EXPECT_NE(codes[b].compare(0, codes[a].size(), codes[a]), 0)
            << codes[a] << " is a prefix of " << codes[b];
      }
    }
  }
  EXPECT_DOUBLE_EQ(kraft, 1.0);
}

TEST(CodeTables, BothCodeSetsAreCompletePrefixCodes) {
  std::vector<std::string> lengthCodes;
  for (uint32_t g = 0; g < kLengthGroupCount; ++g) {
    lengthCodes.push_back(SendOrder(fixedLenCodeBits[g], fixedLenCodes[g]));
  }
  ExpectCompletePrefixCode(lengthCodes);
  std::vector<std::string> distanceCodes;
  for (uint32_t i = 0; i < kDistCodeCount; ++i) {
    distanceCodes.push_back(SendOrder(fixedDistCodeBits[i], fixedDistCodes[i]));
  }
  ExpectCompletePrefixCode(distanceCodes);
}

TEST(CodeTables, BuildingTwiceGivesTheSameTables) {
  auto workArea = BuiltTables();
  const EngineWorkArea first = *workArea;
  std::memset(workArea->symbolCodes, 0xAB, sizeof workArea->symbolCodes);
  BuildCodeTables(*workArea);
  EXPECT_EQ(std::memcmp(first.symbolCodes, workArea->symbolCodes, sizeof first.symbolCodes), 0);
  EXPECT_EQ(std::memcmp(first.symbolBits, workArea->symbolBits, sizeof first.symbolBits), 0);
}

}  // namespace
}  // namespace kx9
