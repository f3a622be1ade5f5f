// SPDX-License-Identifier: MIT
// The files of one job on POSIX systems.
#include "file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "quote.h"
#include "report.h"
#include "signals.h"

namespace kx9::cli {
namespace {

// Temporary names are ".NAME.XXXXXX" beside the final name; NAME is cut so
// that the whole stays well inside the usual 255-byte limit of a file name.
constexpr size_t kMaxTemporaryStem = 200;

// Waits until `fd`, which someone left in non-blocking mode, has something
// to read (or to write).
void WaitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Syncs the folder that holds `path`, so that a rename survives a crash.
// File systems that cannot do this say so (EINVAL); that counts as done.
// False when the sync failed.
bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  close(fd);
  return synced;
}

}  // namespace

// --- InputFile --------------------------------------------------------------

InputFile::~InputFile() {
  if (fd_ >= 0 && !standardInput_) {
    close(fd_);
  }
}

bool InputFile::Open(const std::string& operand) {
  if (operand == kStandardStream) {
    standardInput_ = true;
    fd_ = STDIN_FILENO;
  } else {
    // O_NONBLOCK keeps open() from waiting for a writer on a FIFO, which
    // would hang before the caller could look at what the file is.
    fd_ = open(operand.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) {
      fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    error_ = errno;
    return false;
  }
  status_ = StatusFrom(st);
  if (isRegular()) {
    startOffset_ = lseek(fd_, 0, SEEK_CUR);
  }
  return true;
}

bool InputFile::WaitForWriter(const std::string& operand) {
  int fd = -1;
  do {
    fd = open(operand.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat now {};
  if (fstat(fd, &now) != 0 || !SameFile(StatusFrom(now), status_)) {
    error_ = errno != 0 && now.st_ino == 0 ? errno : ESTALE;
    close(fd);
    return false;
  }
  close(fd_);
  fd_ = fd;
  return true;
}

bool InputFile::isTerminal() const {
  return fd_ >= 0 && isatty(fd_) != 0;
}

size_t InputFile::Read(uint8_t* buffer, size_t capacity) {
  if (error_ != 0 || capacity == 0) {
    return 0;
  }
  for (;;) {
    const ssize_t n = read(fd_, buffer, capacity);
    if (n >= 0) {
      bytesRead_ += static_cast<uint64_t>(n);
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitUntilReady(fd_, POLLIN);
      continue;
    }
    error_ = errno;
    return 0;
  }
}

bool InputFile::Rewind() {
  if (!canReread() || error_ != 0) {
    return false;
  }
  if (lseek(fd_, startOffset_, SEEK_SET) < 0) {
    error_ = errno;
    return false;
  }
  bytesRead_ = 0;
  return true;
}

// --- OutputFile -------------------------------------------------------------

bool OutputFile::OpenExisting(const std::string& path) {
  writtenThrough_ = true;
  finalPath_ = path;
  // No O_CREAT: if the name went away meanwhile, nothing new is made; no
  // O_TRUNC: a device has nothing to cut.
  int fd = -1;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail("cannot open for writing", errno);
    return false;
  }
  fd_ = fd;
  return true;
}

bool OutputFile::Create(const std::string& finalPath, unsigned mode, bool overwrite) {
  finalPath_ = finalPath;
  overwrite_ = overwrite;
  const size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string stem = finalPath.substr(folder.size(), kMaxTemporaryStem);
  if (stem.empty()) {
    Fail("not a file name", 0);
    return false;
  }
  // A folder that is missing is named: "cannot create a temporary file"
  // would leave the user to guess which part of the path is wrong.
  struct stat place {};
  if (!folder.empty() && stat(folder.c_str(), &place) != 0 && errno == ENOENT) {
    const std::string shown = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    Fail(("cannot be created: the folder " + QuoteName(shown) + " does not exist").c_str(), 0);
    return false;
  }
  // A name the folder cannot hold would only fail when the finished file is
  // moved into place: say so before any input is read.
  const std::string finalName = finalPath.substr(folder.size());
  const long nameMax = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (finalPath.size() >= PATH_MAX ||
      (nameMax > 0 && finalName.size() > static_cast<size_t>(nameMax))) {
    Fail("cannot be created", ENAMETOOLONG);
    return false;
  }
  std::string name = folder + "." + stem + ".XXXXXX";
  temporaryPattern_ = name;

  SignalBlocker blocker;
  // Where the file system allows it, the file has no name until it is
  // complete, so that not even a kill -9 can leave it behind. Naming it
  // takes linkat() on the descriptor, through /proc/self/fd or, for root,
  // directly.
  if (access("/proc/self/fd", X_OK) == 0 || geteuid() == 0) {
    const int unnamed =
        open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0777);
    if (unnamed >= 0) {
      fd_ = unnamed;
      unnamed_ = true;
      if (fchmod(fd_, mode & 0777) != 0) {
        Fail("cannot set permissions", errno);
        return false;
      }
      return true;
    }
  }
  // Otherwise a hidden name beside the final one, removed on failure and on
  // the usual signals.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot create a temporary file", errno);
    return false;
  }
  fd_ = fd;
  temporaryPath_ = name;
  watch_ = WatchTemporaryFile(temporaryPath_.c_str());
  if (fchmod(fd_, mode & 0777) != 0) {
    Fail("cannot set permissions", errno);
    return false;
  }
  return true;
}

void OutputFile::ApplyMetadata() {
  const struct stat& source = metadata_.native;
  mode_t mode = source.st_mode & 0777;
  // Owner and group first, as a change of owner may clear mode bits. Only
  // root may give a file away; anyone may pass on a group they belong to.
  if (fchown(fd_, source.st_uid, source.st_gid) != 0 &&
      fchown(fd_, static_cast<uid_t>(-1), source.st_gid) != 0) {
    // The file keeps our group, which may not be the input's: it gets no
    // more access than others had.
    mode = (mode & ~mode_t{0070}) | ((mode & 0070) & ((mode & 0007) << 3));
  }
  fchmod(fd_, mode);
  const timespec times[2] = {source.st_atim, source.st_mtim};
  futimens(fd_, times);
}

int64_t OutputFile::ReadBack(uint64_t offset, uint8_t* buffer, size_t capacity) const {
  for (;;) {
    const ssize_t n = pread(fd_, buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) {
      return n;
    }
  }
}

bool OutputFile::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitUntilReady(fd_, POLLOUT);
      continue;
    }
    Fail("write error", n < 0 ? errno : EIO);
    return false;
  }
  return true;
}

bool OutputFile::MoveIntoPlace() {
  const char* from = temporaryPath_.c_str();
  const char* to = finalPath_.c_str();
  if (overwrite_) {
    if (rename(from, to) == 0) {
      return true;
    }
    Fail("cannot rename the temporary file into place", errno);
    return false;
  }
  // Not replacing a file that someone created meanwhile takes an atomic
  // no-replace rename, or a hard link where the file system has no such
  // rename.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    if (link(from, to) == 0) {
      unlink(from);
      return true;
    }
  }
  if (errno == EEXIST) {
    Fail("already exists; not overwritten (use -f to overwrite)", 0);
  } else {
    Fail("cannot move the temporary file into place", errno);
  }
  return false;
}

bool OutputFile::LinkAs(const std::string& path) {
  if (linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool OutputFile::LinkIntoPlace() {
  // linkat() never replaces a name, so a file that appeared meanwhile is
  // kept.
  if (LinkAs(finalPath_)) {
    return true;
  }
  if (errno != EEXIST) {
    Fail("cannot link the new file into place", errno);
    return false;
  }
  if (!overwrite_) {
    Fail("already exists; not overwritten (use -f to overwrite)", 0);
    return false;
  }
  // Replacing takes a rename, from a hidden name that the file has only for
  // that moment.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryPattern_;
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      name[i] = kLetters[random() % (sizeof kLetters - 1)];
    }
    if (!LinkAs(name)) {
      if (errno == EEXIST) {
        continue;
      }
      Fail("cannot link the new file into place", errno);
      return false;
    }
    const int watch = WatchTemporaryFile(name.c_str());
    const bool moved = rename(name.c_str(), finalPath_.c_str()) == 0;
    const int error = errno;
    if (!moved) {
      unlink(name.c_str());
    }
    ForgetTemporaryFile(watch);
    if (!moved) {
      Fail("cannot rename the new file into place", error);
    }
    return moved;
  }
  Fail("cannot link the new file into place", EEXIST);
  return false;
}

bool OutputFile::CommitNewFile() {
  if (fd_ < 0 || !Flush()) {
    Discard();
    return false;
  }
  if (keepMetadata_) {
    ApplyMetadata();
  }
  if (sync_ && fsync(fd_) != 0) {
    Fail("cannot sync to disk", errno);
    Discard();
    return false;
  }
  if (unnamed_) {
    {
      SignalBlocker blocker;
      if (!LinkIntoPlace()) {
        Discard();
        return false;
      }
      committed_ = true;
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      // The data is synced and in place; only the report is late.
      Fail("write error on close", errno);
      return false;
    }
    durable_ = sync_ && SyncFolderOf(finalPath_);
    return true;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    Fail("write error on close", errno);
    Discard();
    return false;
  }
  {
    SignalBlocker blocker;
    if (!MoveIntoPlace()) {
      unlink(temporaryPath_.c_str());
      ForgetTemporaryFile(watch_);
      watch_ = -1;
      temporaryPath_.clear();
      return false;
    }
    ForgetTemporaryFile(watch_);
    watch_ = -1;
    temporaryPath_.clear();
    committed_ = true;
  }
  durable_ = sync_ && SyncFolderOf(finalPath_);
  return true;
}

void OutputFile::DiscardNewFile() {
  SignalBlocker blocker;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    ForgetTemporaryFile(watch_);
    watch_ = -1;
    temporaryPath_.clear();
  }
}

}  // namespace kx9::cli
