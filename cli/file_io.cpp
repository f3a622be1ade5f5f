// SPDX-License-Identifier: MIT
// The parts of the job's files that are the same on every system:
// buffering and remembering the first failure. file_io_posix.cpp and
// file_io_windows.cpp do the rest.
#include <cerrno>
#include <cstring>

#include "file_io.h"
#include "report.h"

namespace kx9::cli {

// --- InputFile --------------------------------------------------------------

size_t InputFile::ReadFull(uint8_t* buffer, size_t capacity) {
  size_t done = 0;
  while (done < capacity) {
    const size_t n = Read(buffer + done, capacity - done);
    if (n == 0) {
      break;
    }
    done += n;
  }
  return done;
}

// --- OutputFile -------------------------------------------------------------

OutputFile::OutputFile() : buffer_(new uint8_t[kBufferSize]) {}

OutputFile::~OutputFile() {
  if (!committed_) {
    Discard();
  }
}

void OutputFile::OpenStandardOutput() {
  standardOutput_ = true;
  fd_ = 1;  // standard output
}

void OutputFile::KeepMetadataOf(const FileStatus& source) {
  keepMetadata_ = true;
  metadata_ = source;
}

void OutputFile::Fail(const char* step, int error) {
  if (!errorText_.empty()) {
    return;
  }
  errorText_ = step;
  if (error != 0) {
    errorText_ += ": " + ErrnoText(error);
  }
}

bool OutputFile::Write(const uint8_t* data, size_t size) {
  if (failed()) {
    return false;
  }
  bytesWritten_ += size;
  if (buffered_ + size > kBufferSize) {
    if (!Flush()) {
      return false;
    }
    if (size >= kBufferSize) {
      return WriteAll(data, size);
    }
  }
  std::memcpy(buffer_.get() + buffered_, data, size);
  buffered_ += size;
  return true;
}

bool OutputFile::Flush() {
  if (failed()) {
    return false;
  }
  const size_t n = buffered_;
  buffered_ = 0;
  return WriteAll(buffer_.get(), n);
}

bool OutputFile::Commit() {
  if (standardOutput_) {
    committed_ = Flush();
    return committed_;
  }
  if (writtenThrough_) {
    committed_ = fd_ >= 0 && Flush();
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && CloseDescriptor(fd) != 0 && committed_) {
      Fail("write error on close", errno);
      committed_ = false;
    }
    return committed_;
  }
  return CommitNewFile();
}

void OutputFile::Discard() {
  buffered_ = 0;
  if (standardOutput_) {
    return;
  }
  if (writtenThrough_) {
    // What was written is out already; there is no file of ours to remove.
    if (fd_ >= 0) {
      CloseDescriptor(fd_);
      fd_ = -1;
    }
    return;
  }
  DiscardNewFile();
}

}  // namespace kx9::cli
