// SPDX-License-Identifier: MIT
// Runs the library's decoder from an input into an output (or into nothing,
// for -t and -l), in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_io.h"
#include "kx9.h"
#include "progress.h"

namespace kx9::cli {

// Why a decoding ended. Each cause has one place that knows its details: the
// decoder's report, the input, the output or the taker.
enum class DecodeStop {
  kComplete,      // one whole stream, and the input ended with it
  kStreamFault,   // the stream is damaged or is not a kx9 stream: see report.error
  kReadError,     // the input could not be read to its end: see the InputFile
  kTakerRefused,  // the taker of the data said stop (a write failed, a comparison differed)
  kNoMemory,      // the decoder's context could not be made
};

struct ExpandOutcome {
  DecodeStop stop = DecodeStop::kComplete;
  kx9_report report{};  // the decoder's report at the end
  // The stream's first bytes as read, for naming a bad header.
  uint8_t header[2] = {0, 0};
  size_t headerBytes = 0;
};

// Copies up to `capacity` bytes of stream to `buffer` and returns how many;
// 0 ends the input.
using StreamSource = size_t (*)(uint8_t* buffer, size_t capacity, void* param);
// Takes `size` bytes of data; false stops the decoding.
using DataTaker = bool (*)(const uint8_t* data, size_t size, void* param);

// Decodes one whole stream from `source` to `taker`. The stream must end
// where the input ends, so `source` is asked until it returns 0. After a
// fault, the data decoded before it has been handed to `taker`. Never gives
// kReadError: a source that fails simply ends, which the decoder sees as a
// truncated stream; the caller, who knows the source, tells them apart.
ExpandOutcome ExpandThrough(StreamSource source, DataTaker taker, void* param);

// Decodes the one stream that `input` delivers, with a progress line. With
// an `output`, the data goes there; a failed write stops the decoding
// (kTakerRefused) and the reason stays in `output`. A read error is
// kReadError and the reason stays in `input`.
ExpandOutcome ExpandFile(InputFile& input, OutputFile* output, Progress& progress);

// What to tell the user about a stream fault (stop == kStreamFault).
std::string DescribeStreamFault(const ExpandOutcome& outcome);

}  // namespace kx9::cli
