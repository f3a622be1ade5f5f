// SPDX-License-Identifier: MIT
// Compresses an input file into an output through the library, in constant
// memory.
#pragma once

#include <cstdint>

#include "crc32.h"
#include "file_io.h"
#include "progress.h"

namespace kx9::cli {

// Compresses everything `input` delivers into `output` as one stream with a
// dictionary of `dictionarySize` bytes, at compression `level` (0: the
// default, the module's stream), on `threads` threads at the default level
// (the same bytes as on one). Every stream starts fresh, so it
// depends on the input's bytes alone. Read and write errors stay
// recorded in `input` and `output`; a write error ends the input early, as
// nothing more could be written. `crc`, when given, takes every input byte.
// Returns true when the library accepted the dictionary size and level.
bool CompressFile(InputFile& input, OutputFile& output, uint32_t dictionarySize, int level,
                  unsigned threads, Progress& progress, Crc32* crc);

}  // namespace kx9::cli
