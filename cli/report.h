// SPDX-License-Identifier: MIT
// Everything the tool says on standard error: errors, warnings, and the
// per-file figures of -v.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "options.h"

namespace kx9::cli {

// Exit codes.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // some input could not be processed
inline constexpr int kExitUsage = 2;    // the command line makes no sense

void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// "kx9: NAME: REASON". Printed whatever the verbosity. NAME is shown as
// QuoteName() gives it; REASON is the caller's, which quotes any name in it.
void ReportError(std::string_view name, std::string_view reason);

// "kx9: NAME: REASON", unless -q.
void ReportWarning(std::string_view name, std::string_view reason);

// "kx9: MESSAGE" and a pointer to --help.
void ReportUsageError(std::string_view message);

// The name to show for an operand: "stdin" or "stdout" for "-".
std::string InputDisplayName(const std::string& operand);
std::string OutputDisplayName(const std::string& path);

// The system's text for an errno value.
std::string ErrnoText(int error);

// A line of figures for -v: "NAME: IN -> OUT bytes (...), X MB/s -> TARGET",
// then " (DETAIL)" when `detail` is not empty. `ratio` adds the compressed
// size as a share of the input and the ratio.
void ReportFigures(std::string_view name, uint64_t inBytes, uint64_t outBytes, double seconds,
                   std::string_view target, bool ratio, std::string_view detail = {});

}  // namespace kx9::cli
