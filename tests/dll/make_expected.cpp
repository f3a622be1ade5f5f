// SPDX-License-Identifier: MIT
// Writes the corpus that the Windows host test compares kx9_cmp.dll against.
//
//   kx9_make_expected <folder> [file...]
//
// Runs the native library over inputs of many kinds and sizes (text, code,
// binary records, runs, random bytes, periodic data, empty input, sizes around
// the chunk and dictionary boundaries, a few hundred KB, and any files named
// on the command line) and writes, for each QAV_Compress call, the input and
// the bytes the call left in the destination. manifest.txt lists the calls in
// the order they were made, one a line:
//
//   <type> <capacity> <input file> <expected file>
//
// The library's work area is never cleared between calls, so the bytes that
// one call leaves past the end of the next input can change that input's
// stream. A host gets the same streams only by making the same calls in the
// same order, starting from a freshly loaded library.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kx9_cmp.h"
#include "tests/support/corpus.h"
#include "tests/support/test_data.h"

namespace {

using kx9::Bytes;
using kx9::Random;

// The inputs, from the generators the tests share (tests/support).

// Prose, with punctuation and line breaks.
Bytes Text(size_t size, uint64_t seed) {
  Random rng(seed);
  return kx9::Prose(rng, size);
}

// Runs of one byte, from 1 to 700 bytes long: many reach the longest match.
Bytes Runs(size_t size, uint64_t seed) {
  Random rng(seed);
  return kx9::Runs(rng, size, 1, 700);
}

// Mostly zeros, with a random byte here and there.
Bytes Sparse(size_t size, uint64_t seed) {
  Random rng(seed);
  Bytes out(size, 0);
  for (uint8_t& b : out) {
    if (rng.Below(20) == 0) {
      b = rng.Byte();
    }
  }
  return out;
}

bool WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file);
}

bool ReadFile(const std::filesystem::path& path, Bytes& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The calls of one input. kAmple is a capacity that any stream of the input
// fits in (a literal costs 9 bits, the header and end symbol 4 bytes).
constexpr uint32_t kAmple = 0xFFFFFFFFu;

struct Call {
  int32_t type;
  uint32_t capacity;
};

class CorpusWriter {
 public:
  explicit CorpusWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bool Open() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    std::filesystem::create_directories(folder_, error);
    manifest_.open(folder_ / "manifest.txt", std::ios::trunc);
    return static_cast<bool>(manifest_);
  }

  // Writes the input, then makes each call on it in turn.
  bool Add(const std::string& name, const Bytes& input, std::initializer_list<Call> calls) {
    const std::string inputFile = name + ".in";
    if (!WriteFile(folder_ / inputFile, input.data(), input.size())) {
      return Fail(inputFile);
    }
    ++inputs_;
    inputBytes_ += input.size();
    for (const Call& call : calls) {
      const uint32_t length = static_cast<uint32_t>(input.size());
      const uint32_t capacity = call.capacity == kAmple ? length + length / 8 + 16 : call.capacity;
      Bytes destination(std::max(length, capacity));
      const int32_t result =
          QAV_Compress(call.type, input.data(), length, destination.data(), capacity);
      if (result < 0 || static_cast<size_t>(result) > destination.size()) {
        std::fprintf(stderr, "kx9_make_expected: %s: type %d gave result %d\n", name.c_str(),
                     call.type, result);
        return false;
      }
      char expectedFile[64];
      std::snprintf(expectedFile, sizeof expectedFile, "%04u.out", calls_);
      if (!WriteFile(folder_ / expectedFile, destination.data(), static_cast<size_t>(result))) {
        return Fail(expectedFile);
      }
      manifest_ << call.type << ' ' << capacity << ' ' << inputFile << ' ' << expectedFile << '\n';
      ++calls_;
    }
    return true;
  }

  bool Close() {
    manifest_.close();
    if (!manifest_) {
      return Fail("manifest.txt");
    }
    std::printf("kx9_make_expected: %u calls on %u inputs (%zu bytes) in %s\n", calls_, inputs_,
                inputBytes_, folder_.string().c_str());
    return true;
  }

 private:
  bool Fail(const std::string& file) {
    std::fprintf(stderr, "kx9_make_expected: cannot write %s\n", (folder_ / file).string().c_str());
    return false;
  }

  std::filesystem::path folder_;
  std::ofstream manifest_;
  uint32_t calls_ = 0;
  uint32_t inputs_ = 0;
  size_t inputBytes_ = 0;
};

constexpr Call kBoth[] = {{1, kAmple}, {2, kAmple}};

// Sizes at the edges of the match length (516), the dictionaries (1024,
// 4096), the window's first fill (dictionary + 516), the chunk (4096) and the
// last chunk that reads past the window's end with the 4096-byte dictionary
// (3582 new bytes).
constexpr size_t kEdgeSizes[] = {1,    2,    3,    515,  516,  517,  1023, 1024,  1025,
                                 1540, 1541, 2048, 3581, 3582, 3583, 4095, 4096,  4097,
                                 4612, 4613, 5120, 7678, 8191, 8192, 8193, 12288, 16900};

bool WriteCorpus(CorpusWriter& corpus, int fileCount, char** files) {
  bool ok = true;
  auto both = [&](const std::string& name, const Bytes& input) {
    ok = ok && corpus.Add(name, input, {kBoth[0], kBoth[1]});
  };

  ok = ok && corpus.Add("empty", {}, {{1, 100}, {2, 100}, {1, 3}, {2, 0}, {3, 0}});
  for (size_t size : kEdgeSizes) {
    both("text-" + std::to_string(size), Text(size, size));
  }
  for (size_t size : {1, 10, 516, 517, 4096, 4097, 4612, 10000}) {
    both("zeros-" + std::to_string(size), Bytes(size, 0));
  }
  for (size_t size : kEdgeSizes) {
    both("runs-" + std::to_string(size), Runs(size, 7 * size));
  }
  for (size_t size : {1, 516, 3582, 4095, 4096, 4097, 8192, 9000}) {
    both("random-" + std::to_string(size), kx9::RandomBytes(size, 3 * size));
  }
  for (size_t period : {3, 255, 256, 1023, 1024, 1025, 2047, 4095, 4096, 4097}) {
    both("period-" + std::to_string(period), kx9::Periodic(12000, period, period));
  }
  both("ff-5000", Bytes(5000, 0xFF));
  both("code-40000", kx9::corpus::MakeCxxSource(40000));
  both("records-30000", kx9::corpus::MakeRecords(30000));
  both("acgt-25000", kx9::corpus::MakeFourLetters(25000));
  both("sparse-18000", Sparse(18000, 4));

  // Verbatim copies and streams that do not fit, between the others, so the
  // later calls inherit what a cut-short run left in the work area.
  const Bytes random = kx9::RandomBytes(6000, 5);
  ok = ok && corpus.Add("random-6000", random,
                        {{1, 6000}, {2, 6000}, {1, 1000}, {2, 2047}, {3, kAmple}, {0, 10}});
  const Bytes text = Text(20000, 6);
  ok = ok && corpus.Add("text-20000", text,
                        {{1, kAmple}, {1, 2048}, {2, 2049}, {-1, kAmple}, {2, 20000}});

  both("text-300000", Text(300000, 8));
  both("mixed-250000", kx9::Mixed(250000, 9, 12500));
  both("random-200000", kx9::RandomBytes(200000, 10));

  for (int i = 0; i < fileCount; ++i) {
    Bytes data;
    if (!ReadFile(files[i], data)) {
      std::fprintf(stderr, "kx9_make_expected: cannot read %s\n", files[i]);
      return false;
    }
    both("file" + std::to_string(i), data);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kx9_make_expected <folder> [file...]\n");
    return 2;
  }
  CorpusWriter corpus(argv[1]);
  if (!corpus.Open() || !WriteCorpus(corpus, argc - 2, argv + 2) || !corpus.Close()) {
    return 1;
  }
  return 0;
}
