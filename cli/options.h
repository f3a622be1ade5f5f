// SPDX-License-Identifier: MIT
// What one invocation of the tool is asked to do, and the parser that reads
// it from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx9::cli {

enum class Mode {
  kCompress,
  kExpand,  // -d
  kTest,    // -t: decode and check, write nothing
  kList,    // -l: decode and show each stream's sizes, write nothing else
};

enum class Verbosity {
  kQuiet,    // -q: errors only
  kNormal,   // errors and warnings
  kVerbose,  // -v: per-file sizes, ratio and throughput as well
};

// The name that stands for standard input or standard output.
inline constexpr const char* kStandardStream = "-";

// The suffix of compressed files.
inline constexpr const char* kSuffix = ".kx9";

struct Options {
  Mode mode = Mode::kCompress;
  uint32_t dictionarySize = 4096;
  int level = 0;                  // -1 ... -9; 0: the default, the module's stream
  bool toStandardOutput = false;  // -c
  std::string outputName;         // -o; empty when not given
  bool force = false;             // -f
  bool recursive = false;         // -r: folders among the operands are walked
  unsigned threads = 1;           // -T: files worked on at once; 0: one per core
  unsigned fileThreads = 1;       // threads inside one file: -T's when there is one file
  bool removeInput = false;       // --rm
  bool verify = false;            // --verify, also set by --rm when compressing
  bool synchronous = false;       // --synchronous: each output synced to disk with its folder
  Verbosity verbosity = Verbosity::kNormal;
  std::vector<std::string> inputs;  // operands in order; "-" is standard input
};

enum class ParseOutcome {
  kRun,          // `options` is complete and consistent
  kExitSuccess,  // --help or --version was answered
  kExitFailure,  // ... but could not be written
  kUsageError,   // a message has been printed; exit with kExitUsage
};

// Reads the command line into `options`, printing help, the version or the
// reason for a usage error itself.
ParseOutcome ParseArguments(int argc, char** argv, Options& options);

}  // namespace kx9::cli
