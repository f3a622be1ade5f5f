#include "signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace kx9::cli {
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by the handler; written only while the signals are blocked.
char gTemporaryPath[PATH_MAX + 1];
volatile sig_atomic_t gHaveTemporary = 0;
volatile sig_atomic_t gProgressLineOpen = 0;

extern "C" void OnTerminatingSignal(int signalNumber) {
  // Only async-signal-safe calls here.
  if (gHaveTemporary != 0) {
    unlink(gTemporaryPath);
  }
  if (gProgressLineOpen != 0) {
    const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    static_cast<void>(ignored);
  }
  _exit(128 + signalNumber);
}

sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kTerminatingSignals) {
    sigaddset(&set, s);
  }
  return set;
}

// The tool is single-threaded; blockers may nest.
sigset_t gSavedMask;
int gBlockDepth = 0;

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  action.sa_mask = TerminatingSet();
  for (const int s : kTerminatingSignals) {
    struct sigaction previous {};
    sigaction(s, nullptr, &previous);
    // A signal ignored by whoever started us (nohup, a shell's background
    // job) stays ignored, as the conventions for such tools ask.
    if (previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

SignalBlocker::SignalBlocker() {
  if (gBlockDepth++ == 0) {
    const sigset_t set = TerminatingSet();
    sigprocmask(SIG_BLOCK, &set, &gSavedMask);
  }
}

SignalBlocker::~SignalBlocker() {
  if (--gBlockDepth == 0) {
    sigprocmask(SIG_SETMASK, &gSavedMask, nullptr);
  }
}

void WatchTemporaryFile(const char* path) {
  const size_t length = std::strlen(path);
  if (length > PATH_MAX) {
    // Such a path could not have been created; there is nothing to watch.
    gHaveTemporary = 0;
    return;
  }
  std::memcpy(gTemporaryPath, path, length + 1);
  gHaveTemporary = 1;
}

void ForgetTemporaryFile() {
  gHaveTemporary = 0;
}

void SetProgressLineOpen(bool open) {
  gProgressLineOpen = open ? 1 : 0;
}

}  // namespace kx9::cli
