// SPDX-License-Identifier: MIT
// One input through the chosen mode: choosing and checking the output,
// compressing or decoding through the library, verifying, and moving the result into
// place.
#pragma once

#include <string>

#include "options.h"

namespace kx9::cli {

// Processes `operand` ("-" for standard input) as `options` say. Reports its
// own errors; returns true on success. Whatever fails, no partial output is
// left under a final file name and the input is left as it was.
bool RunJob(const Options& options, const std::string& operand);

// For -l: decodes every input in turn and prints a table to standard
// output, a row per stream and, for several inputs, a total. Returns true
// when every input was a whole stream and the table was written.
bool RunList(const Options& options);

}  // namespace kx9::cli
