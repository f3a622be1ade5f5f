// SPDX-License-Identifier: MIT
// A long stream through the engine and the decoder at once:
//
//   kx9_long_stream [MIB] [DICTIONARY]      # 1024 MiB and 4096 by default
//
// The data are generated on the fly, in segments of changing kind (text,
// source-like lines, random bytes, runs, short periods, zeros, binary records
// and near repeats) whose lengths run from a few bytes to a few hundred KiB,
// so chunk boundaries fall everywhere. The engine reads them through its read
// callback; every block it writes goes straight into the decoder, and what
// the decoder hands out is compared with a second generator of the same data.
// Nothing is stored, so memory stays at the engine's work area and the
// decoder's state whatever the length: the check runs streams of any size,
// past 2 GiB and 4 GiB too, in a few MiB.
//
// Prints the sizes, the time, the speed and the peak memory (resident set),
// and exits 0 only when the stream decoded, to the end, to the same bytes.
// It is not part of the default test run (a GiB takes some seconds).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "engine/engine.h"
#include "expand/expand.h"
#include "tests/support/random.h"

namespace {

using kx9::Random;

// The data: a pure function of the seed, made a piece at a time. Two
// generators with the same seed give the same bytes however they are asked.
class MixedData {
 public:
  MixedData(uint64_t seed, uint64_t total) : rng_{seed}, left_(total) {}

  uint64_t left() const { return left_; }

  // Fills `size` bytes (no more than left()).
  void Fill(uint8_t* out, size_t size) {
    left_ -= size;
    while (size > 0) {
      if (segmentLeft_ == 0) {
        StartSegment();
      }
      const size_t n = size < segmentLeft_ ? size : static_cast<size_t>(segmentLeft_);
      for (size_t i = 0; i < n; ++i) {
        out[i] = NextByte();
      }
      out += n;
      size -= n;
      segmentLeft_ -= n;
    }
  }

 private:
  enum Kind { kText, kSource, kRandom, kRuns, kPeriod, kZeros, kRecords, kNearRepeats, kKinds };

  void StartSegment() {
    kind_ = static_cast<Kind>(rng_.Below(kKinds));
    // Mostly short segments, now and then a long one.
    const uint32_t scale = rng_.Below(4) == 0 ? 300000 : 6000;
    segmentLeft_ = 1 + rng_.Below(scale);
    period_ = 1 + rng_.Below(16);
    for (uint8_t& b : pattern_) {
      b = static_cast<uint8_t>(rng_.Next());
    }
    phase_ = 0;
    word_ = nullptr;
    runLeft_ = 0;
  }

  uint8_t Remember(uint8_t b) {
    history_[historyPos_++ & (kHistory - 1)] = b;
    return b;
  }

  uint8_t NextByte() {
    switch (kind_) {
      case kText:
      case kSource: {
        static const char* const kWords[] = {"the ",   "stream ", "of ", "bytes ", "window ",
                                             "match ", "and ",    "a ",  "long ",  "slide ",
                                             "block ", ", ",      ".\n", "data ",  "chunk "};
        static const char* const kLines[] = {"  if (size == 0) return;\n",
                                             "  for (int i = 0; i < n; ++i) sum += v[i];\n", "}\n",
                                             "  const uint32_t hash = 4 * b0 + 5 * b1;\n",
                                             "  // the window moves down by 4096 bytes\n"};
        if (word_ == nullptr || *word_ == '\0') {
          word_ = kind_ == kText ? kWords[rng_.Below(15)] : kLines[rng_.Below(5)];
        }
        return Remember(static_cast<uint8_t>(*word_++));
      }
      case kRandom:
        return Remember(static_cast<uint8_t>(rng_.Next()));
      case kRuns:
        if (runLeft_ == 0) {
          runLeft_ = 1 + rng_.Below(rng_.Below(8) == 0 ? 3000 : 12);
          runByte_ = static_cast<uint8_t>(rng_.Below(3) == 0 ? rng_.Next() : 'a' + rng_.Below(3));
        }
        --runLeft_;
        return Remember(runByte_);
      case kPeriod:
        return Remember(pattern_[phase_++ % period_]);
      case kZeros:
        return Remember(0);
      case kRecords: {
        // 16-byte records: a counter, a few flags and a changing value.
        const uint32_t field = phase_++ % 16;
        const uint32_t record = phase_ / 16;
        if (field < 4) {
          return Remember(static_cast<uint8_t>(record >> (8 * field)));
        }
        if (field < 8) {
          return Remember(pattern_[field]);
        }
        return Remember(static_cast<uint8_t>(field == 8 ? rng_.Next() : 0));
      }
      default: {
        // Earlier bytes again from 1 to 4500 bytes back, with a change now
        // and then: matches across both dictionary sizes and past them.
        if (runLeft_ == 0) {
          runLeft_ = 2 + rng_.Below(200);
          distance_ = 1 + rng_.Below(4500);
        }
        --runLeft_;
        const uint8_t b = historyPos_ >= distance_
                              ? history_[(historyPos_ - distance_) & (kHistory - 1)]
                              : static_cast<uint8_t>('x');
        return Remember(rng_.Below(64) == 0 ? static_cast<uint8_t>(b ^ 0x01) : b);
      }
    }
  }

  static constexpr uint32_t kHistory = 8192;

  Random rng_;
  uint64_t left_;
  uint64_t segmentLeft_ = 0;
  Kind kind_ = kText;
  uint32_t period_ = 1;
  uint32_t phase_ = 0;
  uint8_t pattern_[16] = {};
  const char* word_ = nullptr;
  uint32_t runLeft_ = 0;
  uint8_t runByte_ = 0;
  uint32_t distance_ = 1;
  uint8_t history_[kHistory] = {};
  uint64_t historyPos_ = 0;
};

struct Check {
  MixedData source;    // what the engine reads
  MixedData expected;  // what the decoder must hand out
  kx9::expand::ExpandState decoder;
  uint64_t streamBytes = 0;
  uint64_t checkedBytes = 0;
  uint64_t firstMismatch = UINT64_MAX;
  bool failed = false;
  uint8_t scratch[kx9::expand::kExpandSpanBytes + kx9::expand::kExpandHistoryBytes];

  Check(uint64_t seed, uint64_t total) : source(seed, total), expected(seed, total) {
    kx9::expand::BeginExpand(decoder);
  }

  void CompareOutput() {
    const std::span<const uint8_t> out = kx9::expand::PendingOutput(decoder);
    size_t done = 0;
    while (done < out.size()) {
      size_t n = out.size() - done;
      if (n > sizeof scratch) {
        n = sizeof scratch;
      }
      if (n > expected.left()) {
        n = static_cast<size_t>(expected.left());
        failed = true;  // more data than went in
        if (n == 0) {
          break;
        }
      }
      expected.Fill(scratch, n);
      if (std::memcmp(scratch, out.data() + done, n) != 0 && firstMismatch == UINT64_MAX) {
        size_t i = 0;
        while (scratch[i] == out[done + i]) {
          ++i;
        }
        firstMismatch = checkedBytes + i;
        failed = true;
      }
      done += n;
      checkedBytes += n;
    }
    kx9::expand::TakeOutput(decoder, out.size());
  }

  // Runs the decoder over `size` stream bytes, or to its end with `ended`.
  void Decode(const uint8_t* bytes, size_t size, bool ended) {
    for (;;) {
      size_t consumed = 0;
      const kx9::expand::ExpandStatus status =
          kx9::expand::ExpandSome(decoder, bytes, size, ended, consumed);
      bytes += consumed;
      size -= consumed;
      switch (status) {
        case kx9::expand::ExpandStatus::kNeedOutput:
          CompareOutput();
          break;
        case kx9::expand::ExpandStatus::kNeedInput:
          return;
        case kx9::expand::ExpandStatus::kDone:
          CompareOutput();
          if (size == 0) {
            return;
          }
          break;  // the bytes after the end make the decoder's fault
        case kx9::expand::ExpandStatus::kFault:
          CompareOutput();
          failed = true;
          return;
      }
    }
  }

  static uint32_t OnRead(uint8_t* buffer, uint32_t& size, void* param) {
    auto& self = *static_cast<Check*>(param);
    if (size > self.source.left()) {
      size = static_cast<uint32_t>(self.source.left());
    }
    self.source.Fill(buffer, size);
    return size;
  }

  static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Check*>(param);
    self.streamBytes += size;
    self.Decode(buffer, size, false);
  }
};

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint32_t dictionarySize = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 4096;
  if (mebibytes == 0 ||
      (dictionarySize != 1024 && dictionarySize != 2048 && dictionarySize != 4096)) {
    std::fprintf(stderr, "usage: kx9_long_stream [MIB] [1024|2048|4096]\n");
    return 2;
  }
  const uint64_t total = mebibytes << 20;
  const long before = PeakResidentKiB();

  const auto workArea = std::make_unique<kx9::EngineWorkArea>();
  const auto check = std::make_unique<Check>(20261231, total);
  std::printf(
      "long stream: %llu MiB of mixed data, dictionary %u, through the engine and the "
      "decoder at once\n",
      static_cast<unsigned long long>(mebibytes), dictionarySize);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  const uint32_t result =
      kx9::CompressStream(Check::OnRead, Check::OnWrite, *workArea, check.get(), dictionarySize);
  check->Decode(nullptr, 0, true);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const kx9::expand::ExpandResult report = kx9::expand::ExpandReport(check->decoder);
  const bool ok = result == kx9::kCompressOk && !check->failed &&
                  report.error == kx9::expand::ExpandError::kNone &&
                  report.streamBytes == check->streamBytes && report.dataBytes == total &&
                  check->checkedBytes == total && check->expected.left() == 0 &&
                  report.dictionarySize == dictionarySize;

  std::printf("  data      %llu bytes\n", static_cast<unsigned long long>(total));
  std::printf("  stream    %llu bytes (%.2f %% of the data)\n",
              static_cast<unsigned long long>(check->streamBytes),
              100.0 * static_cast<double>(check->streamBytes) / static_cast<double>(total));
  std::printf("  time      %.2f s, %.1f MB/s of data (compression and decoding together)\n",
              seconds, static_cast<double>(total) / seconds / 1e6);
  std::printf("  memory    peak resident set %ld KiB (%ld KiB before the run)\n", PeakResidentKiB(),
              before);
  if (ok) {
    std::printf("  round trip: OK, every byte decoded back\n");
    return 0;
  }
  std::printf(
      "  round trip: FAILED (engine result %u, decoder: %s after %llu stream bytes, "
      "%llu of %llu data bytes checked",
      result, kx9::expand::ExpandErrorMessage(report.error),
      static_cast<unsigned long long>(report.streamBytes),
      static_cast<unsigned long long>(check->checkedBytes), static_cast<unsigned long long>(total));
  if (check->firstMismatch != UINT64_MAX) {
    std::printf(", first wrong byte at %llu",
                static_cast<unsigned long long>(check->firstMismatch));
  }
  std::printf(")\n");
  return 1;
}
