// The memory transfer driver.
//
// The engine reads and writes only through callbacks; these two connect it to
// a source buffer and a destination of limited capacity. A stream that does
// not fit sets the record's overflow flag: from then on every block is
// dropped and the next read reports the end of the input, so the run ends
// early, and CompressBuffer answers false.
//
// Every call runs on the same work area, so CompressBuffer holds the library
// lock for the whole run. Calls from several threads then give exactly the
// streams they would give made one after another, in the order in which they
// took the lock. For a host with one thread the lock is never contended, and
// taking and releasing it cost one atomic operation each. On Windows it is a slim
// reader/writer lock from KERNEL32, statically initialised, so the module
// imports no other DLL and needs no set-up when it is loaded.
#include "front/transfer.h"

#include <cstring>

#include "engine/engine.h"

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

// The library's one work area: zero when the library is loaded, shared by
// every call and never cleared between calls.
EngineWorkArea gWorkArea;

#if defined(_WIN32)
SRWLOCK gLock = SRWLOCK_INIT;

class LibraryLock {
 public:
  LibraryLock() { AcquireSRWLockExclusive(&gLock); }
  ~LibraryLock() { ReleaseSRWLockExclusive(&gLock); }
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
};
#else
// Constant-initialised, so it is ready before any constructor of the host runs.
constinit std::mutex gLock;

class LibraryLock {
 public:
  LibraryLock() { gLock.lock(); }
  ~LibraryLock() { gLock.unlock(); }
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
};
#endif

}  // namespace

EngineWorkArea& LibraryWorkArea() {
  return gWorkArea;
}

uint32_t ReadSource(uint8_t* buffer, uint32_t& size, void* param) {
  auto& record = *static_cast<TransferRecord*>(param);
  if (size == 0 || record.overflow == 1) {
    return 0;
  }
  if (record.srcPos >= record.srcSize) {
    return 0;
  }
  if (record.srcSize - record.srcPos < size) {
    size = record.srcSize - record.srcPos;
  }
  std::memcpy(buffer, record.srcBase + record.srcPos, size);
  record.srcPos += size;
  return size;
}

void WriteDestination(const uint8_t* buffer, const uint32_t& size, void* param) {
  auto& record = *static_cast<TransferRecord*>(param);
  if (size == 0 || record.overflow == 1) {
    return;
  }
  // Unsigned, so the count of an overflowing block may wrap past 2^32
  // without undefined behaviour; the count is not used after an overflow.
  record.produced += size;
  if (record.dstPos >= record.dstCapacity || record.dstCapacity - record.dstPos < size) {
    record.overflow = 1;
    return;
  }
  std::memcpy(record.dstBase + record.dstPos, buffer, size);
  record.dstPos += size;
}

bool CompressBufferUnlocked(const uint8_t* source, uint32_t length, uint8_t* destination,
                            uint32_t capacity, uint32_t dictionarySize, uint32_t& streamSize) {
  TransferRecord record{};
  record.srcBase = source;
  record.srcSize = length;
  record.dstBase = destination;
  record.dstCapacity = capacity;
  const uint32_t result =
      CompressStream(ReadSource, WriteDestination, gWorkArea, &record, dictionarySize);
  if (result != kCompressOk || record.overflow == 1) {
    return false;
  }
  streamSize = record.produced;
  return true;
}

bool CompressBuffer(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t capacity,
                    uint32_t dictionarySize, uint32_t& streamSize) {
  const LibraryLock lock;
  return CompressBufferUnlocked(source, length, destination, capacity, dictionarySize, streamSize);
}

}  // namespace kx9
