// Runs the engine from an input file into an output, in constant memory.
#pragma once

#include <cstdint>

#include "cli/crc32.h"
#include "cli/file_io.h"
#include "cli/progress.h"

namespace kx9::cli {

// Compresses everything `input` delivers into `output` as one stream with a
// dictionary of `dictionarySize` bytes, on a fresh (zeroed) work area, so the
// stream depends on the input's bytes alone. Read and write errors stay
// recorded in `input` and `output`; a write error ends the input early, as
// nothing more could be written. `crc`, when given, takes every input byte.
// Returns true when the engine accepted the dictionary size.
bool CompressFile(InputFile& input, OutputFile& output, uint32_t dictionarySize, Progress& progress,
                  Crc32* crc);

}  // namespace kx9::cli
