// SPDX-License-Identifier: MIT
// The compressors the benchmarks compare, each with its decoder for the
// round-trip check. kx9 goes through the public interface (QAV_Compress).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kx9::bench {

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

// Every compressor, kx9 first.
std::span<const Codec> Codecs();

// The compressor called `name`, or nullptr.
const Codec* FindCodec(std::string_view name);

// Makes the long-lived state some compressors keep between calls (the zstd
// context), so that a single measured call does not include making it.
void PrepareCodecs();

// QAV_Compress falls back to a verbatim copy when the stream exceeds the
// capacity. Random input codes every byte as a 9-bit literal, so an eighth
// more (and the few header and end bytes) always holds the real stream.
inline size_t Kx9Bound(size_t n) {
  return n + n / 8 + 64;
}

// QAV_Compress with type 2 (the 4096-byte dictionary).
size_t Kx9Type2Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity);

// QAV_Compress takes a 32-bit length; stay well inside it.
constexpr size_t kKx9MaxInput = size_t{1} << 30;

}  // namespace kx9::bench
