// SPDX-License-Identifier: MIT
#include "signals.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace kx9::cli {
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// One watched path per file being written; the tool writes at most one
// file per thread at a time. A slot's path is complete before `used` says
// so, and the handler reads nothing else.
struct Watch {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1];
};
constexpr int kWatches = 512;
Watch gWatches[kWatches];
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

volatile sig_atomic_t gProgressLineOpen = 0;

void RemoveWatchedFiles() {
  for (Watch& watch : gWatches) {
    if (watch.used.load()) {
      unlink(watch.path);
    }
  }
}

extern "C" void OnTerminatingSignal(int signalNumber) {
  // Only async-signal-safe calls here.
  RemoveWatchedFiles();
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

// Held by every SignalBlocker, and by the signal thread while it cleans
// up: with several threads, blocking signals in one of them does not keep
// the others from ending the process, but this does.
std::recursive_mutex gStepMutex;

thread_local sigset_t tSavedMask;
thread_local int tBlockDepth = 0;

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

void HandleSignalsInAThread() {
  const sigset_t set = TerminatingSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signalNumber = 0;
    while (sigwait(&set, &signalNumber) != 0) {
    }
    gStepMutex.lock();  // no file half created, half watched
    RemoveWatchedFiles();
    _exit(128 + signalNumber);
  }).detach();
}

SignalBlocker::SignalBlocker() {
  if (tBlockDepth++ == 0) {
    const sigset_t set = TerminatingSet();
    pthread_sigmask(SIG_BLOCK, &set, &tSavedMask);
  }
  gStepMutex.lock();
}

SignalBlocker::~SignalBlocker() {
  gStepMutex.unlock();
  if (--tBlockDepth == 0) {
    pthread_sigmask(SIG_SETMASK, &tSavedMask, nullptr);
  }
}

int WatchTemporaryFile(const char* path) {
  const size_t length = std::strlen(path);
  if (length > PATH_MAX) {
    // Such a path could not have been created; there is nothing to watch.
    return -1;
  }
  // The caller holds gStepMutex (through its SignalBlocker), so no other
  // thread takes a slot meanwhile.
  for (int i = 0; i < kWatches; ++i) {
    if (!gWatches[i].used.load()) {
      std::memcpy(gWatches[i].path, path, length + 1);
      gWatches[i].used.store(true);
      return i;
    }
  }
  return -1;
}

void ForgetTemporaryFile(int watch) {
  if (watch >= 0 && watch < kWatches) {
    gWatches[watch].used.store(false);
  }
}

void SetProgressLineOpen(bool open) {
  gProgressLineOpen = open ? 1 : 0;
}

}  // namespace kx9::cli
