// SPDX-License-Identifier: MIT
// Runs the library's decoder from an input file into an output (or into
// nothing, for -t), in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_io.h"
#include "kx9.h"
#include "progress.h"

namespace kx9::cli {

struct ExpandOutcome {
  kx9_report report{};   // the decoder's report at the end
  bool stopped = false;  // the data's taker refused it: the decoding stopped early
};

// Copies up to `capacity` bytes of stream to `buffer` and returns how many;
// 0 ends the input.
using StreamSource = size_t (*)(uint8_t* buffer, size_t capacity, void* param);
// Takes `size` bytes of data; false stops the decoding.
using DataTaker = bool (*)(const uint8_t* data, size_t size, void* param);

// Decodes one whole stream from `source` to `taker`. The stream must end
// where the input ends, so `source` is asked until it returns 0. After a
// fault, the data decoded before it has been handed to `taker`.
ExpandOutcome ExpandThrough(StreamSource source, DataTaker taker, void* param);

// Decodes the one stream that `input` delivers. With an `output`, the data
// goes there; a failed write stops the decoding and the reason stays in
// `output`. A read error shows as a truncated stream and stays in `input`.
ExpandOutcome ExpandFile(InputFile& input, OutputFile* output, Progress& progress);

// What to tell the user about a stream fault.
std::string DescribeStreamFault(const kx9_report& report);

}  // namespace kx9::cli
