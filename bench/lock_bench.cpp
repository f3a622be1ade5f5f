// SPDX-License-Identifier: MIT
// What the library lock costs a host with one thread: QAV_Compress on a small
// input (100 bytes by default, type 2, room for the stream) against the same
// run through the memory driver without the lock, and a bare take-and-release
// of a lock of the same kind for scale.
//
//   kx9_lock_bench [bytes] [rounds]
//
// The two ways alternate in short batches and each figure is the median over
// the rounds, so a change of clock speed or load during the run touches both
// alike. Prints nanoseconds per call and the locked call's extra time as a
// percentage of the unlocked one.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <mutex>
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Text(size_t size) {
  static const char kLine[] = "A small call takes the lock once; the lock costs what it costs.\n";
  std::vector<uint8_t> out;
  while (out.size() < size) {
    out.push_back(static_cast<uint8_t>(kLine[out.size() % (sizeof kLine - 1)]));
  }
  return out;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

volatile uint32_t gSink = 0;

#if defined(_WIN32)
SRWLOCK gBareLock = SRWLOCK_INIT;
void BareLockPair() {
  AcquireSRWLockExclusive(&gBareLock);
  gSink = gSink + 1;
  ReleaseSRWLockExclusive(&gBareLock);
}
constexpr const char* kLockKind = "SRW lock";
#else
std::mutex gBareLock;
void BareLockPair() {
  gBareLock.lock();
  gSink = gSink + 1;
  gBareLock.unlock();
}
constexpr const char* kLockKind = "std::mutex";
#endif

}  // namespace

int main(int argc, char** argv) {
  const size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 301;
  const std::vector<uint8_t> input = Text(bytes);
  const auto length = static_cast<uint32_t>(input.size());
  std::vector<uint8_t> out(input.size() * 2 + 64);
  const auto capacity = static_cast<uint32_t>(out.size());

  // Each batch lasts about a millisecond.
  constexpr int kBatch = 256;
  auto locked = [&] {
    for (int i = 0; i < kBatch; ++i) {
      gSink = gSink + static_cast<uint32_t>(QAV_Compress(KX9_TYPE_DICT_4096, input.data(), length,
                                                         out.data(), capacity));
    }
  };
  auto unlocked = [&] {
    for (int i = 0; i < kBatch; ++i) {
      uint32_t size = 0;
      if (!kx9::CompressBuffer(kx9::SharedWorkArea(), input.data(), length, out.data(), capacity,
                               kx9::kDictionary4K, size)) {
        size = length;
      }
      gSink = gSink + size;
    }
  };
  auto bare = [&] {
    for (int i = 0; i < kBatch; ++i) {
      BareLockPair();
    }
  };
  auto time = [](auto& batch) {
    const Clock::time_point start = Clock::now();
    batch();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBatch;
  };

  for (int i = 0; i < 20; ++i) {  // warm up caches and the clock
    locked();
    unlocked();
  }
  std::vector<double> lockedNs;
  std::vector<double> unlockedNs;
  std::vector<double> ratios;
  std::vector<double> bareNs;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which goes first, so that neither always follows the other.
    double a = 0;
    double b = 0;
    if (r % 2 == 0) {
      a = time(locked);
      b = time(unlocked);
    } else {
      b = time(unlocked);
      a = time(locked);
    }
    lockedNs.push_back(a);
    unlockedNs.push_back(b);
    ratios.push_back(a / b);
    bareNs.push_back(time(bare));
  }

  const double lockedMedian = Median(lockedNs);
  const double unlockedMedian = Median(unlockedNs);
  std::printf("Library lock, one thread: %zu-byte input, type 2, median of %d rounds of %d calls\n",
              input.size(), rounds, kBatch);
  std::printf("  QAV_Compress (with the lock)      %9.1f ns per call\n", lockedMedian);
  std::printf("  the same run without the lock     %9.1f ns per call\n", unlockedMedian);
  std::printf("  extra time of the locked call     %+8.2f %% (median of the per-round ratios)\n",
              (Median(ratios) - 1) * 100);
  std::printf("  lock and unlock of a bare %-12s %9.1f ns\n", kLockKind, Median(bareNs));
  return 0;
}
