// SPDX-License-Identifier: MIT
#include "report.h"

#include <cstdio>
#include <cstring>

#include "quote.h"

namespace kx9::cli {
namespace {

Verbosity gVerbosity = Verbosity::kNormal;

// Quotes the name but prints the reason as it comes. The views need not end in a NUL, hence the
// explicit lengths.
void PrintLine(std::string_view rawName, std::string_view reason) {
  const std::string name = QuoteName(rawName);
  std::fprintf(stderr, "kx9: %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(reason.size()), reason.data());
}

}  // namespace

void SetVerbosity(Verbosity verbosity) {
  gVerbosity = verbosity;
}

Verbosity CurrentVerbosity() {
  return gVerbosity;
}

void ReportError(std::string_view name, std::string_view reason) {
  PrintLine(name, reason);
}

void ReportWarning(std::string_view name, std::string_view reason) {
  if (gVerbosity != Verbosity::kQuiet) {
    PrintLine(name, reason);
  }
}

void ReportUsageError(std::string_view message) {
  std::fprintf(stderr, "kx9: %.*s\nTry 'kx9 --help' for more information.\n",
               static_cast<int>(message.size()), message.data());
}

std::string InputDisplayName(const std::string& operand) {
  return operand == kStandardStream ? "stdin" : operand;
}

std::string OutputDisplayName(const std::string& path) {
  // An empty path counts as standard output too, unlike an empty operand above, which is returned
  // as it is.
  return path.empty() || path == kStandardStream ? "stdout" : path;
}

std::string ErrnoText(int error) {
  // Copied into a string at once, since a later strerror() call may overwrite the text it points
  // to.
  return std::strerror(error);
}

// Does not look at the verbosity itself, so the caller decides when the line appears.
void ReportFigures(std::string_view rawName, uint64_t inBytes, uint64_t outBytes, double seconds,
                   std::string_view rawTarget, bool ratio, std::string_view detail) {
  const std::string name = QuoteName(rawName);
  const std::string target = QuoteName(rawTarget);
  // Throughput is counted on the uncompressed side in both directions, in
  // decimal megabytes, as such figures usually are.
  const uint64_t plainBytes = ratio ? inBytes : outBytes;
  // A run too short for the clock to measure shows 0.0 instead of dividing by zero. 40000000 bytes
  // in 0.5 s give 80.0.
  const double megabytesPerSecond =
      seconds > 0 ? static_cast<double>(plainBytes) / seconds / 1e6 : 0.0;
  std::string share;
  // Each size is a divisor below, so both must be above 0. 1000 bytes in and 250 out give ",
  // 25.00% of the input, 4.000:1"; the leading comma joins it to the word "bytes" in the line.
  if (ratio && inBytes > 0 && outBytes > 0) {
    char text[64];
    std::snprintf(text, sizeof text, ", %.2f%% of the input, %.3f:1",
                  100.0 * static_cast<double>(outBytes) / static_cast<double>(inBytes),
                  static_cast<double>(inBytes) / static_cast<double>(outBytes));
    share = text;
  }
  const std::string after = detail.empty() ? "" : " (" + std::string(detail) + ")";
  std::fprintf(stderr, "%.*s: %llu -> %llu bytes%s, %.1f MB/s -> %.*s%s\n",
               static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(inBytes),
               static_cast<unsigned long long>(outBytes), share.c_str(), megabytesPerSecond,
               static_cast<int>(target.size()), target.data(), after.c_str());
}

}  // namespace kx9::cli
