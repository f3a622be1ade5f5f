// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kx9.h"
#include "quote.h"
#include "report.h"

namespace kx9::cli {
namespace {

// Turns the command line into a checked Options value, or into a message and an exit outcome.
// ParseArguments lets getopt_long walk the words and records what they ask for, then answers help
// and version requests, then gathers the operands and hands the result to CheckConsistency, which
// refuses bad combinations and rewrites a few fields. The error helpers read getopt's globals
// (optind, optopt), so they must run before getopt_long is called again. Both the scan and the
// wording of long option errors work from kLongOptions.
constexpr const char* kUsage =
    "Usage: kx9 [OPTION]... [FILE]...\n"
    "Compress FILEs into FILE.kx9 (by default), or expand or test kx9 streams.\n"
    "With no FILE, or when FILE is -, read standard input and write standard output.\n"
    "\n"
    "  -d, --decompress   expand FILE.kx9 to FILE\n"
    "  -t, --test         check that each stream decodes (it holds no checksum);\n"
    "                     write nothing\n"
    "  -l, --list         show each stream's compressed and expanded size, ratio,\n"
    "                     dictionary and name (found by decoding it), and a total\n"
    "  -c, --stdout       write to standard output and keep the inputs\n"
    "  -o, --output=OUT   write to OUT (one FILE only; - is standard output)\n"
    "  -1 ... -9          compression level: -1 fastest, -9 smallest stream;\n"
    "                     each level is smaller and slower than the one before\n"
    "      --fast         same as -1\n"
    "      --best         same as -9 (the smallest stream the format can hold)\n"
    "  -0                 the default stream (also with no level): byte for byte\n"
    "                     the stream of the kx9_cmp module (QAV_Compress); as fast\n"
    "                     as -3 to -4, its size between -4's and -5's.\n"
    "                     Every level's stream expands with any kx9 decoder.\n"
    "  -D, --dict=SIZE    dictionary of 1024, 2048 or 4096 bytes (default 4096)\n"
    "  -r, --recursive    compress (or expand, test, list) the files in each\n"
    "                     folder and its subfolders; symbolic links inside are\n"
    "                     passed over\n"
    "  -T, --threads=N    work on N files at once (0: one per core; default 1),\n"
    "                     or with N threads inside one file; each output is\n"
    "                     the same as with one; with -c, -l or standard input\n"
    "                     several files go one at a time\n"
    "  -f, --force        overwrite existing files, write compressed data to a\n"
    "                     terminal, read files that are not regular files,\n"
    "                     compress files that already end in .kx9\n"
    "      --verify       after compressing, decode the new stream and compare it\n"
    "                     with the input before the output takes its name\n"
    "      --rm           remove each input after its output has been written,\n"
    "                     synced to disk with its folder (and, when compressing,\n"
    "                     verified)\n"
    "      --synchronous  sync each output file and its folder to disk before\n"
    "                     going on (slower; by default the system writes them\n"
    "                     out in its own time)\n"
    "  -k, --keep         keep the inputs (the default; cancels --rm)\n"
    "  -v, --verbose      show sizes, ratio and speed for each file\n"
    "  -q, --quiet        show errors only\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Outputs are written to an unnamed file (or, where the file system has none,\n"
    "a hidden temporary file) beside their final name and take that name only\n"
    "once complete; existing files are never overwritten without -f.\n"
    "\n"
    "A kx9 stream holds no checksum: -t and -d find a stream that does not\n"
    "decode, not data that was changed and still decodes (--verify compares a new\n"
    "stream with its input while the input is still there). To check integrity\n"
    "later, keep a checksum beside the file (sha256sum FILE > FILE.sha256, then\n"
    "sha256sum -c FILE.sha256).\n"
    "\n"
    "Exit status: 0 if every file succeeded, 1 if any failed, 2 for bad usage.\n";

// What --version prints after the version line.
constexpr const char* kVersionNotice =
    "Copyright (c) 2026 The kx9_cmp authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n"
    "\n"
    "Written by the kx9_cmp authors.\n";

// Numbering starts at 256, above any character code, so in the switch on getopt_long's result
// these can never be mistaken for a short option: kOptRm is 256, kOptVerify 257, and so on.
enum LongOnly : int {
  kOptRm = 256,
  kOptVerify,
  kOptFast,
  kOptBest,
  kOptSynchronous,
};

// With a null third field, getopt_long returns the fourth one, so a long option with a letter
// there lands in the same case as its short form. The all-null entry ends the table for
// getopt_long and for the loop in DescribeLongOptionError; new entries go above it.
const option kLongOptions[] = {
    {"decompress", no_argument, nullptr, 'd'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"stdout", no_argument, nullptr, 'c'},
    {"output", required_argument, nullptr, 'o'},
    {"dict", required_argument, nullptr, 'D'},
    {"fast", no_argument, nullptr, kOptFast},
    {"best", no_argument, nullptr, kOptBest},
    {"force", no_argument, nullptr, 'f'},
    {"recursive", no_argument, nullptr, 'r'},
    {"threads", required_argument, nullptr, 'T'},
    {"verify", no_argument, nullptr, kOptVerify},
    {"rm", no_argument, nullptr, kOptRm},
    {"synchronous", no_argument, nullptr, kOptSynchronous},
    {"keep", no_argument, nullptr, 'k'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt report a missing argument as ':' and leaves
// every message to us.
constexpr const char* kShortOptions = ":dtlco:0123456789D:T:frkvqhV";

// Compares spellings, not values: "4096" matches, while "04096", "4k" and " 4096" do not. On
// false, size keeps what it held.
bool ParseDictionary(std::string_view text, uint32_t& size) {
  for (const uint32_t known : {1024u, 2048u, 4096u}) {
    if (text == std::to_string(known)) {
      size = known;
      return true;
    }
  }
  return false;
}

// A count of threads: digits only, at most kMaxThreads.
bool ParseThreads(std::string_view text, unsigned& threads) {
  constexpr unsigned kMaxThreads = 256;
  // Three digits at most means the value is 999 or less, so std::stoul below can neither throw nor
  // overflow. Leading zeros pass ("008" is 8), and so does 0, which asks for one thread per core.
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned value = static_cast<unsigned>(std::stoul(std::string(text)));
  // Catches what the length check lets through: 257 to 999.
  if (value > kMaxThreads) {
    return false;
  }
  threads = value;
  return true;
}

// The option getopt just stumbled over, as the user wrote it.
std::string OptionName(int argc, char** argv) {
  // getopt has stepped past the word that holds the option (for a letter
  // inside a group such as -xv, possibly not yet; optopt names it then).
  const int index = optind - 1;
  if (index > 0 && index < argc && std::string_view(argv[index]).starts_with("--")) {
    const std::string_view word(argv[index]);
    return QuoteName(word.substr(0, word.find('=')));
  }
  // Only ASCII codes may be cast to a letter here; the long-only values from 256 up fall outside
  // the range, as does the 0 that ParseArguments stores before each call.
  if (optopt > 0 && optopt < 128) {
    return QuoteName(std::string("-") + static_cast<char>(optopt));
  }
  return index > 0 && index < argc ? QuoteName(argv[index]) : std::string("?");
}

// Why getopt refused the long option `word` ("--name" or "--name=value"):
// a value given to an option that takes none, a prefix of several options,
// or a name it does not know.
std::string DescribeLongOptionError(std::string_view word) {
  // For "--force=1" the '=' is at 7, so the name is the 5 characters from offset 2, "force".
  // Without '=' the name runs to the end of the word.
  const size_t equals = word.find('=');
  const std::string_view name =
      word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
  std::vector<const option*> matches;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    const std::string_view candidate(o->name);
    // An exact name beats any prefixes gathered so far, as it does in getopt_long, so an option
    // whose name begins another's would not be called ambiguous.
    if (candidate == name) {
      matches.assign(1, o);
      break;
    }
    // Every name starts with the empty string, so without the first test a word such as "--=x"
    // would match the whole table.
    if (!name.empty() && candidate.starts_with(name)) {
      matches.push_back(o);
    }
  }
  // "--ver" matches verify, verbose and version in table order; sorted, the message lists
  // --verbose, --verify, --version.
  if (matches.size() > 1) {
    std::sort(matches.begin(), matches.end(), [](const option* a, const option* b) {
      return std::string_view(a->name) < std::string_view(b->name);
    });
    std::string listed;
    for (const option* o : matches) {
      listed += (listed.empty() ? "--" : ", --") + std::string(o->name);
    }
    return "option --" + QuoteName(name) + " is ambiguous (" + listed + ")";
  }
  // The message gives the full name from the table, so "--forc=1" is answered with "option --force
  // takes no value".
  if (matches.size() == 1 && equals != std::string_view::npos &&
      matches.front()->has_arg == no_argument) {
    return "option --" + std::string(matches.front()->name) + " takes no value";
  }
  return "unknown option --" + QuoteName(name);
}

// Rejects combinations that have no sound meaning; returns false after a
// message.
bool CheckConsistency(Options& options) {
  // The order of the checks matters, because some steps change options: "-o -" becomes -c, -t and
  // -l drop -c, and --rm is dropped with standard output. Later checks rely on those changes.
  const bool compressing = options.mode == Mode::kCompress;
  const auto stdinCount = std::count(options.inputs.begin(), options.inputs.end(), kStandardStream);

  if (stdinCount > 1) {
    ReportUsageError("standard input (-) can be named only once");
    return false;
  }
  // An empty outputName means that -o was not given, since ParseArguments refuses an empty
  // argument to it.
  if (!options.outputName.empty()) {
    if (options.toStandardOutput) {
      ReportUsageError("-c and -o cannot be combined");
      return false;
    }
    if (options.mode == Mode::kTest) {
      ReportUsageError("-t writes no output; -o does not apply");
      return false;
    }
    if (options.mode == Mode::kList) {
      ReportUsageError("-l writes its table to standard output; -o does not apply");
      return false;
    }
    if (options.inputs.size() > 1) {
      ReportUsageError("-o names a single output; give only one FILE");
      return false;
    }
    if (options.recursive) {
      ReportUsageError("-o names a single output; it does not apply with -r");
      return false;
    }
    // From here on "-o -" is the same as -c, so the checks below need to look at one flag only.
    // The test for -c together with -o has already run, so "-c -o -" is still refused.
    if (options.outputName == kStandardStream) {
      options.outputName.clear();
      options.toStandardOutput = true;
    }
  }
  if (options.mode == Mode::kTest || options.mode == Mode::kList) {
    const char* flag = options.mode == Mode::kTest ? "-t" : "-l";
    if (options.removeInput) {
      ReportUsageError(std::string("--rm does not apply with ") + flag);
      return false;
    }
    // -c is accepted with -t and -l but has no effect. Left set, it would make ThreadsFor run the
    // files of -t one at a time.
    options.toStandardOutput = false;
  }
  if (options.verify && !compressing) {
    ReportUsageError("--verify checks new compressed output; it does not apply with -d, -t or -l");
    return false;
  }
  // A stream ends where its end symbol is, and nothing may follow it, so
  // several streams written one after the other could not be expanded.
  if (compressing && options.toStandardOutput && (options.inputs.size() > 1 || options.recursive)) {
    ReportUsageError(std::string(options.recursive ? "-c with -r" : "-c with several FILEs") +
                     " would join streams that cannot be expanded");
    return false;
  }
  // Only a warning: the run goes on with the inputs kept. This has to follow the rewrite of "-o
  // -", so that "--rm -o -" is caught too.
  if (options.removeInput && options.toStandardOutput) {
    // Output on standard output cannot be read back, so it is never taken as
    // proof that the input may go.
    ReportWarning("--rm", "ignored when writing to standard output; inputs are kept");
    options.removeInput = false;
  }
  // Follows the rule in ChooseTarget: input "-" without -o goes to standard output even when -c is
  // absent. So "--verify -" is refused, while "--verify -o out.kx9 -" is accepted.
  const bool anyToStandardOutput =
      options.toStandardOutput || (stdinCount > 0 && options.outputName.empty());
  if (compressing && options.verify && anyToStandardOutput) {
    ReportUsageError(
        "--verify reads the new stream back, so it needs an output file, not standard output");
    return false;
  }
  return true;
}

}  // namespace

// Fills options and returns kRun only when the jobs may start; for any other outcome the text or
// message has already been printed. Inputs are appended, so options should arrive freshly
// constructed.
ParseOutcome ParseArguments(int argc, char** argv, Options& options) {
  bool wantHelp = false;
  bool wantVersion = false;
  bool wantList = false;
  // Silences getopt's own messages, as this code reports errors itself, and starts the scan at the
  // first word after the program name.
  opterr = 0;
  optind = 1;
  for (;;) {
    // OptionName reads optopt, so it is cleared before each call; a value left from an earlier
    // call could otherwise name the wrong option.
    optopt = 0;
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) {
      break;
    }
    switch (c) {
      case 'd':
        // -t wins over -d in either order: "-d -t" and "-t -d" both end as kTest.
        if (options.mode != Mode::kTest) {
          options.mode = Mode::kExpand;
        }
        break;
      case 't':
        options.mode = Mode::kTest;
        break;
      case 'l':
        // Kept as a flag and applied after the loop, so that a later -d or -t cannot undo it.
        wantList = true;
        break;
      case 'c':
        options.toStandardOutput = true;
        break;
      case 'o':
        // An empty name would later read as "no -o given", and the output would silently go to the
        // default name.
        if (optarg[0] == '\0') {
          ReportUsageError("-o needs a file name");
          return ParseOutcome::kUsageError;
        }
        options.outputName = optarg;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        // The last level given wins, so "-1 -9" compresses at 9.
        options.level = c - '0';
        break;
      case kOptFast:
        options.level = KX9_LEVEL_FAST;
        break;
      case kOptBest:
        options.level = KX9_LEVEL_BEST;
        break;
      case 'D':
        if (!ParseDictionary(optarg, options.dictionarySize)) {
          // The word that held the option: the one before a separate argument.
          const char* word =
              argv[optind - 1] == optarg && optind >= 2 ? argv[optind - 2] : argv[optind - 1];
          const char* name = std::string_view(word).starts_with("--") ? "--dict" : "-D";
          ReportUsageError(std::string(name) + " takes 1024, 2048 or 4096, not " +
                           QuoteWord(optarg));
          return ParseOutcome::kUsageError;
        }
        break;
      case 'f':
        options.force = true;
        break;
      case 'r':
        options.recursive = true;
        break;
      case 'T':
        if (!ParseThreads(optarg, options.threads)) {
          // optarg points into argv. For "-T 999" it equals argv[optind - 1], so the option is the
          // word before; for "--threads=999" or "-T999" it points inside the word itself, which is
          // then argv[optind - 1].
          const char* word =
              argv[optind - 1] == optarg && optind >= 2 ? argv[optind - 2] : argv[optind - 1];
          const char* name = std::string_view(word).starts_with("--") ? "--threads" : "-T";
          ReportUsageError(std::string(name) + " takes a number of threads (0 for one per core), " +
                           "not " + QuoteWord(optarg));
          return ParseOutcome::kUsageError;
        }
        break;
      case kOptVerify:
        options.verify = true;
        break;
      case kOptRm:
        options.removeInput = true;
        break;
      case kOptSynchronous:
        options.synchronous = true;
        break;
      case 'k':
        // Only cancels an earlier --rm: "--rm -k" keeps the inputs, "-k --rm" removes them.
        options.removeInput = false;
        break;
      case 'v':
        options.verbosity = Verbosity::kVerbose;
        break;
      case 'q':
        options.verbosity = Verbosity::kQuiet;
        break;
      case 'h':
        wantHelp = true;
        break;
      case 'V':
        wantVersion = true;
        break;
      case ':':
        ReportUsageError("option " + OptionName(argc, argv) + " needs an argument");
        return ParseOutcome::kUsageError;
      default: {
        const std::string name = OptionName(argc, argv);
        const std::string_view word = optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
        ReportUsageError(name.starts_with("--") && word.starts_with("--")
                             ? DescribeLongOptionError(word)
                             : "unknown option " + name);
        return ParseOutcome::kUsageError;
      }
    }
  }
  // Waits for the end of the loop, when the last of -v and -q has settled the matter, and comes
  // before CheckConsistency, which may issue a warning.
  SetVerbosity(options.verbosity);
  // -l decodes as -t does, and takes the place of -d and -t.
  if (wantList) {
    options.mode = Mode::kList;
  }

  // Answered before operands and combinations are looked at, so "--help -d --verify" still prints
  // the help. An option the loop rejects, before or after --help, has already ended the run with a
  // usage error. Help wins when both are asked for.
  if (wantHelp || wantVersion) {
    if (wantHelp) {
      std::fputs(kUsage, stdout);
    } else {
      std::printf("kx9 %s\n%s", kx9_version_string(), kVersionNotice);
    }
    // stdout is buffered, so a full disk may show only at the flush; ferror catches a write that
    // failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      ReportError("stdout", "write error: " + ErrnoText(errno));
      return ParseOutcome::kExitFailure;
    }
    return ParseOutcome::kExitSuccess;
  }

  // getopt_long normally moves operands behind the options as it scans, so "a -d b" leaves a and b
  // from optind on. Words after "--" arrive here too, even if they start with a dash.
  for (int i = optind; i < argc; ++i) {
    options.inputs.emplace_back(argv[i]);
  }
  // Done before CheckConsistency, so a bare "kx9 --verify" is judged like "kx9 --verify -" and
  // refused.
  if (options.inputs.empty()) {
    options.inputs.emplace_back(kStandardStream);
  }
  return CheckConsistency(options) ? ParseOutcome::kRun : ParseOutcome::kUsageError;
}

}  // namespace kx9::cli
