// SPDX-License-Identifier: MIT
#include "job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compress_file.h"
#include "crc32.h"
#include "expand_file.h"
#include "file_io.h"
#include "progress.h"
#include "report.h"
#include "verify.h"
#include "walk.h"

namespace kx9::cli {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Where a job's output goes.
struct Target {
  bool standardOutput = false;
  std::string path;  // when not standardOutput
  std::string name;  // for messages
};

// Opens the input and checks that it may be used; reports why not.
bool OpenInput(const Options& options, const std::string& operand, const std::string& name,
               InputFile& input) {
  if (!input.Open(operand)) {
    ReportError(name, ErrnoText(input.error()));
    return false;
  }
  if (input.isDirectory()) {
    ReportError(name, "is a directory; left alone");
    return false;
  }
  // A pipe, such as /dev/stdin or a shell's <(command), may be read without
  // -f when the output is named or goes to standard output: then nothing is
  // removed and no output name is made from it.
  const bool pipeToNamedOutput = input.isFifo() && options.mode != Mode::kTest &&
                                 !options.removeInput &&
                                 (options.toStandardOutput || !options.outputName.empty());
  if (!input.isStandardInput() && !input.isRegular() && !options.force && !pipeToNamedOutput) {
    ReportError(name, "not a regular file; left alone (use -f to read it anyway)");
    return false;
  }
  if (!input.isStandardInput() && input.isFifo() && !input.WaitForWriter(operand)) {
    ReportError(name, input.error() == ESTALE ? "changed while being opened; left alone"
                                              : ErrnoText(input.error()));
    return false;
  }
  if (options.mode != Mode::kCompress && input.isTerminal() && !options.force) {
    ReportError(name, "refusing to read compressed data from a terminal (use -f to force)");
    return false;
  }
  return true;
}

// Decides the output name: standard output, -o, or the input's name with
// the suffix added (compressing) or taken off (expanding).
bool ChooseTarget(const Options& options, const std::string& operand, const std::string& name,
                  Target& target) {
  if (options.toStandardOutput || (operand == kStandardStream && options.outputName.empty())) {
    target.standardOutput = true;
  } else if (!options.outputName.empty()) {
    target.path = options.outputName;
  } else if (options.mode == Mode::kCompress) {
    if (EndsWith(operand, kSuffix) && !options.force) {
      ReportError(name, "already has the .kx9 suffix; left alone (use -f to compress it again)");
      return false;
    }
    target.path = operand + kSuffix;
  } else {
    if (!EndsWith(operand, kSuffix)) {
      ReportError(name, "has no .kx9 suffix; left alone (use -o or -c to name the output)");
      return false;
    }
    target.path = operand.substr(0, operand.size() - std::string_view(kSuffix).size());
    if (target.path.empty() || target.path.back() == '/') {
      ReportError(name, "has no name before the .kx9 suffix (use -o or -c to name the output)");
      return false;
    }
  }
  target.name = OutputDisplayName(target.standardOutput ? kStandardStream : target.path);
  return true;
}

// Opens standard output, or a temporary file beside the final name once it
// is clear that the name may be taken.
bool OpenOutput(const Options& options, const InputFile& input, const Target& target,
                OutputFile& output) {
  if (target.standardOutput) {
    if (options.mode == Mode::kCompress && isatty(STDOUT_FILENO) != 0 && !options.force) {
      ReportError(target.name, "refusing to write compressed data to a terminal (use -f to force)");
      return false;
    }
    output.OpenStandardOutput();
    return true;
  }

  struct stat existing {};
  const bool exists = stat(target.path.c_str(), &existing) == 0;
  if (exists) {
    const struct stat& in = input.status();
    if (existing.st_dev == in.st_dev && existing.st_ino == in.st_ino) {
      ReportError(target.name, "is the input itself; left alone");
      return false;
    }
    if (S_ISDIR(existing.st_mode)) {
      ReportError(target.name, "is a directory; left alone");
      return false;
    }
  }
  struct stat link {};
  const bool named = lstat(target.path.c_str(), &link) == 0;
  if (!options.force && named) {
    ReportError(target.name, "already exists; not overwritten (use -f to overwrite)");
    return false;
  }

  if (exists && !S_ISREG(existing.st_mode)) {
    // A device, FIFO or socket (or a link to one) cannot be replaced by a
    // file without breaking whatever uses it: write through it instead. No
    // such output can be read back or synced as a file, so it never lets an
    // input go.
    if (options.removeInput || (options.verify && options.mode == Mode::kCompress)) {
      ReportError(target.name,
                  "is not a regular file; --rm and --verify need a regular output file");
      return false;
    }
    if (!output.OpenExisting(target.path)) {
      ReportError(target.name, output.errorText());
      return false;
    }
    return true;
  }

  // A symbolic link to a regular file stays a link: the new file replaces
  // the file it points to.
  std::string finalPath = target.path;
  if (exists && named && S_ISLNK(link.st_mode)) {
    char* resolved = realpath(target.path.c_str(), nullptr);
    if (resolved == nullptr) {
      ReportError(target.name, "cannot follow the link: " + ErrnoText(errno));
      return false;
    }
    finalPath = resolved;
    std::free(resolved);
  }

  // A named regular file passes its permission bits on (without set-id and
  // sticky bits); anything else gives what a new file gets by default.
  const mode_t mode = !input.isStandardInput() && input.isRegular() ? input.status().st_mode & 0777
                                                                    : DefaultFileMode();
  if (!output.Create(finalPath, mode, options.force)) {
    ReportError(target.name, output.errorText());
    return false;
  }
  return true;
}

// Removes the input's name, unless it has come to name another file while
// the job ran (the file was replaced or moved away): that file is not the
// one that was read, so it stays.
bool RemoveInput(const std::string& operand, const std::string& name, const InputFile& input,
                 const OutputFile& output) {
  // The input goes only once its replacement is on disk under its name.
  if (!output.isDurable()) {
    ReportError(name, "the output's folder could not be synced to disk; input kept");
    return false;
  }
  struct stat now {};
  if (lstat(operand.c_str(), &now) != 0) {
    ReportError(name, "cannot remove the input: " + ErrnoText(errno));
    return false;
  }
  if (now.st_dev != input.status().st_dev || now.st_ino != input.status().st_ino) {
    ReportError(name, "now names another file than the one that was read; not removed");
    return false;
  }
  if (unlink(operand.c_str()) != 0) {
    ReportError(name, "cannot remove the input: " + ErrnoText(errno));
    return false;
  }
  return true;
}

uint64_t KnownSize(const InputFile& input) {
  return input.isRegular() && input.status().st_size > 0
             ? static_cast<uint64_t>(input.status().st_size)
             : 0;
}

// Opens the input, picks the output's name and opens the temporary output.
// A named regular input passes its owner, group, permission bits and times
// on to a new output file, whichever way the data goes.
bool OpenJobFiles(const Options& options, const std::string& operand, const std::string& name,
                  InputFile& input, Target& target, OutputFile& output) {
  if (!OpenInput(options, operand, name, input) || !ChooseTarget(options, operand, name, target) ||
      !OpenOutput(options, input, target, output)) {
    return false;
  }
  if (!input.isStandardInput() && input.isRegular() && !output.isStandardOutput() &&
      !output.isWrittenThrough()) {
    output.KeepMetadataOf(input.status());
  }
  return true;
}

bool CompressJob(const Options& options, const std::string& operand) {
  const std::string name = InputDisplayName(operand);
  InputFile input;
  Target target;
  OutputFile output;
  if (!OpenJobFiles(options, operand, name, input, target, output)) {
    return false;
  }
  // Removing the input needs a stream that has been read back and found to
  // give the input again.
  const bool removing = options.removeInput && !input.isStandardInput() && !target.standardOutput;
  const bool verifying = (options.verify || removing) && !target.standardOutput;

  Crc32 crc;
  const auto start = Clock::now();
  bool accepted = false;
  {
    Progress progress(name, KnownSize(input));
    accepted =
        CompressFile(input, output, options.dictionarySize, options.level, options.fileThreads,
                     progress, verifying && !input.canReread() ? &crc : nullptr);
  }
  const uint64_t inBytes = input.bytesRead();
  if (input.failed()) {
    ReportError(name, "read error: " + ErrnoText(input.error()));
    return false;
  }
  if (!accepted) {
    ReportError(name, "the library refused the dictionary size or level");
    return false;
  }
  if (!output.Flush()) {
    ReportError(target.name, output.errorText());
    return false;
  }
  const double seconds = SecondsSince(start);

  if (verifying) {
    const std::string fault = VerifyStream(output.fd(), input, inBytes, crc.value());
    if (!fault.empty()) {
      ReportError(target.name, fault);
      return false;
    }
  }
  if (!output.Commit()) {
    ReportError(target.name, output.errorText());
    return false;
  }
  if (CurrentVerbosity() == Verbosity::kVerbose) {
    const std::string level =
        options.level == 0 ? "default level" : "level " + std::to_string(options.level);
    ReportFigures(name, inBytes, output.bytesWritten(), seconds, target.name, true,
                  level + ", " + std::to_string(options.dictionarySize) + "-byte dictionary");
  }
  return !removing || RemoveInput(operand, name, input, output);
}

// Reports a failed decode; `target` is null for -t.
void ReportExpandFailure(const std::string& name, const InputFile& input, const OutputFile* output,
                         const Target* target, const ExpandOutcome& result) {
  if (input.failed()) {
    ReportError(name, "read error: " + ErrnoText(input.error()));
  } else if (result.stopped && output != nullptr && output->failed()) {
    ReportError(target->name, output->errorText());
  } else if (result.stopped) {
    ReportError(name, "out of memory");
  } else {
    ReportError(name, DescribeStreamFault(result.report));
  }
}

bool ExpandJob(const Options& options, const std::string& operand) {
  const std::string name = InputDisplayName(operand);
  InputFile input;
  Target target;
  OutputFile output;
  if (!OpenJobFiles(options, operand, name, input, target, output)) {
    return false;
  }
  const auto start = Clock::now();
  ExpandOutcome result;
  {
    Progress progress(name, KnownSize(input));
    result = ExpandFile(input, &output, progress);
  }
  if (input.failed() || result.stopped || result.report.error != KX9_OK) {
    ReportExpandFailure(name, input, &output, &target, result);
    return false;
  }
  if (!output.Commit()) {
    ReportError(target.name, output.errorText());
    return false;
  }
  if (CurrentVerbosity() == Verbosity::kVerbose) {
    ReportFigures(name, result.report.stream_offset, result.report.data_bytes, SecondsSince(start),
                  target.name, false);
  }
  const bool removing = options.removeInput && !input.isStandardInput() && !target.standardOutput;
  return !removing || RemoveInput(operand, name, input, output);
}

bool TestJob(const Options& options, const std::string& operand) {
  const std::string name = InputDisplayName(operand);
  InputFile input;
  if (!OpenInput(options, operand, name, input)) {
    return false;
  }
  ExpandOutcome result;
  {
    Progress progress(name, KnownSize(input));
    result = ExpandFile(input, nullptr, progress);
  }
  if (input.failed() || result.stopped || result.report.error != KX9_OK) {
    ReportExpandFailure(name, input, nullptr, nullptr, result);
    return false;
  }
  // The format holds no checksum: a stream that decodes may still hold
  // changed data, so the message claims no more than the decoding.
  constexpr const char* kNoChecksum =
      "no checksum in this format, so this cannot show the data is unchanged";
  if (CurrentVerbosity() == Verbosity::kVerbose) {
    std::fprintf(stderr, "%s: stream decodes (%llu -> %llu bytes, %u-byte dictionary); %s\n",
                 name.c_str(), static_cast<unsigned long long>(result.report.stream_offset),
                 static_cast<unsigned long long>(result.report.data_bytes),
                 result.report.dictionary_size, kNoChecksum);
  } else if (CurrentVerbosity() == Verbosity::kNormal) {
    std::fprintf(stderr, "%s: stream decodes; %s\n", name.c_str(), kNoChecksum);
  }
  return true;
}

struct ListTotals {
  uint64_t compressed = 0;
  uint64_t expanded = 0;
  int streams = 0;
};

void PrintListRow(uint64_t compressed, uint64_t expanded, const std::string& dictionary,
                  const std::string& name) {
  char ratio[32];
  std::snprintf(
      ratio, sizeof ratio, "%.3f:1",
      compressed > 0 ? static_cast<double>(expanded) / static_cast<double>(compressed) : 0.0);
  std::printf("%12llu %12llu %10s %10s  %s\n", static_cast<unsigned long long>(compressed),
              static_cast<unsigned long long>(expanded), ratio, dictionary.c_str(), name.c_str());
}

bool ListJob(const Options& options, const std::string& operand, ListTotals& totals) {
  const std::string name = InputDisplayName(operand);
  InputFile input;
  if (!OpenInput(options, operand, name, input)) {
    return false;
  }
  ExpandOutcome result;
  {
    Progress progress(name, KnownSize(input));
    result = ExpandFile(input, nullptr, progress);
  }
  if (input.failed() || result.stopped || result.report.error != KX9_OK) {
    std::fflush(stdout);  // the rows so far come before the message
    ReportExpandFailure(name, input, nullptr, nullptr, result);
    return false;
  }
  PrintListRow(result.report.stream_offset, result.report.data_bytes,
               std::to_string(result.report.dictionary_size), name);
  totals.compressed += result.report.stream_offset;
  totals.expanded += result.report.data_bytes;
  ++totals.streams;
  return true;
}

}  // namespace

bool RunList(const Options& options) {
  std::printf("%12s %12s %10s %10s  %s\n", "compressed", "expanded", "ratio", "dictionary", "name");
  ListTotals totals;
  int inputs = 0;
  const bool allOk = ForEachInput(options, [&](const std::string& operand) {
    ++inputs;
    return ListJob(options, operand, totals);
  });
  if (inputs > 1) {
    PrintListRow(totals.compressed, totals.expanded, "-",
                 "(total of " + std::to_string(totals.streams) +
                     (totals.streams == 1 ? " stream)" : " streams)"));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    ReportError("stdout", "write error: " + ErrnoText(errno));
    return false;
  }
  return allOk;
}

bool RunJob(const Options& options, const std::string& operand) {
  switch (options.mode) {
    case Mode::kCompress:
      return CompressJob(options, operand);
    case Mode::kExpand:
      return ExpandJob(options, operand);
    case Mode::kTest:
      return TestJob(options, operand);
    case Mode::kList:
      break;  // RunList() takes every input at once
  }
  return false;
}

}  // namespace kx9::cli
