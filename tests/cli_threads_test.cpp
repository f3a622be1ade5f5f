// SPDX-License-Identifier: MIT
// The tool with -T inside one file: `kx9 -T4 big` and `kx9 -T1 big` give the
// same bytes (and -T0, and -c), on inputs long enough for the threads to
// share them, among them one whose parses never meet.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/test_data.h"

#ifndef KX9_BINARY
#error "KX9_BINARY must name the kx9 executable"
#endif

namespace {

namespace fs = std::filesystem;
using kx9::Bytes;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

int RunTool(const std::string& arguments) {
  const std::string command = std::string("'") + KX9_BINARY + "' " + arguments;
  return std::system(command.c_str());
}

class CliThreads : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kx9_cli_threads_" + std::to_string(static_cast<unsigned long>(::getpid())));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The stream of `input` with `threads`, written next to it by name.
  Bytes Compressed(const fs::path& input, const std::string& threads, const std::string& dict) {
    const fs::path output = folder_ / ("out" + threads + dict + ".kx9");
    EXPECT_EQ(RunTool("-q -f -D " + dict + " " + threads + " -o '" + output.string() + "' '" +
                      input.string() + "'"),
              0);
    return ReadFile(output);
  }

  fs::path folder_;
};

TEST_F(CliThreads, FourThreadsGiveTheBytesOfOne) {
  // 12 MiB of mixed kinds, and 3 MiB of one byte (no two parses meet).
  const auto mix = kx9::corpus::MakeMix(kx9::corpus::BuildCorpus(4 << 20), 12 << 20);
  const fs::path big = folder_ / "big";
  WriteFile(big, Bytes(mix.begin(), mix.end()));
  const fs::path zeros = folder_ / "zeros";
  WriteFile(zeros, Bytes(3 << 20, 0));
  for (const fs::path& input : {big, zeros}) {
    for (const std::string dict : {"1024", "4096"}) {
      SCOPED_TRACE(input.string() + ", dictionary " + dict);
      const Bytes one = Compressed(input, "-T1", dict);
      ASSERT_FALSE(one.empty());
      EXPECT_TRUE(Compressed(input, "-T4", dict) == one);
      EXPECT_TRUE(Compressed(input, "-T0", dict) == one);
    }
  }
  // To standard output, the same.
  const fs::path piped = folder_ / "piped.kx9";
  ASSERT_EQ(RunTool("-q -c -T4 '" + big.string() + "' > '" + piped.string() + "'"), 0);
  EXPECT_TRUE(ReadFile(piped) == Compressed(big, "-T1", "4096"));
  // And it expands to the input.
  const fs::path back = folder_ / "back";
  ASSERT_EQ(RunTool("-q -d -c '" + piped.string() + "' > '" + back.string() + "'"), 0);
  EXPECT_TRUE(ReadFile(back) == Bytes(mix.begin(), mix.end()));
}

}  // namespace
