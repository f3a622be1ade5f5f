// SPDX-License-Identifier: MIT
// Clean exits on interrupts: a temporary output file never outlives the
// tool, whichever signal ends it, however many files are being written at
// once.
#pragma once

#include <cstddef>

namespace kx9::cli {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the watched temporary files
// (if any), clear an unfinished progress line, and end the tool by the same
// signal with its default action, so that the parent sees death by it. A
// signal that was ignored when the tool started stays ignored. SIGXFSZ is
// ignored, so that writing past the file-size limit is an ordinary write
// error (EFBIG) instead of a kill that would leave the temporary file
// behind.
void InstallSignalHandlers();

// Before threads that write files start: from now on those signals are
// taken by a thread of their own, which removes the watched files while no
// SignalBlocker is alive in any thread, then ends the tool by the signal.
// Signals that were ignored at the start stay out of it, and ignored. Call from the main
// thread, before any other thread exists; the threads it starts afterwards
// inherit the blocked signals.
void HandleSignalsInAThread();

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE back for its lifetime, so that
// creating, renaming or removing a temporary file and watching it or
// forgetting it happen as one step. Blockers may nest.
class SignalBlocker {
 public:
  SignalBlocker();
  ~SignalBlocker();
  SignalBlocker(const SignalBlocker&) = delete;
  SignalBlocker& operator=(const SignalBlocker&) = delete;
};

// Requires: a SignalBlocker is alive. `path` is copied. Returns the watch's
// number for ForgetTemporaryFile(), or -1 when the path cannot be watched
// (it is longer than kMaxWatchedPath bytes).
int WatchTemporaryFile(const char* path);
void ForgetTemporaryFile(int watch);

// For the handlers: calls `remove` on every watched path, touching nothing
// but the table (so a signal handler may call it).
void RemoveWatchedFiles(void (*remove)(const char* path));
inline constexpr size_t kMaxWatchedPath = 4096;

// Tells the handler that the cursor stands at the end of a progress line.
void SetProgressLineOpen(bool open);

}  // namespace kx9::cli
