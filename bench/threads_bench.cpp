// SPDX-License-Identifier: MIT
// kx9_threads_bench: how the default stream scales with worker threads
// (kx9_options.workers) on large inputs, beside the ceiling.
//
// Every input is --size_mb MiB (default 32): the real files of this machine
// (bench/corpus.h, 1 to 4 MiB each) and the generated corpus and hard cases,
// each repeated up to the size, and any file named with --file=NAME=PATH
// (cut to the size, repeated when shorter), so that real files of that size
// can be measured as they are. For every input it times
// kx9_compress at the default level on one thread, then with each worker
// count of --threads, and, as the ceiling, as many independent one-thread
// streams of the same input at once on as many threads. Every figure is the
// median of --reps runs (default 5); the threaded streams are checked byte
// for byte against the one-thread stream, and the program fails when one
// differs.
//
// The table: the one-thread speed in MB/s, then per thread count the speed-up
// over one thread, and the ceiling's speed-up in brackets.
//
//   kx9_threads_bench [--threads=2,4,6] [--reps=5] [--size_mb=32]
//                     [--only=NAME,NAME] [--file=NAME=PATH]...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/corpus.h"
#include "kx9.h"

namespace kx9::bench {
namespace {

struct CompressorFree {
  void operator()(kx9_compressor* c) const { kx9_compressor_free(c); }
};
using CompressorPtr = std::unique_ptr<kx9_compressor, CompressorFree>;

CompressorPtr MakeCompressor(unsigned workers) {
  kx9_options most = KX9_OPTIONS_DEFAULT;
  most.workers = workers;
  CompressorPtr c(kx9_compressor_create(&most));
  if (c == nullptr) {
    std::fprintf(stderr, "kx9_threads_bench: no compressor for %u workers\n", workers);
    std::exit(1);
  }
  return c;
}

size_t Compress(kx9_compressor* c, unsigned workers, const std::vector<uint8_t>& in,
                std::vector<uint8_t>& out) {
  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.workers = workers;
  const size_t size = kx9_compress(c, &options, in.data(), in.size(), out.data(), out.size());
  if (kx9_is_error(size)) {
    std::fprintf(stderr, "kx9_threads_bench: %s\n", kx9_error_string(kx9_get_error(size)));
    std::exit(1);
  }
  return size;
}

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `count` one-thread streams of `in` at once, one per thread: the wall time.
double IndependentStreams(unsigned count, const std::vector<uint8_t>& in) {
  std::vector<CompressorPtr> compressors;
  std::vector<std::vector<uint8_t>> outs;
  for (unsigned i = 0; i < count; ++i) {
    compressors.push_back(MakeCompressor(1));
    outs.emplace_back(kx9_compress_bound(in.size()), 0);
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i) {
    threads.emplace_back([&, i] { Compress(compressors[i].get(), 1, in, outs[i]); });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  return Seconds(start);
}

std::vector<unsigned> ParseList(std::string_view text) {
  std::vector<unsigned> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    out.push_back(static_cast<unsigned>(
        std::strtoul(std::string(text.substr(0, comma)).c_str(), nullptr, 10)));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return out;
}

std::vector<uint8_t> RepeatTo(const std::vector<uint8_t>& data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  while (!data.empty() && out.size() < size) {
    out.insert(out.end(), data.begin(),
               data.begin() + static_cast<ptrdiff_t>(std::min(data.size(), size - out.size())));
  }
  return out;
}

int Main(int argc, char** argv) {
  std::vector<unsigned> counts = {2, 4, 6};
  unsigned reps = 5;
  size_t sizeMb = 32;
  std::vector<std::string> only;
  std::vector<CorpusFile> named;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--threads=")) {
      counts = ParseList(arg.substr(10));
    } else if (arg.starts_with("--reps=")) {
      reps = std::max(1u, static_cast<unsigned>(std::strtoul(argv[i] + 7, nullptr, 10)));
    } else if (arg.starts_with("--size_mb=")) {
      sizeMb = std::strtoul(argv[i] + 10, nullptr, 10);
    } else if (arg.starts_with("--only=")) {
      std::string_view list = arg.substr(7);
      while (!list.empty()) {
        const size_t comma = list.find(',');
        only.emplace_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
    } else if (arg.starts_with("--file=") && arg.find('=', 7) != std::string_view::npos) {
      const size_t equals = arg.find('=', 7);
      const std::string path(arg.substr(equals + 1));
      std::ifstream in(path, std::ios::binary);
      CorpusFile file{std::string(arg.substr(7, equals - 7)),
                      std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
      if (file.data.empty()) {
        std::fprintf(stderr, "kx9_threads_bench: cannot read %s\n", path.c_str());
        return 2;
      }
      named.push_back(std::move(file));
    } else {
      std::fprintf(stderr,
                   "usage: kx9_threads_bench [--threads=2,4,6] [--reps=5] [--size_mb=32] "
                   "[--only=NAME,...] [--file=NAME=PATH]...\n");
      return 2;
    }
  }
  const size_t size = sizeMb << 20;

  std::vector<std::string> notes;
  std::vector<CorpusFile> files = ReadSystemFiles(notes);
  for (CorpusFile& file : BuildCorpus(size_t{4} << 20)) {
    files.push_back(std::move(file));
  }
  for (CorpusFile& file : BuildHardCases(size_t{4} << 20)) {
    files.push_back(std::move(file));
  }
  files.push_back({"zeros", std::vector<uint8_t>(size, 0)});
  for (CorpusFile& file : named) {
    files.push_back(std::move(file));
  }
  if (!only.empty()) {
    std::erase_if(files, [&](const CorpusFile& f) {
      return std::find(only.begin(), only.end(), f.name) == only.end();
    });
  }

  std::printf("kx9_threads_bench: %zu MiB inputs, median of %u runs, %u processors online\n",
              sizeMb, reps, std::thread::hardware_concurrency());
  for (const std::string& note : notes) {
    std::printf("  note: %s\n", note.c_str());
  }
  std::printf(
      "speed-up over one thread; in brackets the ceiling: that many independent\n"
      "one-thread streams at once\n\n");
  std::printf("%-16s %10s", "input", "1 (MB/s)");
  for (const unsigned n : counts) {
    std::printf("  %14u", n);
  }
  std::printf("\n");

  CompressorPtr single = MakeCompressor(1);
  std::vector<CompressorPtr> threaded;
  for (const unsigned n : counts) {
    threaded.push_back(MakeCompressor(n));
  }
  bool identical = true;
  for (const CorpusFile& file : files) {
    const std::vector<uint8_t> in = RepeatTo(file.data, size);
    std::vector<uint8_t> expected(kx9_compress_bound(in.size()));
    std::vector<uint8_t> out(kx9_compress_bound(in.size()));
    size_t expectedSize = 0;
    std::vector<double> times;
    for (unsigned r = 0; r < reps; ++r) {
      const auto start = std::chrono::steady_clock::now();
      expectedSize = Compress(single.get(), 1, in, expected);
      times.push_back(Seconds(start));
    }
    const double one = Median(times);
    std::printf("%-16s %10.1f", file.name.c_str(), static_cast<double>(in.size()) / one / 1e6);
    for (size_t i = 0; i < counts.size(); ++i) {
      times.clear();
      size_t got = 0;
      for (unsigned r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        got = Compress(threaded[i].get(), counts[i], in, out);
        times.push_back(Seconds(start));
      }
      if (got != expectedSize || std::memcmp(out.data(), expected.data(), got) != 0) {
        identical = false;
        std::printf("  %14s", "DIFFERS");
        continue;
      }
      std::vector<double> ceiling;
      for (unsigned r = 0; r < reps; ++r) {
        ceiling.push_back(IndependentStreams(counts[i], in));
      }
      const double ceilingSpeedup = one * counts[i] / Median(ceiling);
      std::printf("  %6.2f (%5.2f)", one / Median(times), ceilingSpeedup);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (!identical) {
    std::printf("\nkx9_threads_bench: a threaded stream differs from the one-thread stream\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kx9::bench

int main(int argc, char** argv) {
  return kx9::bench::Main(argc, argv);
}
