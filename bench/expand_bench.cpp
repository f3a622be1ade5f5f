// SPDX-License-Identifier: MIT
// kx9_expand_bench: decompression speed of kx9 against zlib, libdeflate, lz4
// and zstd, with memcpy as the limit.
//
// The files: the real files of this machine (bench/corpus.h, ReadSystemFiles)
// and three hard cases: long runs as level 9 writes them (each run a literal
// and matches at distance 1), random four-letter text and short periods
// (distances 1 to 16), 4 MiB each. kx9 streams are the default level's with
// the 4096-byte dictionary (level 9 for the runs); zlib's are raw deflate
// streams of level 6 with a 4096-byte window (windowBits -12), libdeflate's
// raw deflate streams of its level 6; lz4 is LZ4_compress_default; zstd runs
// at levels 1 and 3. Every decoder is checked against the original before it
// is timed, and each keeps its context from call to call.
//
// Columns, in MB/s of output (10^6 bytes per second):
//   kx9        kx9_expand, the whole stream into the whole destination
//   kx9-stream kx9_expand_stream as the tool drives it: 64 KiB of stream in,
//              64 KiB of data out per call
//   zlib, libdeflate, lz4, zstd-1, zstd-3, memcpy (of the data)
//   /zlib, /libdeflate  kx9's one-shot speed as a ratio to theirs
// Each figure is the median of --repetitions runs (5), interleaved: one
// batch of every codec on a file, then the next repetition; a batch repeats
// the call for at least --min_time seconds (0.05). The rows "total" (all
// bytes over all time) and "geomean" (of the ratios) cover the real files.
//
//   kx9_expand_bench [--repetitions=N] [--min_time=S] [--files=sys,hard]
//   kx9_expand_bench --count=CODEC --file=NAME
//
// --count decodes NAME once with CODEC, with callgrind's instrumentation on
// for that call alone, and prints "CODEC NAME output-bytes"; scripts/bench.sh
// runs it under valgrind --tool=callgrind --instr-atstart=no for instructions
// per output byte. The environment variable KX9_EXPAND_LOOP=generic makes
// libkx9 use its generic decoder loop whatever the processor.
#ifdef KX9_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <libdeflate.h>
#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus.h"
#include "kx9.h"

namespace kx9::bench {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHardCaseBytes = size_t{4} << 20;
constexpr size_t kStreamPiece = size_t{64} * 1024;

// --- Compressing ----------------------------------------------------------------

Bytes Kx9Compress(const Bytes& data, int level) {
  const kx9_options options = {sizeof(kx9_options), 4096, level};
  kx9_compressor* const compressor = kx9_compressor_create(&options);
  Bytes stream(kx9_compress_bound(data.size()));
  const size_t size =
      kx9_compress(compressor, &options, data.data(), data.size(), stream.data(), stream.size());
  kx9_compressor_free(compressor);
  stream.resize(kx9_is_error(size) ? 0 : size);
  return stream;
}

Bytes ZlibCompress(const Bytes& data) {
  z_stream z{};
  Bytes stream;
  if (deflateInit2(&z, 6, Z_DEFLATED, -12, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return stream;
  }
  stream.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  const int status = deflate(&z, Z_FINISH);
  stream.resize(status == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return stream;
}

Bytes LibdeflateCompress(const Bytes& data) {
  libdeflate_compressor* const c = libdeflate_alloc_compressor(6);
  Bytes stream(libdeflate_deflate_compress_bound(c, data.size()));
  stream.resize(
      libdeflate_deflate_compress(c, data.data(), data.size(), stream.data(), stream.size()));
  libdeflate_free_compressor(c);
  return stream;
}

Bytes Lz4Compress(const Bytes& data) {
  Bytes stream(static_cast<size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
  const int size = LZ4_compress_default(
      reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(stream.data()),
      static_cast<int>(data.size()), static_cast<int>(stream.size()));
  stream.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return stream;
}

Bytes ZstdCompress(const Bytes& data, int level) {
  Bytes stream(ZSTD_compressBound(data.size()));
  const size_t size = ZSTD_compress(stream.data(), stream.size(), data.data(), data.size(), level);
  stream.resize(ZSTD_isError(size) ? 0 : size);
  return stream;
}

// --- Decoders ---------------------------------------------------------------------
//
// Each decodes `stream` into `out`, which has room for the data, and returns
// the data's size (0 on failure).

struct Contexts {
  kx9_expander* kx9 = kx9_expander_create();
  z_stream zlib{};
  libdeflate_decompressor* libdeflate = libdeflate_alloc_decompressor();
  ZSTD_DCtx* zstd = ZSTD_createDCtx();
  Bytes piece = Bytes(kStreamPiece);

  Contexts() { inflateInit2(&zlib, -12); }
  ~Contexts() {
    kx9_expander_free(kx9);
    inflateEnd(&zlib);
    libdeflate_free_decompressor(libdeflate);
    ZSTD_freeDCtx(zstd);
  }
  Contexts(const Contexts&) = delete;
  Contexts& operator=(const Contexts&) = delete;
};

size_t Kx9Expand(Contexts& c, const Bytes& stream, Bytes& out, const Bytes&) {
  const size_t size =
      kx9_expand(c.kx9, stream.data(), stream.size(), out.data(), out.size(), nullptr);
  return kx9_is_error(size) ? 0 : size;
}

// As the tool reads: 64 KiB of stream at a time, 64 KiB of data out per
// call, the data copied on into `out` (as a writer would take it). With
// `original`, every piece is compared with it instead.
size_t Kx9ExpandStreamCheck(Contexts& c, const Bytes& stream, Bytes& out, const Bytes* original) {
  kx9_expand_begin(c.kx9);
  size_t given = 0;
  size_t produced = 0;
  kx9_in_buffer in = {stream.data(), 0, 0};
  for (;;) {
    if (in.pos == in.size && given < stream.size()) {
      const size_t n = std::min(kStreamPiece, stream.size() - given);
      in = {stream.data() + given, n, 0};
      given += n;
    }
    kx9_out_buffer buffer = {c.piece.data(), c.piece.size(), 0};
    const size_t result =
        kx9_expand_stream(c.kx9, &buffer, &in, given == stream.size() ? KX9_FINISH : KX9_CONTINUE);
    if (kx9_is_error(result) || produced + buffer.pos > out.size()) {
      return 0;
    }
    if (original != nullptr) {
      if (std::memcmp(c.piece.data(), original->data() + produced, buffer.pos) != 0) {
        return 0;
      }
    } else {
      std::memcpy(out.data() + produced, c.piece.data(), buffer.pos);
    }
    produced += buffer.pos;
    if (result == 0 && given == stream.size() && in.pos == in.size) {
      return produced;
    }
  }
}

size_t Kx9ExpandStream(Contexts& c, const Bytes& stream, Bytes& out, const Bytes&) {
  return Kx9ExpandStreamCheck(c, stream, out, nullptr);
}

size_t ZlibInflate(Contexts& c, const Bytes& stream, Bytes& out, const Bytes&) {
  inflateReset(&c.zlib);
  c.zlib.next_in = const_cast<Bytef*>(stream.data());
  c.zlib.avail_in = static_cast<uInt>(stream.size());
  c.zlib.next_out = out.data();
  c.zlib.avail_out = static_cast<uInt>(out.size());
  return inflate(&c.zlib, Z_FINISH) == Z_STREAM_END ? c.zlib.total_out : 0;
}

size_t LibdeflateDecompress(Contexts& c, const Bytes& stream, Bytes& out, const Bytes&) {
  size_t size = 0;
  return libdeflate_deflate_decompress(c.libdeflate, stream.data(), stream.size(), out.data(),
                                       out.size(), &size) == LIBDEFLATE_SUCCESS
             ? size
             : 0;
}

size_t Lz4Decompress(Contexts&, const Bytes& stream, Bytes& out, const Bytes&) {
  const int size = LZ4_decompress_safe(
      reinterpret_cast<const char*>(stream.data()), reinterpret_cast<char*>(out.data()),
      static_cast<int>(stream.size()), static_cast<int>(out.size()));
  return size > 0 ? static_cast<size_t>(size) : 0;
}

size_t ZstdDecompress(Contexts& c, const Bytes& stream, Bytes& out, const Bytes&) {
  const size_t size =
      ZSTD_decompressDCtx(c.zstd, out.data(), out.size(), stream.data(), stream.size());
  return ZSTD_isError(size) ? 0 : size;
}

// The limit: the data copied once. Its "stream" is the data itself.
size_t Memcpy(Contexts&, const Bytes& stream, Bytes& out, const Bytes&) {
  std::memcpy(out.data(), stream.data(), stream.size());
  return stream.size();
}

struct Codec {
  const char* name;
  Bytes (*compress)(const Bytes& data);
  size_t (*decode)(Contexts& c, const Bytes& stream, Bytes& out, const Bytes& original);
};

// Index constants for the table below.
enum CodecIndex { kKx9, kKx9Stream, kZlib, kLibdeflate, kLz4, kZstd1, kZstd3, kMemcpy, kCodecs };

const Codec kCodecList[kCodecs] = {
    {"kx9", nullptr, Kx9Expand},
    {"kx9-stream", nullptr, Kx9ExpandStream},
    {"zlib", ZlibCompress, ZlibInflate},
    {"libdeflate", LibdeflateCompress, LibdeflateDecompress},
    {"lz4", Lz4Compress, Lz4Decompress},
    {"zstd-1", [](const Bytes& d) { return ZstdCompress(d, 1); }, ZstdDecompress},
    {"zstd-3", [](const Bytes& d) { return ZstdCompress(d, 3); }, ZstdDecompress},
    {"memcpy", [](const Bytes& d) { return d; }, Memcpy},
};

// --- Files --------------------------------------------------------------------

struct BenchFile {
  std::string name;
  bool real;
  int kx9Level;
  Bytes data;
  Bytes streams[kCodecs];
};

std::vector<BenchFile> MakeFiles(std::string_view which, std::string_view only) {
  std::vector<BenchFile> files;
  const auto wanted = [&](const std::string& name) { return only.empty() || only == name; };
  if (which.find("sys") != std::string_view::npos) {
    std::vector<std::string> notes;
    for (CorpusFile& file : ReadSystemFiles(notes)) {
      if (wanted(file.name)) {
        files.push_back({file.name, true, KX9_LEVEL_DEFAULT, std::move(file.data), {}});
      }
    }
    for (const std::string& note : notes) {
      std::fprintf(stderr, "kx9_expand_bench: %s\n", note.c_str());
    }
  }
  if (which.find("hard") != std::string_view::npos) {
    if (wanted("runs-L9")) {
      files.push_back({"runs-L9", false, KX9_LEVEL_BEST, corpus::MakeLongRuns(kHardCaseBytes), {}});
    }
    if (wanted("acgt")) {
      files.push_back(
          {"acgt", false, KX9_LEVEL_DEFAULT, corpus::MakeFourLetters(kHardCaseBytes), {}});
    }
    if (wanted("short-periods")) {
      files.push_back({"short-periods",
                       false,
                       KX9_LEVEL_DEFAULT,
                       corpus::MakeShortPeriods(kHardCaseBytes),
                       {}});
    }
  }
  return files;
}

// The streams of `codec` (all when -1) for `file`.
bool Compress(BenchFile& file, int codec) {
  for (int i = 0; i < kCodecs; ++i) {
    if (codec >= 0 && i != codec) {
      continue;
    }
    if (i == kKx9Stream && codec < 0) {
      continue;  // shares kx9's stream
    }
    Bytes& stream = file.streams[i];
    if (i == kKx9 || i == kKx9Stream) {
      stream = Kx9Compress(file.data, file.kx9Level);
    } else {
      stream = kCodecList[i].compress(file.data);
    }
    if (stream.empty() && !file.data.empty()) {
      std::fprintf(stderr, "kx9_expand_bench: %s does not compress %s\n", kCodecList[i].name,
                   file.name.c_str());
      return false;
    }
  }
  if (codec < 0) {
    file.streams[kKx9Stream] = file.streams[kKx9];
  }
  return true;
}

// --- Timing -------------------------------------------------------------------

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Seconds per call of one batch of at least `minTime` seconds.
double TimeBatch(Contexts& c, const Codec& codec, const BenchFile& file, int index, Bytes& out,
                 double minTime) {
  const Bytes& stream = file.streams[index];
  size_t calls = 0;
  size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    sink += codec.decode(c, stream, out, file.data);
    ++calls;
    elapsed = Seconds(std::chrono::steady_clock::now() - start);
  } while (elapsed < minTime);
  if (sink != calls * file.data.size()) {
    std::fprintf(stderr, "kx9_expand_bench: %s failed on %s while timed\n", codec.name,
                 file.name.c_str());
    std::exit(1);
  }
  return elapsed / static_cast<double>(calls);
}

bool Verify(Contexts& c, const BenchFile& file, Bytes& out) {
  for (int i = 0; i < kCodecs; ++i) {
    std::fill(out.begin(), out.end(), uint8_t{0xA5});
    const size_t size = kCodecList[i].decode(c, file.streams[i], out, file.data);
    bool ok =
        size == file.data.size() && std::equal(file.data.begin(), file.data.end(), out.begin());
    if (i == kKx9Stream) {
      ok = ok && Kx9ExpandStreamCheck(c, file.streams[i], out, &file.data) == file.data.size();
    }
    if (!ok) {
      std::fprintf(stderr, "kx9_expand_bench: %s does not give %s back\n", kCodecList[i].name,
                   file.name.c_str());
      return false;
    }
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mbps(size_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

void PrintRow(const char* name, double sizeMiB, const double* mbps) {
  std::printf("%-14s %6.1f", name, sizeMiB);
  for (int i = 0; i < kCodecs; ++i) {
    std::printf(" %10.0f", mbps[i]);
  }
  std::printf(" %6.2f %11.2f\n", mbps[kZlib] > 0 ? mbps[kKx9] / mbps[kZlib] : 0,
              mbps[kLibdeflate] > 0 ? mbps[kKx9] / mbps[kLibdeflate] : 0);
}

int RunTable(std::string_view which, int repetitions, double minTime) {
  std::vector<BenchFile> files = MakeFiles(which, "");
  if (files.empty()) {
    std::fprintf(stderr, "kx9_expand_bench: no files\n");
    return 1;
  }
  Contexts contexts;
  for (BenchFile& file : files) {
    if (!Compress(file, -1)) {
      return 1;
    }
  }
  const char* loop = std::getenv("KX9_EXPAND_LOOP");
  std::printf(
      "Decompression, MB/s of output, median of %d interleaved runs; kx9 %s loop\n", repetitions,
      loop != nullptr && std::strcmp(loop, "generic") == 0 ? "generic (KX9_EXPAND_LOOP=generic)"
                                                           : "chosen by the processor");
  std::printf("%-14s %6s", "file", "MiB");
  for (const Codec& codec : kCodecList) {
    std::printf(" %10s", codec.name);
  }
  std::printf(" %6s %11s\n", "/zlib", "/libdeflate");

  double totalSeconds[kCodecs] = {};
  size_t totalBytes = 0;
  double logRatioZlib = 0;
  double logRatioLibdeflate = 0;
  int realFiles = 0;
  bool hardHeader = false;
  for (const BenchFile& file : files) {
    Bytes out(file.data.size() + 64);
    if (!Verify(contexts, file, out)) {
      return 1;
    }
    std::vector<double> seconds[kCodecs];
    for (int r = 0; r < repetitions; ++r) {
      for (int i = 0; i < kCodecs; ++i) {
        seconds[i].push_back(TimeBatch(contexts, kCodecList[i], file, i, out, minTime));
      }
    }
    double mbps[kCodecs];
    for (int i = 0; i < kCodecs; ++i) {
      const double s = Median(seconds[i]);
      mbps[i] = Mbps(file.data.size(), s);
      if (file.real) {
        totalSeconds[i] += s;
      }
    }
    if (!file.real && !hardHeader) {
      std::printf("hard cases (not in the totals):\n");
      hardHeader = true;
    }
    PrintRow(file.name.c_str(), static_cast<double>(file.data.size()) / (1 << 20), mbps);
    if (file.real) {
      totalBytes += file.data.size();
      logRatioZlib += std::log(mbps[kKx9] / mbps[kZlib]);
      logRatioLibdeflate += std::log(mbps[kKx9] / mbps[kLibdeflate]);
      ++realFiles;
    }
  }
  if (realFiles > 0) {
    double mbps[kCodecs];
    for (int i = 0; i < kCodecs; ++i) {
      mbps[i] = Mbps(totalBytes, totalSeconds[i]);
    }
    PrintRow("total (real)", static_cast<double>(totalBytes) / (1 << 20), mbps);
    std::printf("%-14s %6s %*s %6.2f %11.2f\n", "geomean (real)", "", 11 * kCodecs - 1, "",
                std::exp(logRatioZlib / realFiles), std::exp(logRatioLibdeflate / realFiles));
  }
  std::printf("stream sizes (%% of the data):\n");
  for (const BenchFile& file : files) {
    std::printf("%-14s %6s", file.name.c_str(), "");
    for (int i = 0; i < kCodecs; ++i) {
      std::printf(" %9.1f%%", 100.0 * static_cast<double>(file.streams[i].size()) /
                                  static_cast<double>(std::max<size_t>(file.data.size(), 1)));
    }
    std::printf("\n");
  }
  return 0;
}

// One decompression of `fileName` with `codecName`, instrumented alone.
int RunCount(std::string_view codecName, std::string_view fileName) {
  int index = -1;
  for (int i = 0; i < kCodecs; ++i) {
    if (codecName == kCodecList[i].name) {
      index = i;
    }
  }
  if (index < 0) {
    std::fprintf(stderr, "kx9_expand_bench: no codec is called %.*s\n",
                 static_cast<int>(codecName.size()), codecName.data());
    return 2;
  }
  std::vector<BenchFile> files = MakeFiles("sys,hard", fileName);
  if (files.size() != 1 || !Compress(files[0], index)) {
    std::fprintf(stderr, "kx9_expand_bench: no file is called %.*s\n",
                 static_cast<int>(fileName.size()), fileName.data());
    return 2;
  }
  const BenchFile& file = files[0];
  Contexts contexts;
  Bytes out(file.data.size() + 64);
  // Once before, so that the contexts and the pages of `out` are in place.
  kCodecList[index].decode(contexts, file.streams[index], out, file.data);
  CALLGRIND_START_INSTRUMENTATION;
  const size_t size = kCodecList[index].decode(contexts, file.streams[index], out, file.data);
  CALLGRIND_STOP_INSTRUMENTATION;
  if (size != file.data.size() || !std::equal(file.data.begin(), file.data.end(), out.begin())) {
    std::fprintf(stderr, "kx9_expand_bench: %s does not give %s back\n", kCodecList[index].name,
                 file.name.c_str());
    return 1;
  }
  std::printf("%s %s %zu\n", kCodecList[index].name, file.name.c_str(), size);
  return 0;
}

}  // namespace
}  // namespace kx9::bench

int main(int argc, char** argv) {
  int repetitions = 5;
  double minTime = 0.05;
  std::string files = "sys,hard";
  std::string count;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view option) -> const char* {
      return arg.starts_with(option) ? argv[i] + option.size() : nullptr;
    };
    if (const char* v = value("--repetitions=")) {
      repetitions = std::max(1, std::atoi(v));
    } else if (const char* v = value("--min_time=")) {
      minTime = std::atof(v);
    } else if (const char* v = value("--files=")) {
      files = v;
    } else if (const char* v = value("--count=")) {
      count = v;
    } else if (const char* v = value("--file=")) {
      file = v;
    } else {
      std::fprintf(stderr,
                   "usage: kx9_expand_bench [--repetitions=N] [--min_time=S] [--files=sys,hard]\n"
                   "       kx9_expand_bench --count=CODEC --file=NAME\n");
      return 2;
    }
  }
  if (!count.empty()) {
    return kx9::bench::RunCount(count, file);
  }
  return kx9::bench::RunTable(files, repetitions, minTime);
}
