// SPDX-License-Identifier: MIT
// What the tool needs from the operating system beyond reading and writing
// files (file_io.h) and signals (signals.h): the kind and identity of a
// file, folders, terminals and threads. platform_posix.cpp and
// platform_windows.cpp implement it; every path is UTF-8 (on Windows it is
// turned into the system's UTF-16 at each call). Failures leave errno set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cerrno>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kx9::cli {

// The error of InputFile::WaitForWriter() when the name has come to mean
// another file meanwhile. Windows has no named FIFOs to wait on.
#if defined(_WIN32)
inline constexpr int kFileChangedError = -1;
#else
inline constexpr int kFileChangedError = ESTALE;
#endif

enum class FileKind {
  kRegular,
  kDirectory,
  kFifo,     // a FIFO or a pipe
  kSymlink,  // only from StatPath() with followLinks false
  kOther,    // a device, a socket
};

// What the system's own status record holds beyond the fields below, for
// passing times and owners on to a new file.
#if defined(_WIN32)
struct NativeStatus {
  uint64_t accessTime = 0;  // FILETIME units; 0 when not known
  uint64_t writeTime = 0;
};
#else
using NativeStatus = struct stat;
#endif

struct FileStatus {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  // Together the file's identity: two names with equal ones name one file.
  uint64_t device = 0;
  uint64_t inode = 0;
  unsigned permissions = 0;  // the rwx bits for owner, group and others
  NativeStatus native{};
};

inline bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

#if defined(_WIN32)
// A UTF-8 path as the system's UTF-16.
std::wstring WidePath(const std::string& path);
// The errno value for a system error code (GetLastError()), so that every
// message is worded alike.
int ErrnoFromSystemError(unsigned long error);
// The status of an open handle (a HANDLE); false with errno set.
bool StatusOfHandle(void* handle, FileStatus& status);
#else
FileStatus StatusFrom(const struct stat& st);
#endif

// The status of `path`, of a symbolic link itself when `followLinks` is
// false. False with errno set.
bool StatPath(const std::string& path, FileStatus& status, bool followLinks);

// The path a symbolic link leads to, in full; empty with errno set.
std::string ResolvedPath(const std::string& path);

// Removes the name `path`. False with errno set.
bool RemoveFile(const std::string& path);

// The names in `folder`, without "." and "..", in the order the system
// gives them. False with errno set.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Closes descriptor `fd`: 0, or -1 with errno set.
int CloseDescriptor(int fd);

// Whether descriptor `fd` (0, 1, 2, or a file's) is a terminal.
bool IsTerminal(int fd);

// Whether standard error is a terminal that obeys the progress line's
// "back to the start of the line and clear it".
bool StandardErrorShowsProgress();

// The width of the terminal on standard error now, or 0 when it does not
// say.
unsigned TerminalColumns();

// The permission bits a new file gets from the system by default (under
// the umask). Call it once before starting threads.
unsigned DefaultFileMode();

// Prepares the standard streams before anything is read or written: on
// POSIX, fills descriptors 0, 1 and 2 if they are closed, so that no file
// the tool opens can take one of them and receive bytes meant for another
// stream (a closed standard input or output gets /dev/null opened the wrong
// way round, so that using it still fails as it would have); on Windows,
// puts standard input and output in binary mode.
void PrepareStandardStreams();

// The number of cores, at least 1.
unsigned CoreCount();

// Runs `work` on `threads` threads at once and returns when all have
// returned.
void RunOnThreads(unsigned threads, const std::function<void()>& work);

}  // namespace kx9::cli
