// SPDX-License-Identifier: MIT
// The module's one work area and its lock.
//
// Every call runs on the same work area, so CompressShared holds the lock for
// the whole run. For a host with one thread the lock is never contended, and
// taking and releasing it cost one atomic operation each. On Windows it is a
// slim reader/writer lock from KERNEL32, statically initialised, so the
// module imports no other DLL and needs no set-up when it is loaded.
#include "module/shared_work_area.h"

#include "module/transfer.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <mutex>
#endif

namespace kx9 {
namespace {

// Zero when the module is loaded, shared by every call and never cleared
// between calls.
EngineWorkArea gWorkArea;

#if defined(_WIN32)
SRWLOCK gLock = SRWLOCK_INIT;

class ModuleLock {
 public:
  ModuleLock() { AcquireSRWLockExclusive(&gLock); }
  ~ModuleLock() { ReleaseSRWLockExclusive(&gLock); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};
#else
// Constant-initialised, so it is ready before any constructor of the host runs.
constinit std::mutex gLock;

class ModuleLock {
 public:
  ModuleLock() { gLock.lock(); }
  ~ModuleLock() { gLock.unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};
#endif

}  // namespace

EngineWorkArea& SharedWorkArea() {
  return gWorkArea;
}

bool CompressShared(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t capacity,
                    uint32_t dictionarySize, uint32_t& streamSize) {
  const ModuleLock lock;
  return CompressBuffer(gWorkArea, source, length, destination, capacity, dictionarySize,
                        streamSize);
}

}  // namespace kx9
