// SPDX-License-Identifier: MIT
#include "bench/corpus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace kx9::bench {

// --- Source ---------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// The regular files under `root` that `keep` accepts, in path order.
template <typename Keep>
std::vector<fs::path> ListFiles(const fs::path& root, Keep keep) {
  std::vector<fs::path> paths;
  std::error_code ec;
  // The error_code overloads keep filesystem failures from throwing, so a missing `root` simply
  // gives an empty list.
  if (!fs::is_directory(root, ec)) {
    return paths;
  }
  // A failed step ends the walk quietly and the paths found up to then are kept.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && keep(it->path())) {
      paths.push_back(it->path());
    }
  }
  // Directory iteration has no specified order, so without this sort the concatenated bytes could
  // differ from one run or machine to another.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Appends the file at `path`, at most up to `size` bytes in all.
void AppendFile(const fs::path& path, std::vector<uint8_t>& out, size_t size) {
  std::ifstream in(path, std::ios::binary);
  // The file is read whole even when only its start is wanted. One that cannot be opened gives no
  // bytes and adds nothing.
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  // The subtraction is unsigned, so `out` must not already be longer than `size`; callers test
  // this before each call. With `size` 100, 90 bytes in `out` and a 30-byte file, 10 bytes are
  // taken.
  const size_t take = std::min(bytes.size(), size - out.size());
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
}

}  // namespace

// Each half depends on a macro set by the build. With neither defined, `size` goes unused and the
// result is empty, which makes BuildCorpus drop the file.
std::vector<uint8_t> ReadSourceTree([[maybe_unused]] size_t size) {
  std::vector<uint8_t> out;
#ifdef KX9_SOURCE_DIR
  const auto isSource = [](const fs::path& path) {
    const auto extension = path.extension();
    return extension == ".h" || extension == ".cpp" || extension == ".hpp" || extension == ".cc";
  };
  // The order of this list decides which sources survive the cut at `size`: paths are sorted
  // within a directory, not across directories.
  for (const char* directory : {"include", "format", "engine", "levels", "expand", "module", "lib",
                                "cli", "tests", "bench"}) {
    for (const fs::path& path : ListFiles(fs::path(KX9_SOURCE_DIR) / directory, isSource)) {
      if (out.size() >= size) {
        return out;
      }
      AppendFile(path, out, size);
    }
  }
#endif
#ifdef KX9_STDLIB_INCLUDE_DIR
  // Every file is accepted, because standard headers such as <vector> have no extension to filter
  // on.
  for (const fs::path& path :
       ListFiles(fs::path(KX9_STDLIB_INCLUDE_DIR), [](const fs::path&) { return true; })) {
    if (out.size() >= size) {
      return out;
    }
    AppendFile(path, out, size);
  }
#endif
  return out;
}

// --- The whole corpus ----------------------------------------------------------

std::vector<CorpusFile> BuildCorpus(size_t fileSize) {
  std::vector<CorpusFile> files = corpus::BuildCorpus(fileSize);
  // This relies on the mix being the last entry of a list that is not empty.
  files.pop_back();  // the mix, made again below from these files
  for (CorpusFile& file : files) {
    if (file.name == "cxx-source") {
      file.data = ReadSourceTree(fileSize);
    }
  }
  // This has to come before MakeMix, so that a source file that could not be read is neither
  // listed nor offered to the mix.
  std::erase_if(files, [](const CorpusFile& file) { return file.data.empty(); });
  std::vector<uint8_t> mix = corpus::MakeMix(files, fileSize);
  files.push_back({"mix", std::move(mix)});
  return files;
}

// --- Files of this machine --------------------------------------------------

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Where the files of one kind come from: the regular files (not symbolic
// links) of `directory` whose name `keep` accepts, at any depth when
// `recursive`, else directly inside it. A directory ending in '*' stands for
// every directory beside it whose name starts with what comes before.
struct SystemSource {
  // It may also name a single regular file, which SourcePaths then takes without asking `keep`.
  const char* directory;
  bool recursive;
  bool (*keep)(const fs::path& path);
};

// One output file: its sources are read in the order listed and joined until `size` is reached.
struct SystemKind {
  const char* name;
  // An upper limit in bytes. A kind that falls short is still used, with a note.
  size_t size;
  std::vector<SystemSource> sources;
  // Only the first file found is read (one executable).
  bool firstFileOnly = false;
};

bool AnyFile(const fs::path&) {
  return true;
}
bool CopyrightFile(const fs::path& path) {
  return path.filename() == "copyright";
}
bool XmlFile(const fs::path& path) {
  return path.extension() == ".xml";
}
bool JsonFile(const fs::path& path) {
  return path.extension() == ".json";
}
bool GzipFile(const fs::path& path) {
  return path.extension() == ".gz";
}
bool ChangelogGzipFile(const fs::path& path) {
  return path.filename() == "changelog.Debian.gz";
}

// The directories `pattern` stands for, sorted.
std::vector<fs::path> ExpandDirectory(const std::string& pattern) {
  std::vector<fs::path> directories;
  std::error_code ec;
  if (!pattern.ends_with('*')) {
    // Without a '*' the result is the directory itself, or nothing when it does not exist.
    if (fs::is_directory(pattern, ec)) {
      directories.emplace_back(pattern);
    }
    return directories;
  }
  const fs::path prefix(pattern.substr(0, pattern.size() - 1));
  const std::string start = prefix.filename().string();
  for (fs::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec) && it->path().filename().string().starts_with(start)) {
      directories.push_back(it->path());
    }
  }
  std::sort(directories.begin(), directories.end());
  return directories;
}

// The files of `source`, sorted by path.
std::vector<fs::path> SourceFiles(const SystemSource& source) {
  std::vector<fs::path> paths;
  for (const fs::path& directory : ExpandDirectory(source.directory)) {
    std::error_code ec;
    const auto visit = [&](const fs::directory_entry& entry) {
      // Kept apart from `ec`, which belongs to the walk and ends it when set; an entry that cannot
      // be queried is just passed over.
      std::error_code entryEc;
      // The link test is needed because is_regular_file follows links and would accept a link to a
      // regular file.
      if (!entry.is_symlink(entryEc) && entry.is_regular_file(entryEc) &&
          source.keep(entry.path())) {
        paths.push_back(entry.path());
      }
    };
    if (source.recursive) {
      for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end;
           it.increment(ec)) {
        visit(*it);
      }
    } else {
      for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        visit(*it);
      }
    }
  }
  // One sort over all the expanded directories, so the order does not depend on which of them was
  // visited first.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Joins the source directories with ", " for the notes, patterns shown as written.
std::string DescribeSources(const SystemKind& kind) {
  std::string text;
  for (const SystemSource& source : kind.sources) {
    text += text.empty() ? "" : ", ";
    text += source.directory;
  }
  return text;
}

// An x86-64 ELF file starts with 7F 'E' 'L' 'F' and has machine 62 at byte 18.
bool IsX86_64Elf(const std::vector<uint8_t>& data) {
  // The length test comes first because bytes up to index 19 are read. Bytes 18 and 19 are the
  // machine number in little-endian order: 62 + 0 * 256 = 62.
  return data.size() >= 20 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' &&
         data[3] == 'F' && data[18] == 62 && data[19] == 0;
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its order is the order of the files ReadSystemFiles returns.
const std::vector<SystemKind>& SystemKinds() {
  static const std::vector<SystemKind> kinds = {
      {"sys-text",
       kMiB + kMiB / 2,
       {{"/usr/share/common-licenses", false, AnyFile}, {"/usr/share/doc", true, CopyrightFile}}},
      {"sys-headers", 4 * kMiB, {{"/usr/include", true, AnyFile}}},
      {"sys-x86-64",
       4 * kMiB,
       {{"/usr/bin/cmake", false, AnyFile},
        {"/usr/bin/ctest", false, AnyFile},
        {"/usr/lib/gcc/x86_64-linux-gnu", true,
         [](const fs::path& path) { return path.filename() == "cc1plus"; }}},
       true},
      {"sys-xml",
       2 * kMiB,
       {{"/usr/share/mime/packages", false, XmlFile},
        {"/usr/share/xml/iso-codes", false, XmlFile},
        {"/usr/share/X11/xkb/rules", false, XmlFile}}},
      {"sys-json",
       kMiB,
       {{"/usr/share/iso-codes/json", false, JsonFile}, {"/usr/share/cmake-*", true, JsonFile}}},
      {"sys-gz",
       kMiB,
       {{"/usr/share/man/man1", false, GzipFile}, {"/usr/share/doc", true, ChangelogGzipFile}}},
  };
  return kinds;
}

// The files of `source` when it names a file rather than a directory.
std::vector<fs::path> SourcePaths(const SystemSource& source) {
  std::error_code ec;
  // This test follows symbolic links, so a linked executable is accepted here, although
  // SourceFiles skips links. A pattern or directory falls through to SourceFiles.
  if (fs::is_regular_file(source.directory, ec)) {
    return {fs::path(source.directory)};
  }
  return SourceFiles(source);
}

}  // namespace

std::vector<CorpusFile> ReadSystemFiles(std::vector<std::string>& notes) {
  std::vector<CorpusFile> files;
  for (const SystemKind& kind : SystemKinds()) {
    CorpusFile file{kind.name, {}};
    // Counts files, not bytes; it is what lets `firstFileOnly` stop after one.
    size_t read = 0;
    for (const SystemSource& source : kind.sources) {
      for (const fs::path& path : SourcePaths(source)) {
        // The break leaves only the inner loop. Later sources are still looked up, but the same
        // test stops them at their first path: once /usr/bin/cmake has been read, /usr/bin/ctest
        // is listed and not read.
        if (file.data.size() >= kind.size || (kind.firstFileOnly && read > 0)) {
          break;
        }
        AppendFile(path, file.data, kind.size);
        ++read;
      }
    }
    // An empty result is left to the next check, so that a missing executable is reported as not
    // found rather than as the wrong kind.
    if (kind.firstFileOnly && !file.data.empty() && !IsX86_64Elf(file.data)) {
      notes.push_back(std::string(kind.name) + " skipped: the executable found is not x86-64");
      continue;
    }
    if (file.data.empty()) {
      notes.push_back(std::string(kind.name) + " skipped: nothing found in " +
                      DescribeSources(kind));
      continue;
    }
    // A short kind is kept; the note warns that its size differs from the one asked for.
    if (file.data.size() < kind.size) {
      notes.push_back(std::string(kind.name) + ": only " + std::to_string(file.data.size()) +
                      " of " + std::to_string(kind.size) + " bytes found in " +
                      DescribeSources(kind));
    }
    files.push_back(std::move(file));
  }
  return files;
}

// --- A corpus on disk -------------------------------------------------------

bool WriteCorpus(const std::string& folder, const std::vector<CorpusFile>& files,
                 std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The error code is tested, not the return value, because create_directories also returns false
  // when the folder already exists.
  if (ec) {
    error = "cannot create " + folder + ": " + ec.message();
    return false;
  }
  // A failed open is not reported here: it leaves the stream in a failed state, which the flush at
  // the end detects.
  std::ofstream manifest(fs::path(folder) / "manifest.tsv", std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < files.size(); ++i) {
    // Numbered names, so that any file name in KX9_BENCH_FILES is safe here.
    char name[32];
    // Three digits are a minimum, not a limit: index 7 gives "007.bin" and 1234 gives "1234.bin".
    // Even a 20-digit index fits in the 32 bytes.
    std::snprintf(name, sizeof name, "%03zu.bin", i);
    std::ofstream out(fs::path(folder) / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(files[i].data.data()),
              static_cast<std::streamsize>(files[i].data.size()));
    if (!out) {
      error = "cannot write " + (fs::path(folder) / name).string();
      return false;
    }
    // ReadCorpus here and ReadManifest in bench/dll_bench.cpp split this line at its first two
    // tabs, so the field order must change in all three together.
    manifest << files[i].name << '\t' << files[i].data.size() << '\t' << name << '\n';
  }
  // Stream errors stick, so this one test covers the open and every manifest line written above.
  if (!manifest.flush()) {
    error = "cannot write " + (fs::path(folder) / "manifest.tsv").string();
    return false;
  }
  return true;
}

// Entries are appended to `files`; after a failure those read before the bad one are still there.
bool ReadCorpus(const std::string& folder, std::vector<CorpusFile>& files, std::string& error) {
  std::ifstream manifest(fs::path(folder) / "manifest.tsv", std::ios::binary);
  if (!manifest) {
    error = "cannot read " + (fs::path(folder) / "manifest.tsv").string();
    return false;
  }
  std::string line;
  while (std::getline(manifest, line)) {
    const size_t tab1 = line.find('\t');
    // A missing first tab is passed on as npos, so the one test below catches a line with no tab
    // or only one.
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      error = "bad manifest line \"" + line + "\"";
      return false;
    }
    const fs::path path = fs::path(folder) / line.substr(tab2 + 1);
    std::ifstream in(path, std::ios::binary);
    CorpusFile file{line.substr(0, tab1),
                    {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    // The length is compared as text, which catches truncated or changed files. In
    // "mix<TAB>12<TAB>003.bin" the tabs are at 3 and 6, so the field is the 6 - 3 - 1 = 2
    // characters "12".
    if (!in || in.bad() ||
        std::to_string(file.data.size()) != line.substr(tab1 + 1, tab2 - tab1 - 1)) {
      error = "cannot read " + path.string() + " in full";
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

bool ReadListedFiles(const std::string& list, std::vector<CorpusFile>& files, std::string& error) {
  size_t begin = 0;
  // For "a:b" `begin` goes 0, 2, 4 and the loop stops as 4 exceeds the length 3. An empty list
  // makes one pass over an empty path and succeeds with nothing added.
  while (begin <= list.size()) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) {
      end = list.size();
    }
    const std::string path = list.substr(begin, end - begin);
    // Advanced before the `continue` below, or an empty entry would loop forever.
    begin = end + 1;
    // Leading, trailing and doubled colons are harmless: they give empty entries, which are
    // skipped.
    if (path.empty()) {
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot read " + path;
      return false;
    }
    CorpusFile file{fs::path(path).filename().string(),
                    {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    if (in.bad()) {
      error = "error reading " + path;
      return false;
    }
    // Keep names unique: they key the results.
    const std::string base = file.name;
    // The name is tested again after each change, against everything already in `files`, including
    // what the caller put there. The suffix goes on `base`, so three files called "a" become "a",
    // "a~2" and "a~3".
    for (int n = 2; std::any_of(files.begin(), files.end(),
                                [&](const CorpusFile& f) { return f.name == file.name; });
         ++n) {
      file.name = base + "~" + std::to_string(n);
    }
    files.push_back(std::move(file));
  }
  return true;
}

}  // namespace kx9::bench
