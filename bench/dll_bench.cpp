// SPDX-License-Identifier: MIT
// kx9_dll_bench: the speed of kx9_cmp.dll as a Windows host sees it (32-bit,
// or 64-bit when built for it).
//
//   kx9_dll_bench CORPUS_FOLDER [REPETITIONS]
//
// Loads the kx9_cmp.dll beside this program with LoadLibrary, finds
// _QAV_Compress@20 (QAV_Compress in a 64-bit build) with GetProcAddress, and
// compresses every file of the corpus folder (written by `kx9_bench
// --write_corpus=FOLDER`, see bench/corpus.h) with type 1 and type 2: one
// untimed call, then REPETITIONS (default 5) timed ones, timed with
// QueryPerformanceCounter. The last stream of each is checked with
// kx9_expand. The result goes to standard output, one line per file and type,
// for kx9_bench --dll_results:
//
//   # repetitions 5
//   file<TAB>type<TAB>input bytes<TAB>median seconds<TAB>stream bytes
//
// scripts/bench.sh cross-builds it (preset bench-mingw) and runs it under Wine.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "kx9.h"

namespace {

constexpr char kModuleName[] = "kx9_cmp.dll";
// 32-bit __stdcall names are decorated as _Name@<bytes of arguments>; the
// 64-bit module exports the plain name.
#if defined(_WIN64)
constexpr char kCompressName[] = "QAV_Compress";
#else
constexpr char kCompressName[] = "_QAV_Compress@20";
#endif

using CompressFn = int32_t(__stdcall*)(int32_t type, const void* source, uint32_t length,
                                       void* destination, uint32_t capacity);

std::string ModulePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  return self.substr(0, self.find_last_of("\\/") + 1) + kModuleName;
}

struct CorpusEntry {
  std::string name;
  std::string file;
};

bool ReadManifest(const std::string& folder, std::vector<CorpusEntry>& entries) {
  std::ifstream manifest(folder + "/manifest.tsv", std::ios::binary);
  if (!manifest) {
    return false;
  }
  std::string line;
  while (std::getline(manifest, line)) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      return false;
    }
    entries.push_back({line.substr(0, tab1), line.substr(tab2 + 1)});
  }
  return true;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kx9_dll_bench CORPUS_FOLDER [REPETITIONS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int repetitions = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<CorpusEntry> entries;
  if (!ReadManifest(folder, entries)) {
    std::fprintf(stderr, "kx9_dll_bench: cannot read %s/manifest.tsv\n", folder.c_str());
    return 1;
  }
  const std::string path = ModulePath();
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "kx9_dll_bench: cannot load %s (error %lu)\n", path.c_str(),
                 GetLastError());
    return 1;
  }
  // void (*)() is the generic function pointer type that converts to any
  // other without a warning.
  const auto compress = reinterpret_cast<CompressFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, kCompressName)));
  if (compress == nullptr) {
    std::fprintf(stderr, "kx9_dll_bench: %s exports no %s\n", kModuleName, kCompressName);
    return 1;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);

  // Plain '\n' line ends, as the reader on the Linux side expects.
  _setmode(_fileno(stdout), _O_BINARY);
  int failures = 0;
  kx9_expander* const expander = kx9_expander_create();
  std::printf("# kx9_dll_bench: %s, QAV_Compress, median seconds per call\n", kModuleName);
  std::printf("# repetitions %d\n", repetitions);
  for (const CorpusEntry& entry : entries) {
    std::ifstream file(folder + "/" + entry.file, std::ios::binary);
    const std::vector<uint8_t> in{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    if (!file || in.empty()) {
      std::fprintf(stderr, "kx9_dll_bench: cannot read %s/%s\n", folder.c_str(),
                   entry.file.c_str());
      ++failures;
      continue;
    }
    const uint32_t length = static_cast<uint32_t>(in.size());
    // A capacity that always holds the stream (9 bits per literal at worst);
    // the destination must hold `length` bytes too, which this exceeds.
    const uint32_t capacity = length + length / 8 + 64;
    std::vector<uint8_t> out(capacity);
    for (const int32_t type : {1, 2}) {
      int32_t produced = compress(type, in.data(), length, out.data(), capacity);
      std::vector<double> times;
      for (int i = 0; i < repetitions; ++i) {
        LARGE_INTEGER start;
        LARGE_INTEGER end;
        QueryPerformanceCounter(&start);
        produced = compress(type, in.data(), length, out.data(), capacity);
        QueryPerformanceCounter(&end);
        times.push_back(Seconds(start, end, frequency));
      }
      std::vector<uint8_t> data(in.size());
      const size_t expanded = produced <= 0
                                  ? 0
                                  : kx9_expand(expander, out.data(), static_cast<size_t>(produced),
                                               data.data(), data.size(), nullptr);
      if (produced <= 0 || expanded != in.size() || data != in) {
        std::fprintf(stderr,
                     "kx9_dll_bench: %s, type %d: the stream does not decode to the input\n",
                     entry.name.c_str(), static_cast<int>(type));
        ++failures;
        continue;
      }
      std::sort(times.begin(), times.end());
      std::printf("%s\t%d\t%lu\t%.9f\t%ld\n", entry.name.c_str(), static_cast<int>(type),
                  static_cast<unsigned long>(length), times[times.size() / 2],
                  static_cast<long>(produced));
      std::fflush(stdout);
    }
  }
  FreeLibrary(module);
  return failures == 0 ? 0 : 1;
}
