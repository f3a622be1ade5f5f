// SPDX-License-Identifier: MIT
#include "walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "report.h"

namespace kx9::cli {
namespace {

bool Takes(const Options& options, std::string_view name) {
  const std::string_view suffix = kSuffix;
  const bool compressed = name.size() > suffix.size() && name.ends_with(suffix);
  return options.mode == Mode::kCompress ? !compressed : compressed;
}

// Reads a folder's names first and works on them after, so that outputs
// made in it meanwhile are not met as inputs.
bool Walk(const Options& options, const std::string& folder,
          const std::function<bool(const std::string&)>& job) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    ReportError(folder, "cannot read the folder: " + ErrnoText(errno));
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
    errno = 0;
  }
  const int readError = errno;
  closedir(dir);
  bool allOk = true;
  if (readError != 0) {
    ReportError(folder, "cannot read the folder: " + ErrnoText(readError));
    allOk = false;
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {  // gone since the folder was read: nothing to do
        ReportError(path, ErrnoText(errno));
        allOk = false;
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      allOk = Walk(options, path, job) && allOk;
    } else if (S_ISREG(st.st_mode) && Takes(options, name)) {
      allOk = job(path) && allOk;
    }
  }
  return allOk;
}

}  // namespace

bool ForEachInput(const Options& options, const std::function<bool(const std::string&)>& job) {
  bool allOk = true;
  for (const std::string& operand : options.inputs) {
    struct stat st {};
    if (options.recursive && operand != kStandardStream && stat(operand.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      allOk = Walk(options, operand, job) && allOk;
    } else {
      allOk = job(operand) && allOk;
    }
  }
  return allOk;
}

}  // namespace kx9::cli
