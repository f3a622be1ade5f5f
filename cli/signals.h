// Clean exits on interrupts: a temporary output file never outlives the
// tool, whichever signal ends it.
#pragma once

namespace kx9::cli {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the watched temporary file (if
// any), end an unfinished progress line and exit with 128 + the signal
// number. SIGXFSZ is ignored, so that writing past the file-size limit is
// an ordinary write error (EFBIG) instead of a kill that would leave the
// temporary file behind.
void InstallSignalHandlers();

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE back for its lifetime, so that
// creating, renaming or removing a temporary file and updating the watched
// name happen as one step.
class SignalBlocker {
 public:
  SignalBlocker();
  ~SignalBlocker();
  SignalBlocker(const SignalBlocker&) = delete;
  SignalBlocker& operator=(const SignalBlocker&) = delete;
};

// Requires: a SignalBlocker is alive. `path` is copied.
void WatchTemporaryFile(const char* path);
void ForgetTemporaryFile();

// Tells the handler that the cursor stands at the end of a progress line.
void SetProgressLineOpen(bool open);

}  // namespace kx9::cli
