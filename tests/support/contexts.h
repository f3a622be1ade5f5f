// SPDX-License-Identifier: MIT
// libkx9's contexts for the tests: owners that free them, and one compressor,
// kept for the whole program, that serves every level.
#pragma once

#include <memory>

#include "kx9.h"

namespace kx9 {

struct CompressorDeleter {
  void operator()(kx9_compressor* c) const { kx9_compressor_free(c); }
};
struct ExpanderDeleter {
  void operator()(kx9_expander* e) const { kx9_expander_free(e); }
};
using CompressorPtr = std::unique_ptr<kx9_compressor, CompressorDeleter>;
using ExpanderPtr = std::unique_ptr<kx9_expander, ExpanderDeleter>;

// A compressor made for the best level, so that it takes any level and
// dictionary; made on first use and never freed. Null when it could not be
// made.
inline kx9_compressor* EveryLevelCompressor() {
  static const kx9_options kEveryLevel = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST, 0};
  static kx9_compressor* const compressor = kx9_compressor_create(&kEveryLevel);
  return compressor;
}

}  // namespace kx9
