// SPDX-License-Identifier: MIT
// What the library's tests reach beside kx9.h: a compressor whose parallel
// encoder cuts the input into segments of a chosen size.
#pragma once

#include <cstdint>

#include "kx9.h"

namespace kx9::lib {

// kx9_compressor_create(most) with segments of `segmentBytes` (a multiple of
// 4096, 4 KiB to 64 MiB) for its workers.
kx9_compressor* CreateCompressor(const kx9_options* most, uint32_t segmentBytes);

}  // namespace kx9::lib
