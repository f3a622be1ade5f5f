// SPDX-License-Identifier: MIT
// The caller's kx9_options, checked and read into the settings a stream runs
// with.
#pragma once

#include <cstdint>

#include "kx9.h"

namespace kx9::lib {

struct Settings {
  uint32_t dictionarySize;  // 1024, 2048 or 4096
  int level;                // 0 (the exact engine) to 9
  unsigned workers;         // 1 to KX9_MAX_WORKERS
};

// Reads `options` (null: KX9_OPTIONS_DEFAULT) into `settings`. False when
// struct_size names no layout this library knows, or a field is out of range.
bool ResolveOptions(const kx9_options* options, Settings& settings);

}  // namespace kx9::lib
