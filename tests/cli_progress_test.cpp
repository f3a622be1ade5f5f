// SPDX-License-Identifier: MIT
// The tool's progress line as text: whatever the terminal's width, the line
// fits, and what gives way first is the name, then the time left, the rate
// and the sizes, in that order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/progress.h"

namespace {

using kx9::cli::Progress;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliProgressLine, WideTerminalsShowEverything) {
  EXPECT_EQ(Progress::Line("big.bin", 18000000, 40000000, 0.2, 80),
            "kx9: big.bin: 45% 18.0/40.0 MB 90.0 MB/s 0:00 left");
  EXPECT_EQ(Progress::Line("big.bin", 10000000, 1000000000, 1.0, 80),
            "kx9: big.bin: 1% 10.0/1000.0 MB 10.0 MB/s 1:39 left");
  EXPECT_EQ(Progress::Line("big.bin", 10000000, 100000000000, 1.0, 80),
            "kx9: big.bin: 0% 10.0/100000.0 MB 10.0 MB/s 2:46:39 left");
  // A size that is not known has no share and no time left.
  EXPECT_EQ(Progress::Line("stdin", 5000000, 0, 0.5, 80), "kx9: stdin: 5.0 MB 10.0 MB/s");
  // A short name and everything fit a 50-column pane.
  EXPECT_EQ(Progress::Line("big", 18000000, 40000000, 0.2, 50),
            "kx9: big: 45% 18.0/40.0 MB 90.0 MB/s 0:00 left");
}

TEST(CliProgressLine, EveryWidthIsRespected) {
  const std::string names[] = {"a", "big.bin", std::string(100, 'n'),
                               "folder/" + std::string(60, 'x') + "/file.bin",
                               "\xc3\xa9t\xc3\xa9-" + std::string(40, '\xc3') + "z"};
  for (const std::string& name : names) {
    for (size_t width = 1; width <= 200; ++width) {
      for (const uint64_t total : {uint64_t{0}, uint64_t{40000000}}) {
        SCOPED_TRACE(name + " at " + std::to_string(width) + " columns, total " +
                     std::to_string(total));
        const std::string line = Progress::Line(name, 18000000, total, 0.2, width);
        EXPECT_LE(line.size(), width > 1 ? width - 1 : 0) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (width >= 60) {
          EXPECT_TRUE(Contains(line, "MB/s")) << line;
        }
      }
    }
  }
}

TEST(CliProgressLine, TheNameGivesWayFirstThenTheTimeLeftThenTheRate) {
  const std::string name(60, 'n');
  struct Case {
    size_t width;
    std::string line;
  };
  const std::string all = ": 45% 18.0/40.0 MB 90.0 MB/s 0:00 left";
  const Case cases[] = {
      {200, "kx9: " + name + all},
      {104, "kx9: " + name + all},
      {80, "kx9: ..." + std::string(33, 'n') + all},
      {60, "kx9: ..." + std::string(13, 'n') + all},
      // The name is cut down to 12 bytes, the dots included, before any
      // part goes.
      {56, "kx9: ..." + std::string(9, 'n') + all},
      {55, "kx9: ..." + std::string(18, 'n') + ": 45% 18.0/40.0 MB 90.0 MB/s"},
      {50, "kx9: ..." + std::string(13, 'n') + ": 45% 18.0/40.0 MB 90.0 MB/s"},
      {40, "kx9: ..." + std::string(13, 'n') + ": 45% 18.0/40.0 MB"},
      {30, "kx9: ..." + std::string(16, 'n') + ": 45%"},
      {10, "kx9: ...:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(Progress::Line(name, 18000000, 40000000, 0.2, c.width), c.line);
  }
}

// Bytes of a UTF-8 character are never split by the shortening.
TEST(CliProgressLine, ShortNamesStartOnACharacter) {
  std::string name;
  for (int i = 0; i < 30; ++i) {
    name += "\xc3\xa9";  // two bytes each
  }
  for (size_t width = 30; width < 70; ++width) {  // the name never fits whole
    const std::string line = Progress::Line(name, 1, 0, 0, width);
    const size_t start = line.find("...") + 3;
    ASSERT_LT(start, line.size());
    EXPECT_EQ(static_cast<unsigned char>(line[start]), 0xc3u) << width;
  }
}

}  // namespace
