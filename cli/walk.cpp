// SPDX-License-Identifier: MIT
#include "walk.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform.h"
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
  std::vector<std::string> names;
  bool allOk = true;
  if (!ListFolder(folder, names)) {
    // Names read before an error are still worked on.
    ReportError(folder, "cannot read the folder: " + ErrnoText(errno));
    if (names.empty()) {
      return false;
    }
    allOk = false;
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    FileStatus st;
    if (!StatPath(path, st, false)) {
      if (errno != ENOENT) {  // gone since the folder was read: nothing to do
        ReportError(path, ErrnoText(errno));
        allOk = false;
      }
      continue;
    }
    if (st.kind == FileKind::kDirectory) {
      allOk = Walk(options, path, job) && allOk;
    } else if (st.kind == FileKind::kRegular && Takes(options, name)) {
      allOk = job(path) && allOk;
    }
  }
  return allOk;
}

}  // namespace

bool ForEachInput(const Options& options, const std::function<bool(const std::string&)>& job) {
  bool allOk = true;
  for (const std::string& operand : options.inputs) {
    FileStatus st;
    if (options.recursive && operand != kStandardStream && StatPath(operand, st, true) &&
        st.kind == FileKind::kDirectory) {
      allOk = Walk(options, operand, job) && allOk;
    } else {
      allOk = job(operand) && allOk;
    }
  }
  return allOk;
}

}  // namespace kx9::cli
