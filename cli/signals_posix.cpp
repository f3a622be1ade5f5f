// SPDX-License-Identifier: MIT
// Signals on POSIX systems.
#include "signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>

namespace kx9::cli {
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile sig_atomic_t gProgressLineOpen = 0;

void Unlink(const char* path) {
  unlink(path);
}

// Ends the process by `signalNumber` itself, with its default action, so
// that the parent sees death by that signal: a shell then stops a loop at
// Ctrl-C instead of going on with the next file. Requires: the signal is
// blocked in this thread (as it is inside its handler, and in the signal
// thread).
[[noreturn]] void DieBy(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  // Pending on this thread while blocked, delivered when unblocked.
  raise(signalNumber);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + signalNumber);  // only if the signal could not end the process
}

// What a terminating signal does before the tool dies of it, in the
// handler or in the signal thread: removes the files being written and
// clears the progress line in place, as Progress::Clear() does, so the
// shell's prompt does not land after it. Only async-signal-safe calls.
void CleanUp() {
  RemoveWatchedFiles(Unlink);
  if (gProgressLineOpen != 0) {
    constexpr char kClear[] = "\r\x1b[K";
    const ssize_t ignored = write(STDERR_FILENO, kClear, sizeof kClear - 1);
    static_cast<void>(ignored);
  }
}

extern "C" void OnTerminatingSignal(int signalNumber) {
  CleanUp();
  DieBy(signalNumber);
}

sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kTerminatingSignals) {
    sigaddset(&set, s);
  }
  return set;
}

// The terminating signals that the tool handles: those that whoever
// started it did not ignore. Set once, before any thread starts.
sigset_t gHandledSet;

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
  sigemptyset(&gHandledSet);
  for (const int s : kTerminatingSignals) {
    struct sigaction previous {};
    sigaction(s, nullptr, &previous);
    // A signal ignored by whoever started us (nohup, a shell's background
    // job) stays ignored, as the conventions for such tools ask.
    if (previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&gHandledSet, s);
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

void HandleSignalsInAThread() {
  // Only the handled signals are taken by the thread. An ignored one must
  // stay out of the set: Linux keeps a blocked signal pending even while it
  // is ignored, and sigwait() would then take it.
  const sigset_t set = gHandledSet;
  if (std::none_of(std::begin(kTerminatingSignals), std::end(kTerminatingSignals),
                   [&](int s) { return sigismember(&set, s) == 1; })) {
    return;
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signalNumber = 0;
    while (sigwait(&set, &signalNumber) != 0) {
    }
    gStepMutex.lock();  // no file half created, half watched
    CleanUp();
    DieBy(signalNumber);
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

void SetProgressLineOpen(bool open) {
  gProgressLineOpen = open ? 1 : 0;
}

}  // namespace kx9::cli
