// SPDX-License-Identifier: MIT
// The files of one job on Windows. Windows has no unnamed files, so a new
// output is always a hidden temporary file ".NAME.XXXXXX" beside its final
// name, which MoveFileEx() puts in place in one step (replacing an existing
// file only with -f). Folders cannot be synced: with a sync asked for, the
// file is flushed to disk and the move is made write-through.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <random>

#include "file_io.h"
#include "options.h"
#include "quote.h"
#include "report.h"
#include "signals.h"

namespace kx9::cli {
namespace {

constexpr size_t kMaxTemporaryStem = 200;

// One call's worth of bytes for _read() and _write(), which take an int.
constexpr size_t kMaxTransfer = size_t{1} << 30;

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The length of the folder part of `path`, its last separator included
// ("C:" counts as a folder).
size_t FolderLength(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1]) || (i == 2 && path[1] == ':')) {
      return i;
    }
  }
  return 0;
}

FILETIME AsFileTime(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

}  // namespace

// --- InputFile --------------------------------------------------------------

InputFile::~InputFile() {
  if (fd_ >= 0 && !standardInput_) {
    _close(fd_);
  }
}

bool InputFile::Open(const std::string& operand) {
  if (operand == kStandardStream) {
    standardInput_ = true;
    fd_ = 0;
  } else {
    // Others may read, write, rename and delete it meanwhile, as on POSIX
    // (and --rm must be able to remove it while it is open).
    const HANDLE handle = CreateFileW(WidePath(operand).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    fd_ = handle == INVALID_HANDLE_VALUE
              ? -1
              : _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
      const int error =
          handle == INVALID_HANDLE_VALUE ? ErrnoFromSystemError(GetLastError()) : errno;
      if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
      }
      // A folder cannot be opened as a file: say what it is instead.
      if (StatPath(operand, status_, true) && isDirectory()) {
        return true;
      }
      error_ = error;
      return false;
    }
  }
  if (!StatusOfHandle(HandleOf(fd_), status_)) {
    if (!standardInput_) {
      error_ = errno;
      return false;
    }
    // A standard input that does not say what it is (Wine's, from a file)
    // is read as a stream.
    status_ = FileStatus{};
    status_.kind = FileKind::kFifo;
    status_.device = ~uint64_t{0};
  }
  if (isRegular()) {
    startOffset_ = _lseeki64(fd_, 0, SEEK_CUR);
  }
  return true;
}

bool InputFile::WaitForWriter(const std::string&) {
  // A pipe here is standard input, which needs no waiting.
  return true;
}

bool InputFile::isTerminal() const {
  return fd_ >= 0 && IsTerminal(fd_);
}

size_t InputFile::Read(uint8_t* buffer, size_t capacity) {
  if (error_ != 0 || capacity == 0 || fd_ < 0) {
    return 0;
  }
  const int n =
      _read(fd_, buffer, static_cast<unsigned>(capacity < kMaxTransfer ? capacity : kMaxTransfer));
  if (n < 0) {
    error_ = errno;
    return 0;
  }
  bytesRead_ += static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

bool InputFile::Rewind() {
  if (!canReread() || error_ != 0) {
    return false;
  }
  if (_lseeki64(fd_, startOffset_, SEEK_SET) < 0) {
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
  const int fd = _wopen(WidePath(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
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
  keepReadOnly_ = (mode & 0200) == 0;
  const std::string folder = finalPath.substr(0, FolderLength(finalPath));
  const std::string stem = finalPath.substr(folder.size(), kMaxTemporaryStem);
  if (stem.empty()) {
    Fail("not a file name", 0);
    return false;
  }
  FileStatus place;
  if (!folder.empty() && !StatPath(folder, place, true) && errno == ENOENT) {
    const std::string shown = folder.size() > 1 && IsSeparator(folder.back())
                                  ? folder.substr(0, folder.size() - 1)
                                  : folder;
    Fail(("cannot be created: the folder " + QuoteName(shown) + " does not exist").c_str(), 0);
    return false;
  }
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string name = folder + "." + stem + ".";
    for (int i = 0; i < 6; ++i) {
      name += kLetters[random() % (sizeof kLetters - 1)];
    }
    SignalBlocker blocker;
    const int fd =
        _wopen(WidePath(name).c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      fd_ = fd;
      temporaryPath_ = name;
      watch_ = WatchTemporaryFile(temporaryPath_.c_str());
      return true;
    }
    error = errno;
  }
  Fail("cannot create a temporary file", error);
  return false;
}

void OutputFile::ApplyMetadata() {
  if (metadata_.native.writeTime == 0) {
    return;
  }
  const FILETIME access = AsFileTime(metadata_.native.accessTime);
  const FILETIME write = AsFileTime(metadata_.native.writeTime);
  SetFileTime(HandleOf(fd_), nullptr, &access, &write);
}

int64_t OutputFile::ReadBack(uint64_t offset, uint8_t* buffer, size_t capacity) const {
  if (_lseeki64(fd_, static_cast<int64_t>(offset), SEEK_SET) < 0) {
    return -1;
  }
  return _read(fd_, buffer,
               static_cast<unsigned>(capacity < kMaxTransfer ? capacity : kMaxTransfer));
}

bool OutputFile::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const int n =
        _write(fd_, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
    if (n <= 0) {
      Fail("write error", n < 0 ? errno : EIO);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::MoveIntoPlace() {
  const DWORD flags =
      (overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0) | (sync_ ? MOVEFILE_WRITE_THROUGH : 0);
  if (MoveFileExW(WidePath(temporaryPath_).c_str(), WidePath(finalPath_).c_str(), flags)) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    Fail("already exists; not overwritten (use -f to overwrite)", 0);
  } else {
    Fail("cannot move the temporary file into place", ErrnoFromSystemError(error));
  }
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
  if (sync_ && _commit(fd_) != 0) {
    Fail("cannot sync to disk", errno);
    Discard();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) {
    Fail("write error on close", errno);
    Discard();
    return false;
  }
  {
    SignalBlocker blocker;
    const bool moved = MoveIntoPlace();
    if (!moved) {
      DeleteFileW(WidePath(temporaryPath_).c_str());
    }
    ForgetTemporaryFile(watch_);
    watch_ = -1;
    temporaryPath_.clear();
    if (!moved) {
      return false;
    }
    committed_ = true;
  }
  if (keepReadOnly_) {
    const std::wstring path = WidePath(finalPath_);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
    }
  }
  // The file was flushed to disk and moved write-through; there is no
  // folder to sync.
  durable_ = sync_;
  return true;
}

void OutputFile::DiscardNewFile() {
  SignalBlocker blocker;
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  if (!temporaryPath_.empty()) {
    DeleteFileW(WidePath(temporaryPath_).c_str());
    ForgetTemporaryFile(watch_);
    watch_ = -1;
    temporaryPath_.clear();
  }
}

}  // namespace kx9::cli
