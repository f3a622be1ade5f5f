// SPDX-License-Identifier: MIT
#include "job.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compress_file.h"
#include "crc32.h"
#include "expand_file.h"
#include "file_io.h"
#include "platform.h"
#include "progress.h"
#include "quote.h"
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
    ReportError(name, input.error() == kFileChangedError ? "changed while being opened; left alone"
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
    if (options.mode == Mode::kCompress && IsTerminal(1) && !options.force) {
      ReportError(target.name, "refusing to write compressed data to a terminal (use -f to force)");
      return false;
    }
    output.OpenStandardOutput();
    return true;
  }

  FileStatus existing;
  const bool exists = StatPath(target.path, existing, true);
  if (exists) {
    if (SameFile(existing, input.status())) {
      ReportError(target.name, "is the input itself; left alone");
      return false;
    }
    if (existing.kind == FileKind::kDirectory) {
      ReportError(target.name, "is a directory; left alone");
      return false;
    }
  }
  FileStatus link;
  const bool named = StatPath(target.path, link, false);
  if (!options.force && named) {
    ReportError(target.name, "already exists; not overwritten (use -f to overwrite)");
    return false;
  }

  if (exists && existing.kind != FileKind::kRegular) {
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
  if (exists && named && link.kind == FileKind::kSymlink) {
    finalPath = ResolvedPath(target.path);
    if (finalPath.empty()) {
      ReportError(target.name, "cannot follow the link: " + ErrnoText(errno));
      return false;
    }
  }

  // A named regular file passes its permission bits on (without set-id and
  // sticky bits); anything else gives what a new file gets by default.
  const unsigned mode = !input.isStandardInput() && input.isRegular() ? input.status().permissions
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
  FileStatus now;
  if (!StatPath(operand, now, false)) {
    ReportError(name, "cannot remove the input: " + ErrnoText(errno));
    return false;
  }
  if (!SameFile(now, input.status())) {
    ReportError(name, "now names another file than the one that was read; not removed");
    return false;
  }
  if (!RemoveFile(operand)) {
    ReportError(name, "cannot remove the input: " + ErrnoText(errno));
    return false;
  }
  return true;
}

uint64_t KnownSize(const InputFile& input) {
  return input.isRegular() ? input.status().size : 0;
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
  // The input goes only once its replacement is on disk under its name.
  output.SyncOnCommit(options.synchronous || options.removeInput);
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
    const std::string fault = VerifyStream(output, input, inBytes, crc.value());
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

// The files of one decoding job, and how the decoding ended.
struct DecodeJob {
  InputFile input;
  Target target;      // -d only
  OutputFile output;  // -d only
  ExpandOutcome result;
};

// The one decoding path of -d, -t and -l: opens the input (and, for -d, the
// output), decodes the stream with a progress line, and reports why it
// stopped when it did not give one whole stream. True when it did.
bool DecodeInput(const Options& options, const std::string& operand, const std::string& name,
                 DecodeJob& job) {
  const bool writing = options.mode == Mode::kExpand;
  if (writing ? !OpenJobFiles(options, operand, name, job.input, job.target, job.output)
              : !OpenInput(options, operand, name, job.input)) {
    return false;
  }
  {
    Progress progress(name, KnownSize(job.input));
    job.result = ExpandFile(job.input, writing ? &job.output : nullptr, progress);
  }
  if (job.result.stop == DecodeStop::kComplete) {
    return true;
  }
  std::fflush(stdout);  // the rows of -l so far come before the message
  switch (job.result.stop) {
    case DecodeStop::kComplete:
      break;
    case DecodeStop::kStreamFault:
      ReportError(name, DescribeStreamFault(job.result));
      break;
    case DecodeStop::kReadError:
      ReportError(name, "read error: " + ErrnoText(job.input.error()));
      break;
    case DecodeStop::kTakerRefused:  // only the output refuses data here
      ReportError(job.target.name, job.output.errorText());
      break;
    case DecodeStop::kNoMemory:
      ReportError(name, "out of memory");
      break;
  }
  return false;
}

bool ExpandJob(const Options& options, const std::string& operand) {
  const std::string name = InputDisplayName(operand);
  const auto start = Clock::now();
  DecodeJob job;
  if (!DecodeInput(options, operand, name, job)) {
    return false;
  }
  if (!job.output.Commit()) {
    ReportError(job.target.name, job.output.errorText());
    return false;
  }
  if (CurrentVerbosity() == Verbosity::kVerbose) {
    ReportFigures(name, job.result.report.stream_offset, job.result.report.data_bytes,
                  SecondsSince(start), job.target.name, false);
  }
  const bool removing =
      options.removeInput && !job.input.isStandardInput() && !job.target.standardOutput;
  return !removing || RemoveInput(operand, name, job.input, job.output);
}

bool TestJob(const Options& options, const std::string& operand) {
  const std::string name = InputDisplayName(operand);
  DecodeJob job;
  if (!DecodeInput(options, operand, name, job)) {
    return false;
  }
  const kx9_report& report = job.result.report;
  // The format holds no checksum: a stream that decodes may still hold
  // changed data, so the message claims no more than the decoding.
  constexpr const char* kNoChecksum =
      "no checksum in this format, so this cannot show the data is unchanged";
  if (CurrentVerbosity() == Verbosity::kVerbose) {
    std::fprintf(stderr, "%s: stream decodes (%llu -> %llu bytes, %u-byte dictionary); %s\n",
                 QuoteName(name).c_str(), static_cast<unsigned long long>(report.stream_offset),
                 static_cast<unsigned long long>(report.data_bytes), report.dictionary_size,
                 kNoChecksum);
  } else if (CurrentVerbosity() == Verbosity::kNormal) {
    std::fprintf(stderr, "%s: stream decodes; %s\n", QuoteName(name).c_str(), kNoChecksum);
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
  DecodeJob job;
  if (!DecodeInput(options, operand, name, job)) {
    return false;
  }
  const kx9_report& report = job.result.report;
  PrintListRow(report.stream_offset, report.data_bytes, std::to_string(report.dictionary_size),
               QuoteName(name));
  totals.compressed += report.stream_offset;
  totals.expanded += report.data_bytes;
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
