// SPDX-License-Identifier: MIT
// Checks a freshly written stream by decoding it and comparing the result
// with its input, before the stream takes its final name.
#pragma once

#include <cstdint>
#include <string>

#include "file_io.h"

namespace kx9::cli {

// Decodes the stream written to `stream`, a new file, from its first byte,
// and compares the data with the input. An input that can be read again is
// read again from where it started; any other is held against the length
// and CRC-32 that were taken while it was compressed. Both passes stream, in
// constant memory. Returns an empty string when everything agrees, else the
// reason it does not.
std::string VerifyStream(const OutputFile& stream, InputFile& input, uint64_t inputBytes,
                         uint32_t inputCrc);

}  // namespace kx9::cli
