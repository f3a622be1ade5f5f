// SPDX-License-Identifier: MIT
#include "lib/threads.h"

#if !defined(_WIN32)
#include <sched.h>
#include <unistd.h>
#endif

namespace kx9::lib {

#if defined(_WIN32)

bool InitSync(Sync& sync) {
  InitializeSRWLock(&sync.lock);
  InitializeConditionVariable(&sync.conditions[0]);
  InitializeConditionVariable(&sync.conditions[1]);
  return true;
}
// SRW locks and condition variables own nothing that must be released.
void DestroySync(Sync& /*sync*/) {}
void Lock(Sync& sync) {
  AcquireSRWLockExclusive(&sync.lock);
}
void Unlock(Sync& sync) {
  ReleaseSRWLockExclusive(&sync.lock);
}
void Wait(Sync& sync, Signal signal) {
  // The flags value 0 says that the lock is held exclusively, as Lock takes it. The signal's
  // value, 0 or 1, picks the condition.
  SleepConditionVariableSRW(&sync.conditions[static_cast<int>(signal)], &sync.lock, INFINITE, 0);
}
void WakeAll(Sync& sync, Signal signal) {
  WakeAllConditionVariable(&sync.conditions[static_cast<int>(signal)]);
}
void WakeOne(Sync& sync, Signal signal) {
  WakeConditionVariable(&sync.conditions[static_cast<int>(signal)]);
}

namespace {
DWORD WINAPI Run(void* thread) {
  const Thread& t = *static_cast<Thread*>(thread);
  t.body(t.argument);
  return 0;
}
}  // namespace

bool StartThread(Thread& thread, void (*body)(void*), void* argument) {
  // Both fields are set before the thread is created, as Run may read them before CreateThread
  // returns.
  thread.body = body;
  thread.argument = argument;
  thread.handle = CreateThread(nullptr, 0, Run, &thread, 0, nullptr);
  return thread.handle != nullptr;
}

void JoinThread(Thread& thread) {
  // Closing the handle neither stops the thread nor waits for it, so the wait comes first.
  WaitForSingleObject(thread.handle, INFINITE);
  CloseHandle(thread.handle);
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The mask is 0 when the process has threads in several processor groups; the system's count
  // serves then.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3.
    for (; process != 0; process &= process - 1) {
      ++count;
    }
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors != 0 ? info.dwNumberOfProcessors : 1;
}

#else

bool InitSync(Sync& sync) {
  if (pthread_mutex_init(&sync.lock, nullptr) != 0) {
    return false;
  }
  // Each failure destroys what was set up before it, so a false return leaves nothing for
  // DestroySync.
  if (pthread_cond_init(&sync.conditions[0], nullptr) != 0) {
    pthread_mutex_destroy(&sync.lock);
    return false;
  }
  if (pthread_cond_init(&sync.conditions[1], nullptr) != 0) {
    pthread_cond_destroy(&sync.conditions[0]);
    pthread_mutex_destroy(&sync.lock);
    return false;
  }
  return true;
}
void DestroySync(Sync& sync) {
  pthread_cond_destroy(&sync.conditions[1]);
  pthread_cond_destroy(&sync.conditions[0]);
  pthread_mutex_destroy(&sync.lock);
}
void Lock(Sync& sync) {
  pthread_mutex_lock(&sync.lock);
}
void Unlock(Sync& sync) {
  pthread_mutex_unlock(&sync.lock);
}
void Wait(Sync& sync, Signal signal) {
  // Releasing the lock and starting to wait are one atomic step, so a wake-up sent under the lock
  // after the caller's check is not lost.
  pthread_cond_wait(&sync.conditions[static_cast<int>(signal)], &sync.lock);
}
void WakeAll(Sync& sync, Signal signal) {
  pthread_cond_broadcast(&sync.conditions[static_cast<int>(signal)]);
}
void WakeOne(Sync& sync, Signal signal) {
  pthread_cond_signal(&sync.conditions[static_cast<int>(signal)]);
}

namespace {
void* Run(void* thread) {
  const Thread& t = *static_cast<Thread*>(thread);
  t.body(t.argument);
  return nullptr;
}
}  // namespace

bool StartThread(Thread& thread, void (*body)(void*), void* argument) {
  thread.body = body;
  thread.argument = argument;
  // After a failure the handle is undefined and must not be joined.
  return pthread_create(&thread.handle, nullptr, Run, &thread) == 0;
}

void JoinThread(Thread& thread) {
  pthread_join(thread.handle, nullptr);
}

unsigned ProcessorCount() {
#if defined(__linux__)
  cpu_set_t set;
  // This fails when the kernel's processor mask is larger than cpu_set_t; the count of online
  // processors serves then.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell, which becomes 1.
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

#endif

}  // namespace kx9::lib
