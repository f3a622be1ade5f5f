// SPDX-License-Identifier: MIT
// The platform layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "platform.h"

namespace kx9::cli {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileKind::kRegular;
  }
  if (S_ISDIR(mode)) {
    return FileKind::kDirectory;
  }
  if (S_ISFIFO(mode)) {
    return FileKind::kFifo;
  }
  if (S_ISLNK(mode)) {
    return FileKind::kSymlink;
  }
  return FileKind::kOther;
}

}  // namespace

FileStatus StatusFrom(const struct stat& st) {
  FileStatus status;
  status.kind = KindOf(st.st_mode);
  status.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
  status.permissions = st.st_mode & 0777;
  status.native = st;
  return status;
}

bool StatPath(const std::string& path, FileStatus& status, bool followLinks) {
  struct stat st {};
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    return false;
  }
  status = StatusFrom(st);
  return true;
}

std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return "";
  }
  std::string result = resolved;
  free(resolved);
  return result;
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return false;
  }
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
  errno = readError;
  return readError == 0;
}

int CloseDescriptor(int fd) {
  return close(fd);
}

bool IsTerminal(int fd) {
  return isatty(fd) != 0;
}

bool StandardErrorShowsProgress() {
  return isatty(STDERR_FILENO) != 0;
}

unsigned TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    return size.ws_col;
  }
  return 0;
}

unsigned DefaultFileMode() {
  // Reading the umask means setting it for a moment, which must not happen
  // while another thread creates a file: the first call, made before any
  // thread starts, reads it for all.
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

void PrepareStandardStreams() {
  const struct {
    int fd;
    int flags;
  } slots[] = {{STDIN_FILENO, O_WRONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_WRONLY}};
  for (const auto& slot : slots) {
    if (fcntl(slot.fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // open() returns the lowest free descriptor, which is this one while the
    // ones below it are taken, as they are by the time it is reached.
    const int fd = open("/dev/null", slot.flags);
    if (fd >= 0 && fd != slot.fd) {
      dup2(fd, slot.fd);
      close(fd);
    }
  }
}

unsigned CoreCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

void RunOnThreads(unsigned threads, const std::function<void()>& work) {
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back(work);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}

}  // namespace kx9::cli
