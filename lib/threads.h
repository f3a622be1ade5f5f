// SPDX-License-Identifier: MIT
// The few thread primitives the parallel encoder needs, on POSIX threads or
// on the Windows API (the MinGW builds use the win32 thread model, which has
// no std::thread), with failures returned rather than thrown.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace kx9::lib {

// What a thread waits for under a Sync's lock. Two conditions, so that a
// wake-up reaches only the threads that wait for that kind of news.
enum class Signal { kWork, kProgress };

// One lock and the two conditions to wait on under it.
struct Sync {
#if defined(_WIN32)
  SRWLOCK lock;
  CONDITION_VARIABLE conditions[2];
#else
  pthread_mutex_t lock;
  pthread_cond_t conditions[2];
#endif
};

bool InitSync(Sync& sync);
void DestroySync(Sync& sync);
void Lock(Sync& sync);
void Unlock(Sync& sync);
// Releases the lock, waits for WakeAll of `signal` (or a spurious wake-up),
// takes it again. Requires: the lock is held.
void Wait(Sync& sync, Signal signal);
// Wakes every thread that waits for `signal`.
void WakeAll(Sync& sync, Signal signal);
// Wakes one thread that waits for `signal`, if any.
void WakeOne(Sync& sync, Signal signal);

struct Thread {
#if defined(_WIN32)
  HANDLE handle;
#else
  pthread_t handle;
#endif
  void (*body)(void*);
  void* argument;
};

// Starts `body(argument)` on a new thread; false when none can be made.
// `thread` stays where it is until JoinThread (the new thread reads it), so
// starting one allocates nothing.
bool StartThread(Thread& thread, void (*body)(void*), void* argument);
void JoinThread(Thread& thread);

// The processors this process may run on (at least 1).
unsigned ProcessorCount();

}  // namespace kx9::lib
