// SPDX-License-Identifier: MIT
// QAV_Compress called from eight threads at once: every result must be a
// stream that decodes to its own input, or the verbatim copy where one is
// allowed. The calls share the library's one work area, so this holds only
// because the module serialises them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kx9_cmp.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/test_support.h"

namespace {

TEST(OverlappingCalls, EightThreadsOfMixedCallsGetSoundResults) {
  const uint32_t callsPerThread = kx9::EnvOr("KX9_OVERLAP_CALLS", 400);
  const std::vector<kx9::overlap::Bytes> inputs = kx9::overlap::Inputs();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back(
        [&, t] { failures += kx9::overlap::RunThread(QAV_Compress, inputs, t, callsPerThread); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

// Inputs whose streams cannot depend on the call before: every result must
// be byte for byte what the same calls made one after another give.
TEST(OverlappingCalls, EightThreadsGetExactlyTheSerialStreams) {
  const uint32_t callsPerThread = kx9::EnvOr("KX9_OVERLAP_CALLS", 400);
  const std::vector<kx9::overlap::Bytes> inputs = kx9::overlap::HistoryFreeInputs();
  kx9::overlap::SerialStreams streams;
  ASSERT_EQ(kx9::overlap::MakeSerialStreams(QAV_Compress, inputs, streams), "");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      failures += kx9::overlap::RunThreadExact(QAV_Compress, inputs, streams, t, callsPerThread);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

// The same calls made one after another, on one thread: the check itself
// accepts what a serial host gets.
TEST(OverlappingCalls, TheSameCallsOnOneThreadGetSoundResults) {
  const std::vector<kx9::overlap::Bytes> inputs = kx9::overlap::Inputs();
  int failures = 0;
  for (uint32_t t = 0; t < 8; ++t) {
    failures += kx9::overlap::RunThread(QAV_Compress, inputs, t, 50);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
