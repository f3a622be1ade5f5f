// kx9_bench: compression speed and ratio of kx9 against zlib, lz4 and zstd.
//
// Every compressor runs over every file of the corpus (bench/corpus.h) and of
// KX9_BENCH_FILES, a colon-separated list of extra files. A benchmark reports
// the input bytes per second and, as counters, the compressed size in bytes
// and as a percentage of the original. After its timed loop it decodes the
// last output with the matching decoder and fails when that does not give
// the input back. kx9-expand times the test decoder on the kx9-2 stream; the
// shipped library does not decompress, so that is a side figure.
//
// With the console format (the default) the program ends with two summary
// tables, ratio and speed, one row per file. --summary_only prints only the
// context and the tables.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus.h"
#include "expand/expand.h"
#include "kx9_cmp.h"

namespace kx9::bench {
namespace {

// Each generated file is 1 MiB: large enough to reach every compressor's
// steady state, small enough to run the whole matrix in well under a minute.
constexpr size_t kCorpusFileSize = size_t{1} << 20;

// --- Compressors ----------------------------------------------------------

struct Codec {
  const char* name;
  // Bytes the output buffer needs for an input of `n` bytes.
  size_t (*bound)(size_t n);
  // Compresses and returns the output size, or 0 on failure.
  size_t (*compress)(const uint8_t* in, size_t n, uint8_t* out, size_t capacity);
  // Whether `stream` decodes to `original`.
  bool (*decodesTo)(std::span<const uint8_t> stream, std::span<const uint8_t> original);
  // Larger inputs are skipped, to keep the slowest levels from dominating.
  size_t maxInput;
};

// QAV_Compress falls back to a verbatim copy when the stream exceeds the
// capacity. Random input codes every byte as a 9-bit literal, so an eighth
// more (and the few header and end bytes) always holds the real stream.
size_t Kx9Bound(size_t n) {
  return n + n / 8 + 64;
}

template <int32_t Type>
size_t Kx9Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const int32_t produced =
      QAV_Compress(Type, in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(capacity));
  return produced < 0 ? 0 : static_cast<size_t>(produced);
}

bool Kx9DecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  std::vector<uint8_t> data;
  const expand::ExpandResult result = expand::ExpandBuffer(stream, data);
  return result.error == expand::ExpandError::kNone && std::ranges::equal(data, original);
}

size_t ZlibBound(size_t n) {
  return compressBound(static_cast<uLong>(n));
}

template <int Level>
size_t ZlibCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  uLongf produced = static_cast<uLongf>(capacity);
  if (compress2(out, &produced, in, static_cast<uLong>(n), Level) != Z_OK) {
    return 0;
  }
  return produced;
}

bool ZlibDecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  std::vector<uint8_t> data(original.size() + 1);
  uLongf size = static_cast<uLongf>(data.size());
  return uncompress(data.data(), &size, stream.data(), static_cast<uLong>(stream.size())) == Z_OK &&
         size == original.size() && std::equal(original.begin(), original.end(), data.begin());
}

size_t Lz4Bound(size_t n) {
  return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n)));
}

size_t Lz4Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const int produced =
      LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                           static_cast<int>(n), static_cast<int>(capacity));
  return produced <= 0 ? 0 : static_cast<size_t>(produced);
}

template <int Level>
size_t Lz4HcCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const int produced =
      LZ4_compress_HC(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                      static_cast<int>(n), static_cast<int>(capacity), Level);
  return produced <= 0 ? 0 : static_cast<size_t>(produced);
}

bool Lz4DecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  std::vector<uint8_t> data(original.size());
  const int size = LZ4_decompress_safe(
      reinterpret_cast<const char*>(stream.data()), reinterpret_cast<char*>(data.data()),
      static_cast<int>(stream.size()), static_cast<int>(data.size()));
  return size >= 0 && static_cast<size_t>(size) == original.size() &&
         std::ranges::equal(data, original);
}

size_t ZstdBound(size_t n) {
  return ZSTD_compressBound(n);
}

// One context for all zstd runs, as a program that compresses often keeps it.
ZSTD_CCtx* ZstdContext() {
  static const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(),
                                                                          ZSTD_freeCCtx);
  return context.get();
}

template <int Level>
size_t ZstdCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const size_t produced = ZSTD_compressCCtx(ZstdContext(), out, capacity, in, n, Level);
  return ZSTD_isError(produced) ? 0 : produced;
}

bool ZstdDecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  std::vector<uint8_t> data(original.size() + 1);
  const size_t size = ZSTD_decompress(data.data(), data.size(), stream.data(), stream.size());
  return !ZSTD_isError(size) && size == original.size() &&
         std::equal(original.begin(), original.end(), data.begin());
}

// QAV_Compress takes a 32-bit length; stay well inside it.
constexpr size_t kKx9MaxInput = size_t{1} << 30;
constexpr size_t kLz4MaxInput = LZ4_MAX_INPUT_SIZE;
constexpr size_t kUnlimited = SIZE_MAX;
// zstd -19 runs at a few MB/s; bigger files would take minutes.
constexpr size_t kSlowMaxInput = size_t{8} << 20;

const Codec kCodecs[] = {
    {"kx9-1", Kx9Bound, Kx9Compress<KX9_TYPE_DICT_1024>, Kx9DecodesTo, kKx9MaxInput},
    {"kx9-2", Kx9Bound, Kx9Compress<KX9_TYPE_DICT_4096>, Kx9DecodesTo, kKx9MaxInput},
    {"zlib-1", ZlibBound, ZlibCompress<1>, ZlibDecodesTo, kUnlimited},
    {"zlib-6", ZlibBound, ZlibCompress<6>, ZlibDecodesTo, kUnlimited},
    {"zlib-9", ZlibBound, ZlibCompress<9>, ZlibDecodesTo, kUnlimited},
    {"lz4", Lz4Bound, Lz4Compress, Lz4DecodesTo, kLz4MaxInput},
    {"lz4hc-9", Lz4Bound, Lz4HcCompress<9>, Lz4DecodesTo, kLz4MaxInput},
    {"zstd-1", ZstdBound, ZstdCompress<1>, ZstdDecodesTo, kUnlimited},
    {"zstd-3", ZstdBound, ZstdCompress<3>, ZstdDecodesTo, kUnlimited},
    {"zstd-19", ZstdBound, ZstdCompress<19>, ZstdDecodesTo, kSlowMaxInput},
};

constexpr const char* kExpandName = "kx9-expand";

// --- Benchmarks -------------------------------------------------------------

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

// The test decoder's callbacks: the stream from memory, the data into a
// buffer of the input's size.
struct ExpandIo {
  std::span<const uint8_t> stream;
  size_t streamPos = 0;
  uint8_t* data = nullptr;
  size_t dataPos = 0;
  size_t dataCapacity = 0;
};

size_t ReadStream(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<ExpandIo*>(param);
  const size_t n = std::min(capacity, io.stream.size() - io.streamPos);
  std::memcpy(buffer, io.stream.data() + io.streamPos, n);
  io.streamPos += n;
  return n;
}

bool WriteData(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<ExpandIo*>(param);
  if (io.dataCapacity - io.dataPos < size) {
    return false;
  }
  std::memcpy(io.data + io.dataPos, data, size);
  io.dataPos += size;
  return true;
}

void BM_Expand(benchmark::State& state, const CorpusFile* file) {
  const std::vector<uint8_t>& in = file->data;
  std::vector<uint8_t> stream(std::max(Kx9Bound(in.size()), in.size()));
  stream.resize(
      Kx9Compress<KX9_TYPE_DICT_4096>(in.data(), in.size(), stream.data(), stream.size()));
  std::vector<uint8_t> data(in.size());
  ExpandIo io{stream, 0, data.data(), 0, data.size()};
  expand::ExpandResult result;
  for (auto _ : state) {
    io.streamPos = 0;
    io.dataPos = 0;
    result = expand::ExpandStream(ReadStream, WriteData, &io);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  if (result.error != expand::ExpandError::kNone || io.dataPos != in.size() || data != in) {
    state.SkipWithError("the test decoder did not give the input back");
    return;
  }
  SetFigures(state, in.size(), stream.size());
}

void RegisterAll(const std::vector<CorpusFile>& files) {
  for (const CorpusFile& file : files) {
    for (const Codec& codec : kCodecs) {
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

// Prints the console report (unless told to keep quiet) and collects every
// result for the two tables printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter(OutputOptions options, bool summaryOnly)
      : ConsoleReporter(options), summaryOnly_(summaryOnly) {}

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
    double inputBytes = 0;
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
    cell.inputBytes = cell.ratioPct > 0 ? 100.0 * cell.outputBytes / cell.ratioPct : 0;
    if (!cell.failed) {
      sizes_[file] = cell.inputBytes;
    }
  }

  static void AddKey(std::vector<std::string>& keys, const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  }

  const Cell* Find(const std::string& file, const std::string& codec) const {
    const auto it = cells_.find({file, codec});
    return it == cells_.end() || it->second.failed ? nullptr : &it->second;
  }

  // One table: a row per file, a column per compressor; `value` gives the
  // figure of a cell. The total row (all bytes in, all bytes out, all the time
  // spent) appears only when every file has every column.
  template <typename Value, typename Total>
  void PrintTable(const char* title, const std::vector<std::string>& columns, Value value,
                  Total total) const {
    std::FILE* out = stdout;
    std::fprintf(out, "\n%s\n%-14s %10s", title, "file", "bytes");
    for (const std::string& column : columns) {
      std::fprintf(out, " %10s", column.c_str());
    }
    std::fputc('\n', out);
    bool complete = true;
    for (const std::string& file : files_) {
      const auto size = sizes_.find(file);
      std::fprintf(out, "%-14s %10.0f", file.c_str(), size == sizes_.end() ? 0.0 : size->second);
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
      for (const auto& entry : sizes_) {
        allBytes += entry.second;
      }
      std::fprintf(out, "%-14s %10.0f", "all", allBytes);
      for (const std::string& column : columns) {
        double in = 0;
        double outBytes = 0;
        double seconds = 0;
        for (const std::string& file : files_) {
          const Cell& cell = *Find(file, column);
          in += cell.inputBytes;
          outBytes += cell.outputBytes;
          seconds += cell.bytesPerSecond > 0 ? cell.inputBytes / cell.bytesPerSecond : 0;
        }
        std::fprintf(out, " %10.1f", total(in, outBytes, seconds));
      }
      std::fputc('\n', out);
    }
  }

  void PrintTables() const {
    if (files_.empty()) {
      return;
    }
    std::vector<std::string> compressors;
    std::copy_if(codecs_.begin(), codecs_.end(), std::back_inserter(compressors),
                 [](const std::string& codec) { return codec != kExpandName; });
    PrintTable(
        "Compressed size, % of the original (lower is better)", compressors,
        [](const Cell& cell) { return cell.ratioPct; },
        [](double in, double out, double) { return in > 0 ? 100.0 * out / in : 0.0; });
    PrintTable(
        "Speed, MB/s of original data (1 MB = 10^6 bytes; kx9-expand: the test decoder on the "
        "kx9-2 stream)",
        codecs_, [](const Cell& cell) { return cell.bytesPerSecond / 1e6; },
        [](double in, double, double seconds) { return seconds > 0 ? in / seconds / 1e6 : 0.0; });
    std::fflush(stdout);
  }

  bool summaryOnly_;
  size_t done_ = 0;
  std::vector<std::string> files_;
  std::vector<std::string> codecs_;
  std::map<std::string, double> sizes_;
  std::map<std::pair<std::string, std::string>, Cell> cells_;
};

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
  const bool console = ConsoleFormat(argc, argv);
  const bool colour = ColourWanted(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<CorpusFile> files = BuildCorpus(kCorpusFileSize);
  if (const char* list = std::getenv("KX9_BENCH_FILES"); list != nullptr) {
    std::string error;
    if (!ReadListedFiles(list, files, error)) {
      std::fprintf(stderr, "kx9_bench: KX9_BENCH_FILES: %s\n", error.c_str());
      return 1;
    }
  }
  std::erase_if(files, [](const CorpusFile& file) { return file.data.empty(); });
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::fprintf(stderr, "kx9_bench: %zu files ready in %lld ms\n", files.size(),
               static_cast<long long>(elapsed.count()));

  RegisterAll(files);
  if (console) {
    using Options = benchmark::ConsoleReporter::OutputOptions;
    const auto options = static_cast<Options>(benchmark::ConsoleReporter::OO_Tabular |
                                              (colour ? benchmark::ConsoleReporter::OO_Color : 0));
    SummaryReporter reporter(options, summaryOnly);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
