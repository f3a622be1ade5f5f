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

}  // namespace kx9::cli
