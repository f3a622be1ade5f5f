// SPDX-License-Identifier: MIT
// The platform layer on Windows: paths are UTF-8 inside the tool and UTF-16
// at every call to the system; the program's entry is wmain(), which turns
// the arguments into UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "main.h"
#include "platform.h"

// Older MinGW headers lack it (Windows 10's console flag).
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace kx9::cli {
namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return "";
  }
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

uint64_t Join(DWORD high, DWORD low) {
  return static_cast<uint64_t>(high) << 32 | low;
}

// Identities of things that have none (pipes, devices): each one new, so
// that two of them are never taken for one file.
std::atomic<uint64_t> gNextIdentity{1};

HANDLE OpenForStatus(const std::string& path, bool followLinks) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), size);
  return out;
}

int ErrnoFromSystemError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

bool StatusOfHandle(void* handle, FileStatus& status) {
  status = FileStatus{};
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      errno = ErrnoFromSystemError(GetLastError());
      return false;
    }
    status.kind = type == FILE_TYPE_PIPE ? FileKind::kFifo : FileKind::kOther;
    status.inode = gNextIdentity++;
    status.device = ~uint64_t{0};
    status.permissions = 0666;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    errno = ErrnoFromSystemError(GetLastError());
    return false;
  }
  const DWORD attributes = info.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status.kind = FileKind::kSymlink;  // only seen when the link itself was opened
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = FileKind::kDirectory;
  } else {
    status.kind = FileKind::kRegular;
  }
  status.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  status.device = info.dwVolumeSerialNumber;
  status.inode = Join(info.nFileIndexHigh, info.nFileIndexLow);
  status.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.native.accessTime =
      Join(info.ftLastAccessTime.dwHighDateTime, info.ftLastAccessTime.dwLowDateTime);
  status.native.writeTime =
      Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool StatPath(const std::string& path, FileStatus& status, bool followLinks) {
  const HANDLE handle = OpenForStatus(path, followLinks);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromSystemError(GetLastError());
    return false;
  }
  const bool ok = StatusOfHandle(handle, status);
  CloseHandle(handle);
  return ok;
}

std::string ResolvedPath(const std::string& path) {
  const HANDLE handle = OpenForStatus(path, true);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromSystemError(GetLastError());
    return "";
  }
  wchar_t buffer[32768];
  const DWORD size = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (size == 0 || size >= 32768) {
    errno = ErrnoFromSystemError(error);
    return "";
  }
  std::wstring full(buffer, size);
  // "\\?\C:\..." as the plain "C:\...".
  if (full.rfind(L"\\\\?\\", 0) == 0 && full.size() > 6 && full[5] == L':') {
    full.erase(0, 4);
  }
  return Utf8(full.c_str());
}

bool RemoveFile(const std::string& path) {
  if (DeleteFileW(WidePath(path).c_str())) {
    return true;
  }
  errno = ErrnoFromSystemError(GetLastError());
  return false;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW(WidePath(folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromSystemError(GetLastError());
    return false;
  }
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(Utf8(entry.cFileName));
    }
  } while (FindNextFileW(find, &entry));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    errno = ErrnoFromSystemError(error);
    return false;
  }
  return true;
}

int CloseDescriptor(int fd) {
  return _close(fd);
}

bool IsTerminal(int fd) {
  // A console, not merely a character device: NUL is one too, and output
  // to it is no terminal's.
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool StandardErrorShowsProgress() {
  // The line is redrawn with "\r\x1b[K", which a console obeys once its
  // virtual terminal processing is on (Windows 10 and later).
  static const bool shows = [] {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
      return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }();
  return shows;
}

unsigned TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) {
    return 0;
  }
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

unsigned DefaultFileMode() {
  return 0666;
}

void PrepareStandardStreams() {
  // Compressed data passes through the standard streams byte for byte; in
  // text mode the C runtime would turn "\n" into "\r\n" and stop reading at
  // a 0x1A byte.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
}

unsigned CoreCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

namespace {

DWORD WINAPI StartWork(void* param) {
  (*static_cast<const std::function<void()>*>(param))();
  return 0;
}

}  // namespace

void RunOnThreads(unsigned threads, const std::function<void()>& work) {
  std::vector<HANDLE> handles;
  for (unsigned i = 0; i < threads; ++i) {
    const HANDLE handle =
        CreateThread(nullptr, 0, StartWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (handle == nullptr) {
      work();  // no thread to be had: this one does the work
    } else {
      handles.push_back(handle);
    }
  }
  for (const HANDLE handle : handles) {
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
  }
}

}  // namespace kx9::cli

// The arguments arrive as UTF-16; the tool works in UTF-8.
extern "C" int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    words.push_back(kx9::cli::Utf8(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& word : words) {
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);
  return kx9::cli::RunTool(argc, pointers.data());
}
