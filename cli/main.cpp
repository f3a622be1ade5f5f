// kx9: compresses files into kx9 streams, and expands and tests them.
#include "file_io.h"
#include "job.h"
#include "options.h"
#include "report.h"
#include "signals.h"
#include "walk.h"

int main(int argc, char** argv) {
  using namespace kx9::cli;
  ReserveStandardDescriptors();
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
  const bool allOk =
      ForEachInput(options, [&](const std::string& input) { return RunJob(options, input); });
  return allOk ? kExitSuccess : kExitFailure;
}
