// SPDX-License-Identifier: MIT
// The files of one job: an input that remembers its read errors, and an
// output that appears under its final name only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform.h"

namespace kx9::cli {

// An input file, or standard input for "-". Reads go straight to the
// caller's buffer. The first read error is remembered and every later read
// returns 0, so a callback that can only say "end of input" loses nothing.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `operand` without blocking on FIFOs; false with error() set.
  bool Open(const std::string& operand);
  // For a named FIFO (or pipe) opened by Open(): opens it again, this time
  // waiting until it has a writer, so that a writer that comes later is
  // read instead of an empty input. False with error() set; ESTALE when the
  // name has come to mean another file meanwhile.
  bool WaitForWriter(const std::string& operand);

  bool isStandardInput() const { return standardInput_; }
  const FileStatus& status() const { return status_; }
  bool isRegular() const { return status_.kind == FileKind::kRegular; }
  bool isDirectory() const { return status_.kind == FileKind::kDirectory; }
  bool isFifo() const { return status_.kind == FileKind::kFifo; }
  bool isTerminal() const;
  // A regular file whose start offset is known, so it can be read again.
  bool canReread() const { return isRegular() && startOffset_ >= 0; }

  // Up to `capacity` bytes; fewer is not the end. 0 at the end of the input
  // and, for good, after an error.
  size_t Read(uint8_t* buffer, size_t capacity);
  // Reads until `capacity` bytes or the end of the input.
  size_t ReadFull(uint8_t* buffer, size_t capacity);

  // Goes back to where the first read started. Requires: canReread().
  bool Rewind();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  int fd_ = -1;
  bool standardInput_ = false;
  FileStatus status_;
  int64_t startOffset_ = -1;
  int error_ = 0;
  uint64_t bytesRead_ = 0;
};

// Buffered output to standard output, to an existing file that is not a
// regular file (a device, a FIFO), written through, or to a new file that
// Commit() puts in place: an unnamed file (O_TMPFILE) linked under the final
// name where the file system allows it, else a temporary file beside the
// final name, renamed. A new file is synced to disk, and its folder after
// it takes its name, only when asked (SyncOnCommit()).
// The first failure is remembered, later writes are dropped, and a temporary
// file that was not committed is removed when the object goes away.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void OpenStandardOutput();
  // Opens `path`, an existing file that is not a regular file, for writing
  // in place: a device or a FIFO cannot be replaced by a new file, and a
  // FIFO's reader waits for its bytes. Blocks until a FIFO has a reader.
  bool OpenExisting(const std::string& path);
  // Creates the temporary file with permission bits `mode`. Without
  // `overwrite`, an existing `finalPath` is never replaced, not even one that
  // appears while the output is being written.
  bool Create(const std::string& finalPath, unsigned mode, bool overwrite);

  // Makes Commit() sync the new file before it takes its name, and its
  // folder after, so that both survive a crash (--synchronous, and --rm,
  // which removes the input only then). Off by default: the system writes
  // the file out in its own time, as it does for other tools.
  void SyncOnCommit(bool sync) { sync_ = sync; }

  // Gives the temporary file the owner and group (where permitted), the
  // permission bits and the access and modification times of `source` when
  // it is committed, after its last write.
  void KeepMetadataOf(const FileStatus& source);

  // False once any write has failed.
  bool Write(const uint8_t* data, size_t size);
  bool Flush();

  // Flushes and, for a file, moves it to its final name (syncing the file
  // first and the folder after when SyncOnCommit() asked for it). On
  // failure the temporary file is removed.
  bool Commit();
  // Removes the temporary file; nothing appears under the final name.
  void Discard();

  bool isStandardOutput() const { return standardOutput_; }
  // After a Commit() of a file with SyncOnCommit(true): its data and its
  // name are synced to disk, so that the input may go.
  bool isDurable() const { return durable_; }
  // True for an output opened with OpenExisting().
  bool isWrittenThrough() const { return writtenThrough_; }
  // Reads up to `capacity` bytes of what has been written from `offset`
  // on; returns the count, 0 at the end, or -1 with errno set. Requires: a
  // new file (Create()), flushed.
  int64_t ReadBack(uint64_t offset, uint8_t* buffer, size_t capacity) const;
  const std::string& temporaryPath() const { return temporaryPath_; }

  bool failed() const { return !errorText_.empty(); }
  // What went wrong, e.g. "write error: No space left on device".
  const std::string& errorText() const { return errorText_; }
  uint64_t bytesWritten() const { return bytesWritten_; }

 private:
  bool WriteAll(const uint8_t* data, size_t size);
  void Fail(const char* step, int error);
  // The system's part of Commit() and Discard() for a new file.
  bool CommitNewFile();
  void DiscardNewFile();
  bool MoveIntoPlace();
  bool LinkAs(const std::string& path);
  bool LinkIntoPlace();
  void ApplyMetadata();

  static constexpr size_t kBufferSize = size_t{64} * 1024;

  int fd_ = -1;
  bool standardOutput_ = false;
  bool writtenThrough_ = false;
  bool overwrite_ = false;
  bool committed_ = false;
  bool sync_ = false;
  bool keepReadOnly_ = false;  // Windows: the file is made read-only once in place
  bool durable_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, with no name yet
  bool keepMetadata_ = false;
  FileStatus metadata_;
  std::string finalPath_;
  std::string temporaryPath_;
  int watch_ = -1;                // the signal handler's watch on temporaryPath_
  std::string temporaryPattern_;  // ".NAME.XXXXXX" beside the final name
  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffered_ = 0;
  uint64_t bytesWritten_ = 0;
  std::string errorText_;
};

}  // namespace kx9::cli
