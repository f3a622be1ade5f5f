// SPDX-License-Identifier: MIT
// The tool's entry, behind the system's own: main() on POSIX, wmain() on
// Windows (which hands the arguments over as UTF-8).
#pragma once

namespace kx9::cli {

// Runs the tool on its arguments (UTF-8) and returns its exit status.
int RunTool(int argc, char** argv);

}  // namespace kx9::cli
