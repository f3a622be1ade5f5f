// Runs the incremental decoder from an input file into an output (or into
// nothing, for -t), in constant memory.
#pragma once

#include <string>

#include "cli/file_io.h"
#include "cli/progress.h"
#include "expand/expand.h"

namespace kx9::cli {

// Decodes the one stream that `input` delivers. With an `output`, the data
// goes there; a failed write stops the decoder (kWriteRefused) and the reason
// stays in `output`. A read error shows as a truncated stream and stays in
// `input`.
expand::ExpandResult ExpandFile(InputFile& input, OutputFile* output, Progress& progress);

// What to tell the user about a decoder fault.
std::string DescribeStreamFault(const expand::ExpandResult& result);

}  // namespace kx9::cli
