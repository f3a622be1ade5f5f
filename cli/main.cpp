// SPDX-License-Identifier: MIT
// kx9: compresses files into kx9 streams, and expands and tests them.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "job.h"
#include "main.h"
#include "options.h"
#include "platform.h"
#include "progress.h"
#include "report.h"
#include "signals.h"
#include "walk.h"

namespace {

using namespace kx9::cli;

// Several files at once when -T asks for it and every output is a file of
// its own; standard output, and standard input, keep their order one file
// at a time.
unsigned ThreadsFor(const Options& options) {
  const bool serial = options.toStandardOutput ||
                      std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) !=
                          options.inputs.end();
  if (serial || options.threads == 1) {
    return 1;
  }
  return options.threads != 0 ? options.threads : CoreCount();
}

// Threads inside one file: -T's count when one file is named (and is not a
// folder to walk), which then has the threads to itself.
unsigned FileThreadsFor(const Options& options) {
  if (options.inputs.size() != 1 || options.recursive || options.threads == 1) {
    return 1;
  }
  return options.threads != 0 ? options.threads : CoreCount();
}

bool RunJobs(Options options) {
  options.fileThreads = FileThreadsFor(options);
  const unsigned threads = options.fileThreads == 1 ? ThreadsFor(options) : 1;
  if (threads == 1) {
    return ForEachInput(options, [&](const std::string& input) { return RunJob(options, input); });
  }
  // The inputs are found first (a folder that cannot be read is reported
  // now), then taken in order by the workers. Each file is a job of its
  // own, so its output is the one it gets alone.
  std::vector<std::string> inputs;
  bool allOk = ForEachInput(options, [&](const std::string& input) {
    inputs.push_back(input);
    return true;
  });
  DefaultFileMode();
  Progress::Allow(false);
  HandleSignalsInAThread();
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  RunOnThreads(static_cast<unsigned>(std::min<size_t>(threads, inputs.size())), [&] {
    for (size_t k = next++; k < inputs.size(); k = next++) {
      if (!RunJob(options, inputs[k])) {
        failed = true;
      }
    }
  });
  return allOk && !failed;
}

}  // namespace

namespace kx9::cli {

int RunTool(int argc, char** argv) {
  PrepareStandardStreams();
  Options options;
  switch (ParseArguments(argc, argv, options)) {
    case ParseOutcome::kRun:
      break;
    case ParseOutcome::kExitSuccess:
      return kExitSuccess;
    case ParseOutcome::kExitFailure:
      return kExitFailure;
    case ParseOutcome::kUsageError:
      return kExitUsage;
  }
  InstallSignalHandlers();
  if (options.mode == Mode::kList) {
    return RunList(options) ? kExitSuccess : kExitFailure;
  }
  // Every input gets its turn, whatever happened to the ones before.
  const bool allOk = RunJobs(options);
  return allOk ? kExitSuccess : kExitFailure;
}

}  // namespace kx9::cli

#if !defined(_WIN32)
int main(int argc, char** argv) {
  return kx9::cli::RunTool(argc, argv);
}
#endif
