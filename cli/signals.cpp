// SPDX-License-Identifier: MIT
// The table of temporary files that a signal (or, on Windows, the console
// handler) removes: the same on every system.
#include <atomic>
#include <cstring>

#include "signals.h"

namespace kx9::cli {
namespace {

// One watched path per file being written; the tool writes at most one
// file per thread at a time. A slot's path is complete before `used` says
// so, and the handler reads nothing else.
struct Watch {
  std::atomic<bool> used{false};
  char path[kMaxWatchedPath + 1];
};
constexpr int kWatches = 512;
Watch gWatches[kWatches];
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

}  // namespace

int WatchTemporaryFile(const char* path) {
  const size_t length = std::strlen(path);
  if (length > kMaxWatchedPath) {
    // Such a path could not have been created; there is nothing to watch.
    return -1;
  }
  // The caller holds the step lock (through its SignalBlocker), so no other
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

void RemoveWatchedFiles(void (*remove)(const char* path)) {
  for (Watch& watch : gWatches) {
    if (watch.used.load()) {
      remove(watch.path);
    }
  }
}

}  // namespace kx9::cli
