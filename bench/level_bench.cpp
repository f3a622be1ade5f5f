// SPDX-License-Identifier: MIT
// kx9_level_bench: the levels of libkx9 as one scale, beside their peers.
//
// Three tables, each timed in one process, the codecs of a file interleaved
// in every repetition, one call per timing, the median of the repetitions:
//
//  - scale: the default stream and levels 1 to 9 over the whole corpus
//    (total bytes, MB/s, time against the level before), beside zlib 1, 6
//    and 9 with a 4096-byte window (windowBits 12) and libdeflate 1, 6 and
//    12. The scale holds when every level from 1 to 9 gives a smaller total
//    than the one before, takes longer, and at most 3 times as long. Beside
//    each row its speed on the file it codes slowest (levels 4 to 9 must
//    stay at 2 MB/s or more there), and under the table where the default
//    stream falls on the scale.
//  - fastest: level 1 against libdeflate's level 1 (and zlib 1, lz4) on each
//    real file of this machine (the sys-* files).
//  - worst: levels 4 to 9 on the inputs that make a shortest-path parse work
//    hardest (tests/support/worst_cases.h), 1 MiB each, with the corpus's text for
//    scale.
//
// Every output is decoded once and compared with the input.
//
//   kx9_level_bench [--corpus=DIR] [--repetitions=N] [--tables=scale,fastest,worst]
//                   [--codecs=A,B,...] [--files=A,B,...] [--worst_size=BYTES]
//
// --codecs and --files keep only the codecs and files named (for a quick look
// at a few); a table whose rows are missing says so.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/codecs.h"
#include "bench/corpus.h"
#include "tests/support/worst_cases.h"

namespace kx9::bench {
namespace {

// Both limits are inclusive: a level taking exactly 3.0 times as long as the one before still
// passes, and so does a slowest speed of exactly 2.0 MB/s.
constexpr double kMaxNeighbourRatio = 3.0;
constexpr double kWorstFloorMBps = 2.0;
constexpr int kMaxLevel = 9;

// The order matters. PrintScale compares each level with the row printed before it, so the levels
// must stand in ascending order. Level numbers must also keep to one digit, since the floor checks
// compare these names as strings and "kx9-L10" would sort before "kx9-L4".
const std::vector<std::string> kLevelRows = {"kx9-2",  "kx9-L1", "kx9-L2", "kx9-L3", "kx9-L4",
                                             "kx9-L5", "kx9-L6", "kx9-L7", "kx9-L8", "kx9-L9"};
const std::vector<std::string> kPeerRows = {"zlib-1-w12",   "zlib-6-w12",   "zlib-9-w12",
                                            "libdeflate-1", "libdeflate-6", "libdeflate-12"};
const std::vector<std::string> kFastestRows = {"kx9-L1", "libdeflate-1", "zlib-1-w12", "lz4"};
const std::vector<std::string> kWorstRows = {"kx9-2",  "kx9-L1", "kx9-L3", "kx9-L4", "kx9-L5",
                                             "kx9-L6", "kx9-L7", "kx9-L8", "kx9-L9"};

struct Figure {
  size_t outBytes = 0;
  double seconds = 0;  // median of the repetitions
  bool ok = false;
};

using Results = std::map<std::pair<std::string, std::string>, Figure>;  // (file, codec)

// Splits at commas and drops empty items, so "a,,b" gives "a" and "b", and an empty string gives
// an empty list. For the last item find returns npos, which the min turns into the rest of the
// string; the second min keeps remove_prefix within the view when no comma follows.
std::vector<std::string> Split(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t comma = std::min(list.find(','), list.size());
    if (comma != 0) {
      out.emplace_back(list.substr(0, comma));
    }
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return out;
}

// Times every codec of `codecs` on every file of `files`, the codecs of a
// file in turn in each repetition.
void Measure(const std::vector<CorpusFile>& files, const std::vector<std::string>& codecs,
             int repetitions, Results& results) {
  for (const CorpusFile& file : files) {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::vector<uint8_t>> outputs;
    std::vector<const Codec*> active;
    for (const std::string& name : codecs) {
      const Codec* codec = FindCodec(name);
      // A pair already in results is left out, so a table that shares rows with an earlier one
      // reuses its figures. The key is the file's name, not its content. A codec that is unknown
      // or cannot take the file gets no entry either, and the tables treat that as a missing row.
      if (codec == nullptr || file.data.size() > codec->maxInput ||
          results.contains({file.name, name})) {
        continue;
      }
      active.push_back(codec);
      // The buffer is stored under the requested name but looked up below by codec->name, so the
      // two must be equal; otherwise the lookup would create an empty buffer. Resizing fills it
      // with zeros, which keeps the first touch of its pages out of the timings.
      outputs[name].resize(std::max(codec->bound(file.data.size()), file.data.size()));
    }
    // Having the codecs in the inner loop spreads a slow spell of the machine over all of them
    // instead of charging it to one.
    for (int r = 0; r < repetitions; ++r) {
      for (const Codec* codec : active) {
        // Looked up before the clock starts, so that the map search is not timed. The bookkeeping
        // after the call is likewise outside the measured span.
        std::vector<uint8_t>& out = outputs[codec->name];
        const auto start = std::chrono::steady_clock::now();
        const size_t produced =
            codec->compress(file.data.data(), file.data.size(), out.data(), out.size());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times[codec->name].push_back(seconds);
        Figure& figure = results[{file.name, codec->name}];
        // Each repetition overwrites both the size and the buffer, so the size kept is that of the
        // last output, the one decoded below.
        figure.outBytes = produced;
      }
    }
    for (const Codec* codec : active) {
      Figure& figure = results[{file.name, codec->name}];
      std::vector<double>& t = times[codec->name];
      std::sort(t.begin(), t.end());
      // With 5 repetitions this is index 2, the middle one; with 4 it is also index 2, the slower
      // of the two middle times. At least one repetition is needed for the index to exist, which
      // main ensures by raising the count to 1.
      figure.seconds = t[t.size() / 2];
      const std::vector<uint8_t>& out = outputs[codec->name];
      figure.ok = figure.outBytes != 0 &&
                  codec->decodesTo(std::span(out.data(), figure.outBytes), file.data);
      if (!figure.ok) {
        std::fprintf(stderr, "kx9_level_bench: %s on %s: the output does not decode back\n",
                     codec->name, file.name.c_str());
      }
    }
    std::fprintf(stderr, "kx9_level_bench: %s done\n", file.name.c_str());
  }
}

// The pointer may point into the argument's own characters, so it is valid only as long as that
// string lives. The callers pass elements of the constant row lists.
const char* RowName(const std::string& codec) {
  return codec == "kx9-2" ? "default" : codec.c_str();
}

bool PrintScale(const std::vector<CorpusFile>& files, const Results& results, int repetitions) {
  struct Total {
    double in = 0, out = 0, seconds = 0;
    bool complete = true;
    double slowest = 0;  // MB/s on the file it codes slowest
    std::string slowestFile;
  };
  // Adds up one codec over all files. A file with no figure, or whose output failed to decode,
  // clears complete and adds nothing, so an incomplete total covers fewer files and must not be
  // compared with others.
  const auto total = [&](const std::string& codec) {
    Total t;
    for (const CorpusFile& file : files) {
      const auto it = results.find({file.name, codec});
      if (it == results.end() || !it->second.ok) {
        t.complete = false;
        continue;
      }
      t.in += static_cast<double>(file.data.size());
      t.out += static_cast<double>(it->second.outBytes);
      t.seconds += it->second.seconds;
      if (it->second.seconds > 0) {
        const double speed = static_cast<double>(file.data.size()) / it->second.seconds / 1e6;
        // An empty slowestFile marks that no speed has been seen yet; without that test the
        // initial 0 would never be undercut.
        if (t.slowestFile.empty() || speed < t.slowest) {
          t.slowest = speed;
          t.slowestFile = file.name;
        }
      }
    }
    return t;
  };
  const Total reference = total("kx9-2");
  std::printf(
      "\nLevels over the corpus (%zu files, %.1f MB), 4096-byte dictionary, median of %d\n"
      "%-14s %12s %8s %9s %9s %9s %9s  %s\n",
      files.size(), reference.in / 1e6, repetitions, "level", "bytes", "size %", "vs dflt", "MB/s",
      "time x", "slowest", "on");
  bool holds = true;
  bool floor = true;
  Total previous;
  std::string broken;
  std::string slow;
  // The default stream's place: the levels slower than it and larger.
  int slowerLevels = 0;
  int largerLevels = 0;
  int levels = 0;
  // The two lists are told apart by address, so the loop must run over the constants themselves
  // and not over copies.
  for (const std::vector<std::string>* rows : {&kLevelRows, &kPeerRows}) {
    for (const std::string& codec : *rows) {
      const Total t = total(codec);
      // An empty file list gives a complete total of 0 seconds, so the time is tested as well,
      // before anything is divided by it. A missing level breaks the scale, while a missing peer
      // only prints a dash.
      if (!t.complete || t.seconds <= 0) {
        std::printf("%-14s %12s\n", RowName(codec), "-");
        if (rows == &kLevelRows) {
          holds = false;
          broken += " " + codec + " missing;";
        }
        continue;
      }
      char vsDefault[16] = "";
      // The reference has to be complete, or the two totals would cover different files. An output
      // of 97 bytes against 100 prints as -3.00%.
      if (reference.complete && reference.out > 0) {
        std::snprintf(vsDefault, sizeof vsDefault, "%+.2f%%", 100.0 * (t.out / reference.out - 1));
      }
      char timeRatio[16] = "";
      const bool onScale = rows == &kLevelRows && codec != "kx9-2";
      // Level 1 has no level before it, and the default stream is not part of the scale. If no
      // level has been recorded yet, previous.seconds is still 0 and the comparison is skipped.
      if (onScale && codec != "kx9-L1" && previous.seconds > 0) {
        const double ratio = t.seconds / previous.seconds;
        std::snprintf(timeRatio, sizeof timeRatio, "%.2f", ratio);
        if (t.out >= previous.out || ratio <= 1.0 || ratio > kMaxNeighbourRatio) {
          holds = false;
          broken += " " + codec + ";";
        }
      }
      std::printf("%-14s %12.0f %8.2f %9s %9.1f %9s %9.2f  %s\n", RowName(codec), t.out,
                  100 * t.out / t.in, vsDefault, t.in / t.seconds / 1e6, timeRatio, t.slowest,
                  t.slowestFile.c_str());
      if (onScale) {
        // Only levels 1 to 9 get here, so the default stream and the peers never become the row
        // that a level is compared with.
        previous = t;
        ++levels;
        slowerLevels += t.seconds > reference.seconds ? 1 : 0;
        largerLevels += t.out > reference.out ? 1 : 0;
        if (codec >= "kx9-L4" && t.slowest < kWorstFloorMBps) {
          floor = false;
          slow += " " + codec + ";";
        }
      }
    }
    if (rows == &kLevelRows) {
      std::printf("%s\n", "  ---");
    }
  }
  std::printf(
      "  default: the default stream (level 0, the module's); time x: time over the level "
      "before\n  the scale %s: from level 1 to 9 every total smaller and every time longer than "
      "the level before's, by at most %.0fx%s\n",
      holds ? "holds" : "does NOT hold", kMaxNeighbourRatio, holds ? "" : broken.c_str());
  if (reference.complete && levels == kMaxLevel && holds) {
    // On a scale that holds the levels are ordered by both, so the default
    // falls after the first `levels - slowerLevels` in speed and after the
    // first `largerLevels` in size.
    const auto place = [](int before) {
      char text[48];
      if (before == 0) {
        std::snprintf(text, sizeof text, "before level 1");
      } else if (before == kMaxLevel) {
        std::snprintf(text, sizeof text, "after level %d", kMaxLevel);
      } else {
        std::snprintf(text, sizeof text, "between levels %d and %d", before, before + 1);
      }
      return std::string(text);
    };
    std::printf("  the default stream falls %s in speed and %s in size\n",
                place(levels - slowerLevels).c_str(), place(largerLevels).c_str());
  }
  std::printf(
      "  slowest: MB/s on the file of the corpus the codec codes slowest; levels 4 to 9 %s "
      "%.0f MB/s on every file%s\n",
      floor ? "stay at or above" : "do NOT stay at or above", kWorstFloorMBps,
      floor ? "" : slow.c_str());
  return holds && floor;
}

bool PrintFastest(const std::vector<CorpusFile>& files, const Results& results, int repetitions) {
  std::printf(
      "\nLevel 1 against libdeflate level 1 on the real files, MB/s of input, median of %d\n",
      repetitions);
  std::printf("%-14s", "file");
  for (const std::string& codec : kFastestRows) {
    std::printf(" %13s", codec.c_str());
  }
  std::printf(" %9s %9s %9s\n", "L1/ld1", "L1 size%", "ld1 size%");
  bool faster = true;
  int rows = 0;
  for (const CorpusFile& file : files) {
    if (!file.name.starts_with("sys-")) {
      continue;
    }
    ++rows;
    std::printf("%-14s", file.name.c_str());
    // A missing or failed figure counts as speed 0, so the ratio below becomes 0 whichever of the
    // two codecs it belongs to, and the row counts as not faster.
    const auto speed = [&](const std::string& codec) {
      const auto it = results.find({file.name, codec});
      return it == results.end() || !it->second.ok || it->second.seconds <= 0
                 ? 0.0
                 : static_cast<double>(file.data.size()) / it->second.seconds / 1e6;
    };
    const auto size = [&](const std::string& codec) {
      const auto it = results.find({file.name, codec});
      return it == results.end() ? 0.0
                                 : 100.0 * static_cast<double>(it->second.outBytes) /
                                       static_cast<double>(file.data.size());
    };
    for (const std::string& codec : kFastestRows) {
      std::printf(" %13.1f", speed(codec));
    }
    const double ratio = speed("libdeflate-1") > 0 ? speed("kx9-L1") / speed("libdeflate-1") : 0;
    faster = faster && ratio >= 1.0;
    std::printf(" %9.2f %9.2f %9.2f\n", ratio, size("kx9-L1"), size("libdeflate-1"));
  }
  // The row count is tested because with no real file at all the flag would still be true.
  std::printf("  level 1 is %s libdeflate level 1 on every real file\n",
              rows > 0 && faster ? "at least as fast as" : "NOT at least as fast as");
  return rows > 0 && faster;
}

bool PrintWorst(const std::vector<CorpusFile>& worst, const Results& results, int repetitions) {
  std::printf("\nWorst cases: MB/s of input, median of %d, 4096-byte dictionary\n", repetitions);
  std::printf("%-14s %9s", "input", "bytes");
  for (const std::string& codec : kWorstRows) {
    std::printf(" %8s", RowName(codec));
  }
  std::printf("\n");
  std::map<std::string, double> slowest;
  for (const CorpusFile& file : worst) {
    std::printf("%-14s %9zu", file.name.c_str(), file.data.size());
    for (const std::string& codec : kWorstRows) {
      const auto it = results.find({file.name, codec});
      if (it == results.end() || !it->second.ok || it->second.seconds <= 0) {
        std::printf(" %8s", "-");
        // Zero marks a codec with a missing figure. No later speed can be below it, so it stays to
        // the end and fails the floor for levels 4 to 9.
        slowest[codec] = 0;
        continue;
      }
      const double speed = static_cast<double>(file.data.size()) / it->second.seconds / 1e6;
      std::printf(" %8.2f", speed);
      // The text is there for scale, so its speed is printed but left out of the minimum.
      if (file.name != "text" && (!slowest.contains(codec) || speed < slowest[codec])) {
        slowest[codec] = speed;
      }
    }
    std::printf("\n");
  }
  std::printf("%-14s %9s", "slowest", "");
  bool floor = true;
  for (const std::string& codec : kWorstRows) {
    std::printf(" %8.2f", slowest[codec]);
    // This is a string comparison: '2' sorts before 'L', so "kx9-2" falls below the range, as do
    // levels 1 and 3, and only levels 4 to 9 are held to the floor.
    const bool parsed = codec >= "kx9-L4" && codec <= "kx9-L9";
    floor = floor && (!parsed || slowest[codec] >= kWorstFloorMBps);
  }
  std::printf("\n  levels 4 to 9 %s %.0f MB/s on every input above\n",
              floor ? "stay at or above" : "do NOT stay at or above", kWorstFloorMBps);
  std::printf("  sizes, %% of the input:\n");
  for (const CorpusFile& file : worst) {
    std::printf("%-14s %9s", file.name.c_str(), "");
    for (const std::string& codec : kWorstRows) {
      const auto it = results.find({file.name, codec});
      std::printf(" %8.3f", it == results.end() ? 0.0
                                                : 100.0 * static_cast<double>(it->second.outBytes) /
                                                      static_cast<double>(file.data.size()));
    }
    std::printf("\n");
  }
  return floor;
}

// Removes every "name=value" argument from argv, closing the gaps and lowering argc, and returns
// the last value given, or the fallback. With "--files=a x" the x moves to argv[1]. The write
// index never passes the read index, so no argument is overwritten before it is read.
std::string TakeValue(int& argc, char** argv, std::string_view name, std::string fallback) {
  const std::string prefix = std::string(name) + "=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(prefix)) {
      fallback = arg.substr(prefix.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return fallback;
}

}  // namespace
}  // namespace kx9::bench

int main(int argc, char** argv) {
  using namespace kx9::bench;
  const std::string corpusFolder = TakeValue(argc, argv, "--corpus", "");
  const int repetitions =
      std::max(1, std::atoi(TakeValue(argc, argv, "--repetitions", "5").c_str()));
  const std::vector<std::string> tables =
      Split(TakeValue(argc, argv, "--tables", "scale,fastest,worst"));
  const std::vector<std::string> onlyCodecs = Split(TakeValue(argc, argv, "--codecs", ""));
  const std::vector<std::string> onlyFiles = Split(TakeValue(argc, argv, "--files", ""));
  const size_t worstSize =
      std::strtoul(TakeValue(argc, argv, "--worst_size", "1048576").c_str(), nullptr, 10);
  // Each known option has been taken out by now, so whatever remains is unknown. A new option must
  // be taken before this test, or it would be rejected here.
  if (argc > 1) {
    std::fprintf(stderr, "kx9_level_bench: unknown argument %s\n", argv[1]);
    return 2;
  }
  const auto wanted = [&](const std::string& table) {
    return std::find(tables.begin(), tables.end(), table) != tables.end();
  };
  // Keeps the order of the table's own list, not that of the command line; an empty selection
  // keeps everything.
  const auto keep = [](const std::vector<std::string>& only, const std::vector<std::string>& all) {
    std::vector<std::string> kept;
    for (const std::string& name : all) {
      if (only.empty() || std::find(only.begin(), only.end(), name) != only.end()) {
        kept.push_back(name);
      }
    }
    return kept;
  };

  std::vector<CorpusFile> files;
  if (!corpusFolder.empty()) {
    std::string error;
    if (!ReadCorpus(corpusFolder, files, error)) {
      std::fprintf(stderr, "kx9_level_bench: --corpus: %s\n", error.c_str());
      return 1;
    }
  } else {
    files = BuildCorpus(size_t{1} << 20);
    for (CorpusFile& file : BuildHardCases(size_t{4} << 20)) {
      files.push_back(std::move(file));
    }
    std::vector<std::string> notes;
    for (CorpusFile& file : ReadSystemFiles(notes)) {
      files.push_back(std::move(file));
    }
  }
  // Empty files have to go because the tables divide by the input size. The names given with
  // --files must match in full.
  std::erase_if(files, [&](const CorpusFile& file) {
    return file.data.empty() || (!onlyFiles.empty() && std::find(onlyFiles.begin(), onlyFiles.end(),
                                                                 file.name) == onlyFiles.end());
  });
  // Comes before the first Measure, so that its work is not part of any timing.
  PrepareCodecs();

  // Shared by the scale and fastest tables: when both run, the fastest one times only the pairs
  // that the scale has not measured.
  Results results;
  bool ok = true;
  if (wanted("scale")) {
    std::vector<std::string> codecs = kLevelRows;
    codecs.insert(codecs.end(), kPeerRows.begin(), kPeerRows.end());
    Measure(files, keep(onlyCodecs, codecs), repetitions, results);
    // The table is called on the left of && so that it is still printed after an earlier one has
    // failed.
    ok = PrintScale(files, results, repetitions) && ok;
  }
  if (wanted("fastest")) {
    std::vector<CorpusFile> real;
    for (const CorpusFile& file : files) {
      if (file.name.starts_with("sys-")) {
        real.push_back(file);
      }
    }
    Measure(real, keep(onlyCodecs, kFastestRows), repetitions, results);
    ok = PrintFastest(real, results, repetitions) && ok;
  }
  if (wanted("worst")) {
    std::vector<CorpusFile> worst = kx9::corpus::BuildWorstCases(worstSize);
    worst.push_back({"text", MakeText(worstSize)});
    // Kept apart because results are keyed by file name: an input named like a corpus file would
    // otherwise be skipped by Measure and shown with that file's figures.
    Results worstResults;
    Measure(worst, keep(onlyCodecs, kWorstRows), repetitions, worstResults);
    ok = PrintWorst(worst, worstResults, repetitions) && ok;
  }
  std::fflush(stdout);
  // Status 3 means that a requested table did not meet its conditions, which includes missing rows
  // it depends on, as --codecs can cause; 1 is an unreadable corpus and 2 an unknown argument.
  return ok ? 0 : 3;
}
