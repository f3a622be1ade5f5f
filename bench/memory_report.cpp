// SPDX-License-Identifier: MIT
// kx9_memory_report: what compressing costs in memory.
//
// Prints the size of the engine's work area, then compresses 64 MiB of
// generated text with the 4096-byte dictionary in three fresh processes and
// prints each one's peak resident set (getrusage's ru_maxrss):
//
//  - an idle process, for the baseline of the program and its libraries;
//  - the engine alone, fed through its read callback from a 1 MiB block and
//    writing into a counting sink: memory stays flat whatever the input size;
//  - QAV_Compress in one call on a 64 MiB buffer into a destination of the
//    input's size plus an eighth, both allocated and touched before the call.
//
// Each case makes two calls. For each call it prints how much the data part
// of the resident set grew during the call and how the heap in use changed.
// The library allocates nothing: the first call's growth is the static work
// area's pages coming into use, the second call's is 0, and the heap does not
// change at all.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/corpus.h"
#include "engine/engine.h"
#include "kx9.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"

namespace kx9::bench {
namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
constexpr size_t kInputBytes = size_t{64} << 20;

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// The anonymous part of the resident set now (resident less file-backed
// pages, from /proc/self/statm): the data pages, without the code pages that
// a process faults in as it first runs a routine. -1 where there is no statm.
long AnonResidentKiB() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    return -1;
  }
  long total = 0;
  long resident = 0;
  long fileBacked = 0;
  const bool read = std::fscanf(statm, "%ld %ld %ld", &total, &resident, &fileBacked) == 3;
  std::fclose(statm);
  return read ? (resident - fileBacked) * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Bytes the allocator has handed out and not taken back, or -1 when this C
// library cannot tell.
long long HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
#else
  return -1;
#endif
}

struct CallFigures {
  long peakAfter;
  long residentBefore;
  long residentAfter;
  long long heapBefore;
  long long heapAfter;
  double seconds;
  uint64_t streamBytes;
};

template <typename Call>
CallFigures Measure(Call call) {
  CallFigures figures{};
  figures.residentBefore = AnonResidentKiB();
  figures.heapBefore = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  figures.streamBytes = call();
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.heapAfter = HeapInUse();
  figures.residentAfter = AnonResidentKiB();
  figures.peakAfter = PeakRssKiB();
  return figures;
}

void PrintRow(const char* label, const CallFigures& figures) {
  std::printf("%-34s %9ld KiB %+8ld KiB", label, figures.peakAfter,
              figures.residentAfter - figures.residentBefore);
  if (figures.heapBefore >= 0) {
    std::printf(" %+9lld B", figures.heapAfter - figures.heapBefore);
  } else {
    std::printf(" %11s", "n/a");
  }
  std::printf(" %12llu %7.1f\n", static_cast<unsigned long long>(figures.streamBytes),
              static_cast<double>(kInputBytes) / figures.seconds / 1e6);
  std::fflush(stdout);
}

// The engine's input: the block over and over, kInputBytes in all.
struct RepeatedSource {
  const std::vector<uint8_t>* block;
  size_t delivered;
};

uint32_t ReadRepeated(uint8_t* buffer, uint32_t& size, void* param) {
  auto& source = *static_cast<RepeatedSource*>(param);
  uint32_t n = 0;
  while (n < size && source.delivered < kInputBytes) {
    const size_t at = source.delivered % source.block->size();
    const size_t take =
        std::min<size_t>({size - n, source.block->size() - at, kInputBytes - source.delivered});
    std::memcpy(buffer + n, source.block->data() + at, take);
    n += static_cast<uint32_t>(take);
    source.delivered += take;
  }
  size = n;
  return n;
}

uint64_t gSinkBytes = 0;

void CountBytes(const uint8_t* /*buffer*/, const uint32_t& size, void* /*param*/) {
  gSinkBytes += size;
}

void IdleCase() {
  const std::vector<uint8_t> block = MakeText(kBlockBytes);
  std::printf("%-34s %9ld KiB\n", "idle process (1 MiB block made)", PeakRssKiB());
  std::fflush(stdout);
}

void EngineCase() {
  const std::vector<uint8_t> block = MakeText(kBlockBytes);
  EngineWorkArea& workArea = SharedWorkArea();
  for (int call = 1; call <= 2; ++call) {
    RepeatedSource source{&block, 0};
    gSinkBytes = 0;
    const CallFigures figures = Measure([&] {
      CompressStream(ReadRepeated, CountBytes, workArea, &source, kDictionary4K);
      return gSinkBytes;
    });
    PrintRow(call == 1 ? "engine alone, streamed, 1st call" : "engine alone, streamed, 2nd call",
             figures);
  }
}

void ModuleCase() {
  const std::vector<uint8_t> block = MakeText(kBlockBytes);
  std::vector<uint8_t> input(kInputBytes);
  for (size_t at = 0; at < kInputBytes; at += block.size()) {
    std::memcpy(input.data() + at, block.data(), block.size());
  }
  const size_t capacity = kInputBytes + kInputBytes / 8 + 64;
  std::vector<uint8_t> destination(capacity, 0);  // allocated and touched
  for (int call = 1; call <= 2; ++call) {
    const CallFigures figures = Measure([&] {
      return static_cast<uint64_t>(
          QAV_Compress(KX9_TYPE_DICT_4096, input.data(), static_cast<uint32_t>(kInputBytes),
                       destination.data(), static_cast<uint32_t>(capacity)));
    });
    PrintRow(call == 1 ? "QAV_Compress, one call, 1st call" : "QAV_Compress, one call, 2nd call",
             figures);
  }
}

// Runs `body` in a child process, so that its peak is its own.
bool InChild(void (*body)()) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return false;
  }
  if (pid == 0) {
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kx9_memory_report: a measurement process failed\n");
    return false;
  }
  return true;
}

}  // namespace
}  // namespace kx9::bench

int main() {
  using namespace kx9;
  using namespace kx9::bench;
  constexpr size_t kCodeTables =
      sizeof(EngineWorkArea::symbolBits) + sizeof(EngineWorkArea::symbolCodes) +
      sizeof(EngineWorkArea::distCodeBits) + sizeof(EngineWorkArea::distCodes);
  constexpr size_t kSearchIndex = sizeof(EngineWorkArea::pairLink) + sizeof(EngineWorkArea::link3) +
                                  sizeof(EngineWorkArea::link5) + sizeof(EngineWorkArea::pairHead) +
                                  sizeof(EngineWorkArea::head3) + sizeof(EngineWorkArea::head5);
  constexpr size_t kTables = sizeof(EngineWorkArea::window) + sizeof(EngineWorkArea::outBlock) +
                             kCodeTables + kSearchIndex;
  std::printf(
      "Engine work area: sizeof(EngineWorkArea) = %zu bytes (%.1f KiB), one static "
      "instance\n",
      sizeof(EngineWorkArea), static_cast<double>(sizeof(EngineWorkArea)) / 1024);
  std::printf(
      "  window %zu, outBlock %zu, code tables %zu, search chains and heads %zu,\n"
      "  parameters and callbacks %zu\n",
      sizeof(EngineWorkArea::window), sizeof(EngineWorkArea::outBlock), kCodeTables, kSearchIndex,
      sizeof(EngineWorkArea) - kTables);
  kx9_options best = KX9_OPTIONS_DEFAULT;
  best.level = KX9_LEVEL_BEST;
  std::printf(
      "libkx9 contexts: a compressor for the default level %zu bytes, for every level %zu,\n"
      "  an expander %zu\n",
      kx9_compressor_size(nullptr), kx9_compressor_size(&best), kx9_expander_size());

  std::printf("\n%zu MiB of generated text, 4096-byte dictionary, each case in a fresh process\n",
              kInputBytes >> 20);
  std::printf("%-34s %13s %12s %11s %12s %7s\n", "case", "peak RSS", "data growth", "heap change",
              "stream bytes", "MB/s");
  const bool ok = InChild(IdleCase) && InChild(EngineCase) && InChild(ModuleCase);
  std::printf(
      "\nQAV_Compress's peak is the caller's two buffers (%zu MiB in, %zu MiB out) on top of\n"
      "the process; the module itself adds only its static work area.\n",
      kInputBytes >> 20, (kInputBytes + kInputBytes / 8 + 64) >> 20);
  return ok ? 0 : 1;
}
