// SPDX-License-Identifier: MIT
// Writes the seed inputs of the compressor fuzz targets:
//
//   kx9_fuzz_seeds DIR
//
// makes DIR/compress_fuzz, DIR/read_split_fuzz and DIR/library_stream_fuzz,
// each with inputs of 10 to 20 KB (after the target's own control bytes), so that fuzzing starts
// beyond the first 4096-byte chunk: the slide, the held-back bytes and the later chunks' index are
// reached from the first run. The data are of several kinds (text, source-like lines, runs, short
// periods, random bytes, near repeats, zeros and mixes that change kind at
// chunk boundaries) under varied control bytes. Each file is a pure function
// of its name, so every run writes the same seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {

using kx9::Bytes;
using kx9::Random;

void Append(Bytes& out, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    out.push_back(static_cast<uint8_t>(*c));
  }
}

void Append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

void Text(Bytes& out, size_t size, Random& rng) {
  Append(out, kx9::TextLike(rng, size));
}

void Source(Bytes& out, size_t size, Random& rng) {
  static const char* const kLines[] = {"  for (uint32_t i = 0; i < size; ++i) {\n",
                                       "    sum += table[i] * 3;\n",
                                       "  }\n",
                                       "  if (position >= limit) return false;\n",
                                       "  // slide the window down\n",
                                       "  const uint16_t head = bucket[hash];\n"};
  const size_t end = out.size() + size;
  while (out.size() < end) {
    Append(out, kLines[rng.Below(6)]);
  }
  out.resize(end);
}

void Runs(Bytes& out, size_t size, Random& rng) {
  Append(out, kx9::Runs(rng, size, 1, 700, 4));
}

void Periods(Bytes& out, size_t size, Random& rng) {
  const size_t end = out.size() + size;
  while (out.size() < end) {
    const uint32_t period = 1 + rng.Below(16);
    const uint32_t length = 200 + rng.Below(3000);
    const size_t start = out.size();
    for (uint32_t i = 0; i < period; ++i) {
      out.push_back(rng.Byte());
    }
    for (uint32_t i = period; i < length; ++i) {
      out.push_back(out[start + i - period]);
    }
  }
  out.resize(end);
}

void RandomData(Bytes& out, size_t size, Random& rng) {
  Append(out, kx9::RandomBytes(rng, size));
}

// Text in which earlier stretches recur with a changed byte now and then, at
// distances around the two dictionary sizes.
void NearRepeats(Bytes& out, size_t size, Random& rng) {
  const size_t end = out.size() + size;
  Text(out, 600, rng);
  while (out.size() < end) {
    const uint32_t distance = rng.Below(2) == 0 ? 900 + rng.Below(250) : 3900 + rng.Below(300);
    const uint32_t length = 3 + rng.Below(120);
    if (out.size() < distance) {
      Text(out, 200, rng);
      continue;
    }
    for (uint32_t i = 0; i < length; ++i) {
      out.push_back(out[out.size() - distance]);
    }
    out.back() = static_cast<uint8_t>(out.back() ^ 0x20);
  }
  out.resize(end);
}

void Zeros(Bytes& out, size_t size, Random&) {
  out.insert(out.end(), size, 0);
}

using Kind = void (*)(Bytes&, size_t, Random&);

struct Seed {
  const char* name;
  size_t size;
  Kind kinds[4];  // one kind, or several that take turns every chunk or so
};

const Seed kSeeds[] = {
    {"text", 16384, {Text}},
    {"source", 12289, {Source}},
    {"runs", 19996, {Runs}},
    {"periods", 14000, {Periods}},
    {"random", 10240, {RandomData}},
    {"near_repeats", 18000, {NearRepeats}},
    {"zeros", 13000, {Zeros}},
    {"text_random", 16900, {Text, RandomData}},
    {"runs_text_zeros", 19000, {Runs, Text, Zeros}},
    {"mix", 19996, {Source, Periods, NearRepeats, RandomData}},
};

Bytes Data(const Seed& seed, uint32_t variant) {
  uint64_t name = 0;
  for (const char* c = seed.name; *c != '\0'; ++c) {
    name = name * 131 + static_cast<uint8_t>(*c);
  }
  Random rng({name, variant});
  size_t kinds = 0;
  while (kinds < 4 && seed.kinds[kinds] != nullptr) {
    ++kinds;
  }
  Bytes data;
  for (size_t turn = 0; data.size() < seed.size; ++turn) {
    // A turn ends a little before or after a chunk boundary.
    const size_t piece = std::min<size_t>(seed.size - data.size(), 3600 + rng.Below(1000));
    seed.kinds[turn % kinds](data, piece, rng);
  }
  return data;
}

bool WriteFile(const std::filesystem::path& path, const Bytes& header, const Bytes& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(header.data()),
             static_cast<std::streamsize>(header.size()));
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kx9_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path compress = root / "compress_fuzz";
  const std::filesystem::path split = root / "read_split_fuzz";
  const std::filesystem::path library = root / "library_stream_fuzz";
  std::filesystem::create_directories(compress);
  std::filesystem::create_directories(split);
  std::filesystem::create_directories(library);
  int files = 0;
  for (const Seed& seed : kSeeds) {
    // Two control bytes per seed for each target, so that between them every
    // type, dictionary and way of reading comes up.
    for (uint32_t variant = 0; variant < 2; ++variant) {
      const Bytes data = Data(seed, variant);
      const uint32_t mark = static_cast<uint32_t>(files);
      const auto control = static_cast<uint8_t>(mark * 37 + variant * 0x95);
      const std::string name = std::string(seed.name) + "_" + std::to_string(variant);
      if (!WriteFile(compress / name, {control}, data) ||
          !WriteFile(split / name,
                     {static_cast<uint8_t>(control ^ 0x0C), static_cast<uint8_t>(mark),
                      static_cast<uint8_t>(variant)},
                     data) ||
          !WriteFile(library / name,
                     {control, static_cast<uint8_t>(mark), static_cast<uint8_t>(variant),
                      static_cast<uint8_t>(control ^ 0x5A), 0},
                     data)) {
        std::fprintf(stderr, "kx9_fuzz_seeds: cannot write %s\n", name.c_str());
        return 1;
      }
      ++files;
    }
  }
  std::printf("kx9_fuzz_seeds: %d seeds for each compressing target in %s\n", files,
              root.string().c_str());
  return 0;
}
