// SPDX-License-Identifier: MIT
// The inputs of an invocation: the operands as given or, with -r, the files
// found under the folders among them.
#pragma once

#include <functional>
#include <string>

#include "options.h"

namespace kx9::cli {

// Calls `job` for each input in order and returns true when every call did
// and nothing went wrong on the way. Without -r each operand is an input.
// With -r a folder among the operands is walked, depth first in name order:
// its regular files that the mode takes (when compressing, those without
// the .kx9 suffix; else those with it) are inputs, and symbolic links,
// devices, FIFOs and sockets inside it are passed over. A symbolic link
// given as an operand is followed. A folder that cannot be read is
// reported, and the walk goes on.
bool ForEachInput(const Options& options, const std::function<bool(const std::string&)>& job);

}  // namespace kx9::cli
