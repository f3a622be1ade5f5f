// SPDX-License-Identifier: MIT
// kx9_bench: compression speed and ratio of kx9 against zlib, lz4 and zstd.
//
// Every compressor (bench/codecs.h) runs over every file of the corpus: the
// generated files (bench/corpus.h), the hard cases, real files of this
// machine, and the files of KX9_BENCH_FILES, a colon-separated list. A
// benchmark reports the input bytes per second and, as counters, the
// compressed size in bytes and as a percentage of the original. After its
// timed loop it decodes the last output with the matching decoder and fails
// when that does not give the input back. kx9-expand times the native
// library's kx9_expand on the kx9-2 stream; the module does not decompress,
// so that is a side figure.
//
// With the console format (the default) the program ends with summary
// tables, one row per file: the main table (kx9 against zlib with kx9's
// 4096-byte window, and the Windows DLL's figures when --dll_results names
// them), then size and speed for every compressor. --summary_only prints only
// the context and the tables.
//
// Options of its own, besides Google Benchmark's:
//   --write_corpus=DIR    write the corpus to DIR (bench/corpus.h) and stop
//   --corpus=DIR          benchmark the corpus in DIR instead of making one
//   --dll_results=FILE    the Windows host's figures (bench/dll_bench.cpp)
//   --dll_note=TEXT       why there are none, printed under the main table
//   --large_input_mb=N    also time kx9-2 on N MiB of generated text
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/codecs.h"
#include "bench/corpus.h"
#include "kx9.h"

namespace kx9::bench {
namespace {

// Each generated file is 1 MiB: large enough to reach every compressor's
// steady state, small enough to run the whole matrix in a few minutes.
constexpr size_t kCorpusFileSize = size_t{1} << 20;
// The hard cases are larger, so that their rare long stretches recur often.
constexpr size_t kHardCaseSize = size_t{4} << 20;

// --- Benchmarks -------------------------------------------------------------

constexpr const char* kExpandName = "kx9-expand";

void SetFigures(benchmark::State& state, size_t inputBytes, size_t outputBytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(inputBytes));
  state.counters["out_bytes"] = static_cast<double>(outputBytes);
  state.counters["ratio_pct"] =
      inputBytes == 0 ? 0.0
                      : 100.0 * static_cast<double>(outputBytes) / static_cast<double>(inputBytes);
}

void BM_Compress(benchmark::State& state, const CorpusFile* file, const Codec* codec) {
  const std::vector<uint8_t>& in = file->data;
  // Zero-filled, so its pages are in place before the clock starts.
  std::vector<uint8_t> out(std::max(codec->bound(in.size()), in.size()));
  size_t produced = 0;
  for (auto _ : state) {
    produced = codec->compress(in.data(), in.size(), out.data(), out.size());
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  if (produced == 0) {
    state.SkipWithError("compression failed");
    return;
  }
  if (!codec->decodesTo(std::span(out.data(), produced), in)) {
    state.SkipWithError("round trip failed");
    return;
  }
  SetFigures(state, in.size(), produced);
}

void BM_Expand(benchmark::State& state, const CorpusFile* file) {
  const std::vector<uint8_t>& in = file->data;
  std::vector<uint8_t> stream(std::max(Kx9Bound(in.size()), in.size()));
  stream.resize(Kx9Type2Compress(in.data(), in.size(), stream.data(), stream.size()));
  std::vector<uint8_t> data(in.size());
  kx9_expander* const expander = kx9_expander_create();
  size_t result = 0;
  for (auto _ : state) {
    result = kx9_expand(expander, stream.data(), stream.size(), data.data(), data.size(), nullptr);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  kx9_expander_free(expander);
  if (result != in.size() || data != in) {
    state.SkipWithError("the decoder did not give the input back");
    return;
  }
  SetFigures(state, in.size(), stream.size());
}

void RegisterAll(const std::vector<CorpusFile>& files) {
  for (const CorpusFile& file : files) {
    for (const Codec& codec : Codecs()) {
      if (file.data.size() > codec.maxInput) {
        std::fprintf(stderr, "kx9_bench: %s is too large for %s, skipped\n", file.name.c_str(),
                     codec.name);
        continue;
      }
      const std::string name = file.name + "/" + codec.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_Compress, &file, &codec)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    if (file.data.size() <= kKx9MaxInput) {
      const std::string name = file.name + "/" + kExpandName;
      benchmark::RegisterBenchmark(name.c_str(), BM_Expand, &file)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

// --- Summary ----------------------------------------------------------------

// One figure of the Windows host: a file compressed with one type.
struct DllFigure {
  double bytes = 0;
  double seconds = 0;
};

// The host's lines are "file<TAB>type<TAB>bytes<TAB>median seconds<TAB>stream
// bytes"; lines starting with '#' are comments, and "# repetitions N" gives
// the count of timed calls behind each median.
bool ReadDllResults(const std::string& path, std::map<std::pair<std::string, int>, DllFigure>& out,
                    int& repetitions, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      continue;
    }
    if (line[0] == '#') {
      std::istringstream comment(line.substr(1));
      std::string word;
      if (comment >> word && word == "repetitions") {
        comment >> repetitions;
      }
      continue;
    }
    std::istringstream fields(line);
    std::string file;
    int type = 0;
    DllFigure figure;
    if (!std::getline(fields, file, '\t') || !(fields >> type >> figure.bytes >> figure.seconds)) {
      error = path + ": bad line \"" + line + "\"";
      return false;
    }
    out[{file, type}] = figure;
  }
  return true;
}

struct DllInfo {
  std::map<std::pair<std::string, int>, DllFigure> figures;
  int repetitions = 0;
  // Printed under the main table when there are no figures.
  std::string note;
};

// Prints the console report (unless told to keep quiet) and collects every
// result for the tables printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter(OutputOptions options, bool summaryOnly, const std::vector<CorpusFile>& corpus,
                  const DllInfo& dll)
      : ConsoleReporter(options), summaryOnly_(summaryOnly), dll_(dll) {
    for (const CorpusFile& file : corpus) {
      sizes_[file.name] = static_cast<double>(file.data.size());
    }
  }

  void ReportRuns(const std::vector<Run>& reports) override {
    if (!summaryOnly_) {
      ConsoleReporter::ReportRuns(reports);
    }
    for (const Run& run : reports) {
      Collect(run);
    }
  }

  void Finalize() override {
    if (summaryOnly_ && isatty(STDERR_FILENO)) {
      std::fputs("\r\033[K", stderr);
    }
    PrintTables();
    ConsoleReporter::Finalize();
  }

 private:
  struct Cell {
    double ratioPct = 0;
    double outputBytes = 0;
    double bytesPerSecond = 0;
    bool failed = false;
    bool fromMedian = false;
  };

  static bool Failed(const auto& run) {
    if constexpr (requires { run.error_occurred; }) {
      return run.error_occurred;
    } else {
      return run.skipped != 0;
    }
  }

  static double CounterValue(const Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
  }

  void Collect(const Run& run) {
    const bool aggregate = run.run_type == Run::RT_Aggregate;
    if (aggregate && run.aggregate_name != "median") {
      return;
    }
    // Names are "file/compressor"; file names carry no '/'.
    const std::string& name = run.run_name.function_name;
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
      return;
    }
    const std::string file = name.substr(0, slash);
    const std::string codec = name.substr(slash + 1);
    if (summaryOnly_ && !aggregate && isatty(STDERR_FILENO)) {
      std::fprintf(stderr, "\r\033[K[%zu] %s", ++done_, name.c_str());
    }
    repetitions_ = std::max<int64_t>(repetitions_, run.repetitions);
    AddKey(files_, file);
    AddKey(codecs_, codec);
    Cell& cell = cells_[{file, codec}];
    if (cell.fromMedian && !aggregate) {
      return;
    }
    cell.fromMedian = aggregate;
    cell.failed = Failed(run);
    cell.ratioPct = CounterValue(run, "ratio_pct");
    cell.outputBytes = CounterValue(run, "out_bytes");
    cell.bytesPerSecond = CounterValue(run, "bytes_per_second");
  }

  static void AddKey(std::vector<std::string>& keys, const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  }

  double Size(const std::string& file) const {
    const auto it = sizes_.find(file);
    return it == sizes_.end() ? 0.0 : it->second;
  }

  const Cell* Find(const std::string& file, const std::string& codec) const {
    const auto it = cells_.find({file, codec});
    return it == cells_.end() || it->second.failed ? nullptr : &it->second;
  }

  // "median of 5 repetitions", or "1 run" without repetitions.
  static std::string Repetitions(int64_t count) {
    return count > 1 ? "median of " + std::to_string(count) + " repetitions" : "1 run each";
  }

  // A throughput: input bytes and the seconds they took.
  struct Speed {
    double bytes = 0;
    double seconds = 0;
    bool valid() const { return bytes > 0 && seconds > 0; }
    double MBps() const { return bytes / seconds / 1e6; }
  };

  Speed NativeSpeed(const std::string& file, const std::string& codec) const {
    const Cell* cell = Find(file, codec);
    if (cell == nullptr || cell->bytesPerSecond <= 0) {
      return {};
    }
    return {Size(file), Size(file) / cell->bytesPerSecond};
  }

  Speed DllSpeed(const std::string& file, int type) const {
    const auto it = dll_.figures.find({file, type});
    if (it == dll_.figures.end()) {
      return {};
    }
    return {it->second.bytes, it->second.seconds};
  }

  // A column of a speed table: the throughput of a file, or the ratio of two.
  struct Column {
    const char* heading;
    std::function<Speed(const std::string& file)> speed;
    std::function<Speed(const std::string& file)> over;  // empty: not a ratio
  };

  // One row per file, then "all": all bytes over all the time, for a column
  // that has every file.
  void PrintSpeedTable(const std::vector<Column>& columns) const {
    std::FILE* out = stdout;
    std::fprintf(out, "%-14s %9s", "file", "bytes");
    for (const Column& column : columns) {
      std::fprintf(out, " %7s", column.heading);
    }
    std::fputc('\n', out);
    const auto print = [&](const Speed& value, const Speed& over, bool ratio) {
      if (!value.valid() || (ratio && !over.valid())) {
        std::fprintf(out, " %7s", "-");
      } else if (ratio) {
        std::fprintf(out, " %7.2f", value.MBps() / over.MBps());
      } else {
        std::fprintf(out, " %7.1f", value.MBps());
      }
    };
    double allBytes = 0;
    for (const std::string& file : files_) {
      allBytes += Size(file);
      std::fprintf(out, "%-14s %9.0f", file.c_str(), Size(file));
      for (const Column& column : columns) {
        print(column.speed(file), column.over ? column.over(file) : Speed{},
              static_cast<bool>(column.over));
      }
      std::fputc('\n', out);
    }
    if (files_.size() < 2) {
      return;
    }
    std::fprintf(out, "%-14s %9.0f", "all", allBytes);
    const auto total = [&](const std::function<Speed(const std::string&)>& speed) {
      Speed sum;
      for (const std::string& file : files_) {
        const Speed one = speed(file);
        if (!one.valid()) {
          return Speed{};
        }
        sum.bytes += one.bytes;
        sum.seconds += one.seconds;
      }
      return sum;
    };
    for (const Column& column : columns) {
      print(total(column.speed), column.over ? total(column.over) : Speed{},
            static_cast<bool>(column.over));
    }
    std::fputc('\n', out);
  }

  void PrintMainTable() const {
    const auto native = [this](const char* codec) {
      return [this, codec](const std::string& file) { return NativeSpeed(file, codec); };
    };
    const auto dll = [this](int type) {
      return [this, type](const std::string& file) { return DllSpeed(file, type); };
    };
    std::printf(
        "\nkx9 against zlib with a 4096-byte window: MB/s of input (1 MB = 10^6 bytes), %s\n",
        Repetitions(repetitions_).c_str());
    PrintSpeedTable({
        {"kx9-1", native("kx9-1"), {}},
        {"kx9-2", native("kx9-2"), {}},
        {"z1-w12", native("zlib-1-w12"), {}},
        {"z6-w12", native("zlib-6-w12"), {}},
        {"z9-w12", native("zlib-9-w12"), {}},
        {"k2/z1w", native("kx9-2"), native("zlib-1-w12")},
        {"k2/z6w", native("kx9-2"), native("zlib-6-w12")},
        {"k2/z9w", native("kx9-2"), native("zlib-9-w12")},
        {"k1/k2", native("kx9-1"), native("kx9-2")},
        {"DLL-k2", dll(2), {}},
        {"DLL/nat", dll(2), native("kx9-2")},
    });
    std::printf(
        "  kx9-1, kx9-2: QAV_Compress type 1 (1024-byte dictionary), type 2 (4096-byte)\n"
        "  zN-w12: zlib deflate level N, windowBits 12 (4096 bytes), memLevel 8\n"
        "  k2/zNw, k1/k2: speed of the first over the second (above 1: the first is faster)\n");
    if (dll_.figures.empty()) {
      std::printf("  DLL-k2, DLL/nat: no figures (%s)\n",
                  dll_.note.empty() ? "no --dll_results given" : dll_.note.c_str());
    } else {
      std::printf(
          "  DLL-k2: kx9_cmp.dll type 2, 32-bit Windows build under Wine, %s;\n"
          "  DLL/nat: its speed over the native kx9-2\n",
          Repetitions(dll_.repetitions).c_str());
    }
  }

  void PrintDllTable() const {
    if (dll_.figures.empty()) {
      return;
    }
    const auto native = [this](const char* codec) {
      return [this, codec](const std::string& file) { return NativeSpeed(file, codec); };
    };
    const auto dll = [this](int type) {
      return [this, type](const std::string& file) { return DllSpeed(file, type); };
    };
    std::printf(
        "\nkx9_cmp.dll (32-bit Windows, Wine) through LoadLibrary and GetProcAddress: MB/s, %s\n",
        Repetitions(dll_.repetitions).c_str());
    PrintSpeedTable({
        {"DLL-k1", dll(1), {}},
        {"DLL-k2", dll(2), {}},
        {"DLL/k1", dll(1), native("kx9-1")},
        {"DLL/k2", dll(2), native("kx9-2")},
    });
    std::printf("  DLL/k1, DLL/k2: the DLL's speed over the native library's, same type\n");
  }

  // One table of `columns` (10 wide, so that 8 fit in 120 columns): a row per
  // file, and the total row (all bytes in, all bytes out, all the time spent)
  // when every file has every column.
  template <typename Value, typename Total>
  void PrintTable(const std::string& title, const std::vector<std::string>& columns, Value value,
                  Total total) const {
    if (columns.empty()) {
      return;
    }
    std::FILE* out = stdout;
    std::fprintf(out, "\n%s\n%-14s %9s", title.c_str(), "file", "bytes");
    for (const std::string& column : columns) {
      std::fprintf(out, " %10s", column.c_str());
    }
    std::fputc('\n', out);
    bool complete = true;
    for (const std::string& file : files_) {
      std::fprintf(out, "%-14s %9.0f", file.c_str(), Size(file));
      for (const std::string& column : columns) {
        const Cell* cell = Find(file, column);
        complete = complete && cell != nullptr;
        if (cell == nullptr) {
          std::fprintf(out, " %10s", "-");
        } else {
          std::fprintf(out, " %10.1f", value(*cell));
        }
      }
      std::fputc('\n', out);
    }
    if (complete && files_.size() > 1) {
      double allBytes = 0;
      for (const std::string& file : files_) {
        allBytes += Size(file);
      }
      std::fprintf(out, "%-14s %9.0f", "all", allBytes);
      for (const std::string& column : columns) {
        double in = 0;
        double outBytes = 0;
        double seconds = 0;
        for (const std::string& file : files_) {
          const Cell& cell = *Find(file, column);
          in += Size(file);
          outBytes += cell.outputBytes;
          seconds += cell.bytesPerSecond > 0 ? Size(file) / cell.bytesPerSecond : 0;
        }
        std::fprintf(out, " %10.1f", total(in, outBytes, seconds));
      }
      std::fputc('\n', out);
    }
  }

  // The compressors in two groups, so that each table fits in 120 columns:
  // kx9 and zlib, then lz4, zstd and the decoder of libkx9.
  void SplitCodecs(bool withExpand, std::vector<std::string>& first,
                   std::vector<std::string>& second) const {
    for (const std::string& codec : codecs_) {
      if (codec == kExpandName && !withExpand) {
        continue;
      }
      if (codec.starts_with("kx9-L")) {
        continue;  // the levels have their own table
      }
      const bool kx9OrZlib =
          codec != kExpandName && (codec.starts_with("kx9") || codec.starts_with("zlib"));
      (kx9OrZlib ? first : second).push_back(codec);
    }
  }

  // The library's levels, a row each: size and speed over all files, and
  // the speed on text and sources against zlib-1-w12.
  void PrintLevelTable() const {
    std::vector<std::string> levels = {"kx9-2"};
    for (int level = 1; level <= 9; ++level) {
      levels.push_back("kx9-L" + std::to_string(level));
    }
    levels.push_back("zlib-1-w12");
    levels.push_back("zlib-9-w12");
    const std::vector<std::string> text = {"text", "sys-text"};
    const std::vector<std::string> sources = {"cxx-source", "sys-headers"};
    // Bytes in, bytes out and seconds over `files`, when `codec` ran on all.
    struct Sum {
      double in = 0;
      double out = 0;
      double seconds = 0;
      bool complete = true;
    };
    const auto sum = [this](const std::string& codec, const std::vector<std::string>& files) {
      Sum total;
      for (const std::string& file : files) {
        const Cell* cell = Find(file, codec);
        if (cell == nullptr || cell->bytesPerSecond <= 0) {
          total.complete = false;
          continue;
        }
        total.in += Size(file);
        total.out += cell->outputBytes;
        total.seconds += Size(file) / cell->bytesPerSecond;
      }
      return total;
    };
    const Sum reference = sum("kx9-2", files_);
    if (!reference.complete || Find(files_.front(), "kx9-L1") == nullptr) {
      return;
    }
    std::printf(
        "\nlibkx9 levels, 4096-byte dictionary, all files: a row per level, %s\n"
        "%-11s %10s %10s %9s %10s %10s %10s\n",
        Repetitions(repetitions_).c_str(), "level", "bytes", "size %", "vs dflt", "MB/s",
        "text/z1w", "src/z1w");
    const Sum zlibText = sum("zlib-1-w12", text);
    const Sum zlibSources = sum("zlib-1-w12", sources);
    for (const std::string& codec : levels) {
      const Sum all = sum(codec, files_);
      if (!all.complete) {
        std::printf("%-11s %10s\n", codec.c_str(), "-");
        continue;
      }
      const Sum onText = sum(codec, text);
      const Sum onSources = sum(codec, sources);
      const auto over = [](const Sum& a, const Sum& b) {
        return a.complete && b.complete && a.seconds > 0 && b.seconds > 0
                   ? (a.in / a.seconds) / (b.in / b.seconds)
                   : 0.0;
      };
      std::printf("%-11s %10.0f %10.2f %+8.2f%% %10.1f %10.2f %10.2f\n",
                  codec == "kx9-2" ? "default" : codec.c_str(), all.out, 100.0 * all.out / all.in,
                  100.0 * (all.out / reference.out - 1.0), all.in / all.seconds / 1e6,
                  over(onText, zlibText), over(onSources, zlibSources));
    }
    std::printf(
        "  default: kx9-2, the module's stream; kx9-LN: kx9_compress at level N\n"
        "  vs dflt: size against the default level; text/z1w, src/z1w: speed on the text\n"
        "  files (text, sys-text) and the sources (cxx-source, sys-headers) over zlib-1-w12's\n");
  }

  void PrintTables() const {
    if (files_.empty()) {
      return;
    }
    PrintMainTable();
    PrintDllTable();
    PrintLevelTable();
    std::vector<std::string> first;
    std::vector<std::string> second;
    SplitCodecs(false, first, second);
    const auto ratio = [](const Cell& cell) { return cell.ratioPct; };
    const auto ratioTotal = [](double in, double out, double) {
      return in > 0 ? 100.0 * out / in : 0.0;
    };
    const std::string sizeTitle = "Compressed size, % of the original (lower is better)";
    PrintTable(sizeTitle + ": kx9 and zlib", first, ratio, ratioTotal);
    PrintTable(sizeTitle + ": lz4 and zstd", second, ratio, ratioTotal);
    first.clear();
    second.clear();
    SplitCodecs(true, first, second);
    const auto speed = [](const Cell& cell) { return cell.bytesPerSecond / 1e6; };
    const auto speedTotal = [](double in, double, double seconds) {
      return seconds > 0 ? in / seconds / 1e6 : 0.0;
    };
    const std::string speedTitle =
        "Speed, MB/s of input (1 MB = 10^6 bytes), " + Repetitions(repetitions_);
    PrintTable(speedTitle + ": kx9 and zlib", first, speed, speedTotal);
    PrintTable(speedTitle + ": lz4, zstd, libkx9 decoder", second, speed, speedTotal);
    if (std::find(second.begin(), second.end(), kExpandName) != second.end()) {
      std::printf("  %s: kx9_expand of libkx9 on the kx9-2 stream (the module only compresses)\n",
                  kExpandName);
    }
    std::fflush(stdout);
  }

  bool summaryOnly_;
  const DllInfo& dll_;
  size_t done_ = 0;
  int64_t repetitions_ = 0;
  std::vector<std::string> files_;
  std::vector<std::string> codecs_;
  std::map<std::string, double> sizes_;
  std::map<std::pair<std::string, std::string>, Cell> cells_;
};

// --- Large input ----------------------------------------------------------

// Median seconds of `repetitions` kx9-2 compressions of `in`, after one
// untimed call; the last stream must decode to `in`.
bool TimeKx9Type2(const std::vector<uint8_t>& in, int repetitions, double& seconds) {
  std::vector<uint8_t> out(Kx9Bound(in.size()));
  size_t produced = Kx9Type2Compress(in.data(), in.size(), out.data(), out.size());
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    produced = Kx9Type2Compress(in.data(), in.size(), out.data(), out.size());
    benchmark::ClobberMemory();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  seconds = times[times.size() / 2];
  const Codec& codec = *FindCodec("kx9-2");
  return produced > 0 && codec.decodesTo(std::span(out.data(), produced), in);
}

// kx9-2 on `megabytes` MiB of generated text beside 1 MiB of the same text:
// whether the speed holds when the input is far larger than every cache.
bool PrintLargeInput(size_t megabytes) {
  constexpr int kSmallRepetitions = 15;
  constexpr int kLargeRepetitions = 3;
  std::printf(
      "\nLarge input: kx9-2 on generated text (the corpus's text generator), MB/s of input\n");
  std::printf("%-10s %12s %10s  %s\n", "input", "bytes", "MB/s", "timing");
  std::fflush(stdout);
  bool ok = true;
  double oneMiB = 0;
  for (const size_t size : {size_t{1} << 20, megabytes << 20}) {
    const std::vector<uint8_t> text = MakeText(size);
    const int repetitions = size == (size_t{1} << 20) ? kSmallRepetitions : kLargeRepetitions;
    double seconds = 0;
    if (!TimeKx9Type2(text, repetitions, seconds)) {
      std::printf("%zu MiB: the stream does not decode to the input\n", size >> 20);
      ok = false;
      continue;
    }
    const double speed = static_cast<double>(size) / seconds / 1e6;
    char label[32];
    std::snprintf(label, sizeof label, "%zu MiB", size >> 20);
    std::printf("%-10s %12zu %10.1f  median of %d calls", label, size, speed, repetitions);
    if (oneMiB > 0) {
      std::printf(", %.2f of the 1 MiB speed", speed / oneMiB);
    } else {
      oneMiB = speed;
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return ok;
}

// --- Command line -----------------------------------------------------------

// Removes the flag `flag` from argv; returns whether it was there.
bool TakeFlag(int& argc, char** argv, std::string_view flag) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == flag) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

// Removes every "--name=value" from argv; returns the last value, or "".
std::string TakeValue(int& argc, char** argv, std::string_view name) {
  const std::string prefix = std::string(name) + "=";
  std::string value;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(prefix)) {
      value = arg.substr(prefix.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return value;
}

// True when the console report is wanted: no --benchmark_format, or
// --benchmark_format=console.
bool ConsoleFormat(int argc, char** argv) {
  bool console = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_format=")) {
      console = arg == "--benchmark_format=console";
    }
  }
  return console;
}

bool ColourWanted(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_color=")) {
      const std::string_view value = arg.substr(std::strlen("--benchmark_color="));
      if (value != "auto") {
        return value == "true" || value == "yes" || value == "1";
      }
    }
  }
  return isatty(STDOUT_FILENO) != 0;
}

}  // namespace
}  // namespace kx9::bench

int main(int argc, char** argv) {
  using namespace kx9::bench;
  const bool summaryOnly = TakeFlag(argc, argv, "--summary_only");
  const std::string writeCorpus = TakeValue(argc, argv, "--write_corpus");
  const std::string corpusFolder = TakeValue(argc, argv, "--corpus");
  const std::string dllResults = TakeValue(argc, argv, "--dll_results");
  DllInfo dll;
  dll.note = TakeValue(argc, argv, "--dll_note");
  const std::string largeInput = TakeValue(argc, argv, "--large_input_mb");
  const size_t largeMegabytes =
      largeInput.empty() ? 0 : std::strtoul(largeInput.c_str(), nullptr, 10);
  const bool console = ConsoleFormat(argc, argv);
  const bool colour = ColourWanted(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<CorpusFile> files;
  std::string error;
  if (!corpusFolder.empty()) {
    if (!ReadCorpus(corpusFolder, files, error)) {
      std::fprintf(stderr, "kx9_bench: --corpus: %s\n", error.c_str());
      return 1;
    }
  } else {
    files = BuildCorpus(kCorpusFileSize);
    for (CorpusFile& file : BuildHardCases(kHardCaseSize)) {
      files.push_back(std::move(file));
    }
    for (CorpusFile& file : BuildAdversarialCases(kHardCaseSize / 4)) {
      files.push_back(std::move(file));
    }
    std::vector<std::string> notes;
    for (CorpusFile& file : ReadSystemFiles(notes)) {
      files.push_back(std::move(file));
    }
    for (const std::string& note : notes) {
      std::fprintf(stderr, "kx9_bench: %s\n", note.c_str());
    }
    if (const char* list = std::getenv("KX9_BENCH_FILES"); list != nullptr) {
      if (!ReadListedFiles(list, files, error)) {
        std::fprintf(stderr, "kx9_bench: KX9_BENCH_FILES: %s\n", error.c_str());
        return 1;
      }
    }
  }
  std::erase_if(files, [](const CorpusFile& file) { return file.data.empty(); });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::fprintf(stderr, "kx9_bench: %zu files ready in %lld ms\n", files.size(),
               static_cast<long long>(elapsed.count()));

  if (!writeCorpus.empty()) {
    if (!WriteCorpus(writeCorpus, files, error)) {
      std::fprintf(stderr, "kx9_bench: --write_corpus: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "kx9_bench: corpus written to %s\n", writeCorpus.c_str());
    return 0;
  }
  if (!dllResults.empty() && !ReadDllResults(dllResults, dll.figures, dll.repetitions, error)) {
    std::fprintf(stderr, "kx9_bench: --dll_results: %s\n", error.c_str());
    dll.note = error;
  }

  RegisterAll(files);
  if (console) {
    using Options = benchmark::ConsoleReporter::OutputOptions;
    const auto options = static_cast<Options>(benchmark::ConsoleReporter::OO_Tabular |
                                              (colour ? benchmark::ConsoleReporter::OO_Color : 0));
    SummaryReporter reporter(options, summaryOnly, files, dll);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  if (largeMegabytes > 0 && console && !PrintLargeInput(largeMegabytes)) {
    return 1;
  }
  return 0;
}
