// SPDX-License-Identifier: MIT
// The compression path allocates nothing: every global operator new and
// delete is replaced here, and malloc and its kin are wrapped at link time
// (the test target links with --wrap for them), so that any allocation made
// while QAV_Compress or a call of the library kx9 runs is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kx9.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"

// The allocator underneath, reached past the wrappers.
extern "C" {
// Measures heap use by sending every replaced or wrapped allocation function through two note
// functions, which count only while a flag is up, and then on to the real allocator. CountDuring
// zeroes the counters, raises the flag, runs a body, lowers the flag and returns the totals. The
// tests make their buffers before that window and check results after it, because vectors and
// gtest messages allocate too. The first test proves that the counters work; the other three
// demand zero. Flag and counters are global to the process, so only one window may be open at a
// time.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void __real_free(void* p);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void** out, std::size_t alignment, std::size_t size);
}

namespace {

// Atomic because worker threads may allocate while the test thread holds the window open; a plain
// counter could lose increments. It starts false, so start-up allocations go uncounted.
std::atomic<bool> gArmed{false};
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gReleases{0};

void NoteAllocation() {
  if (gArmed.load(std::memory_order_relaxed)) {
    // Relaxed order is enough: the increment itself is atomic, and no other data is published
    // through these counters.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
}
void NoteRelease(void* p) {
  // Deleting or freeing null gives nothing back, so it does not count as a release.
  if (p != nullptr && gArmed.load(std::memory_order_relaxed)) {
    gReleases.fetch_add(1, std::memory_order_relaxed);
  }
}

void* Allocate(std::size_t size) {
  NoteAllocation();
  // Calls the real malloc, not std::malloc: that would go through the wrapper and count one new
  // twice. A request for 0 bytes becomes 1 because operator new must return a non-null pointer,
  // while malloc(0) may return null, which the next line would take for failure.
  void* p = __real_malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  NoteAllocation();
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc traditionally requires.
  // For size 100 and alignment 64: (100 + 63) / 64 = 2, times 64 gives 128. Size 0 rounds to 0, so
  // the next line asks for one full alignment unit instead.
  const std::size_t rounded = (size + align - 1) / align * align;
  void* p = __real_aligned_alloc(align, rounded == 0 ? align : rounded);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

// One release serves every form of delete, since blocks from malloc and from aligned_alloc both go
// back through free.
void Release(void* p) noexcept {
  NoteRelease(p);
  __real_free(p);
}

}  // namespace

// --- Replaced global allocation functions ----------------------------------------

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
// The nothrow forms must report failure as null. Without the catch, bad_alloc would leave a
// noexcept function and end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
// The sized and aligned forms ignore their extra arguments: free needs only the pointer. They are
// replaced as well so that whichever form the compiler picks is counted.
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(p);
}

// --- malloc and its kin, wrapped by the linker --------------------------------------

extern "C" {

// With --wrap, the linker sends references to malloc here and resolves __real_malloc to the
// original. The note comes before the call, so an attempt that fails counts too.
void* __wrap_malloc(std::size_t size) {
  NoteAllocation();
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  NoteAllocation();
  return __real_calloc(count, size);
}
// Counts as one allocation whether the block grows in place or moves; a move adds nothing to the
// releases.
void* __wrap_realloc(void* p, std::size_t size) {
  NoteAllocation();
  return __real_realloc(p, size);
}
void __wrap_free(void* p) {
  NoteRelease(p);
  __real_free(p);
}
void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  NoteAllocation();
  return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  NoteAllocation();
  return __real_posix_memalign(out, alignment, size);
}
}  // extern "C"

namespace {

struct Counts {
  uint64_t allocations;
  uint64_t releases;
};

// Takes the body as a template parameter, so no std::function is needed, which could itself
// allocate. The order matters: zero, arm, run, disarm, read. The body must return normally, as the
// flag is lowered only after it, and must not call CountDuring itself, which would reset the
// totals.
template <typename Body>
Counts CountDuring(Body body) {
  gAllocations = 0;
  gReleases = 0;
  gArmed = true;
  body();
  gArmed = false;
  return {gAllocations.load(), gReleases.load()};
}

using Bytes = std::vector<uint8_t>;

// Without this the test below would pass whether or not anything is counted.
TEST(NoAllocation, TheCountersSeeAllocations) {
  const Counts byNew = CountDuring([] {
    // The pointer is volatile because a compiler may otherwise remove a matching new and delete
    // altogether, leaving nothing to count.
    int* volatile p = new int(7);
    delete p;
  });
  EXPECT_EQ(byNew.allocations, 1u);
  EXPECT_EQ(byNew.releases, 1u);
  const Counts byArray = CountDuring([] {
    char* volatile p = new char[100];
    delete[] p;
  });
  EXPECT_EQ(byArray.allocations, 1u);
  const Counts byMalloc = CountDuring([] {
    void* volatile p = std::malloc(64);
    std::free(p);
  });
  EXPECT_EQ(byMalloc.allocations, 1u);
  EXPECT_EQ(byMalloc.releases, 1u);
  const Counts byVector = CountDuring([] {
    std::vector<int> v(1000, 1);
    // Reading an element into a volatile keeps the vector in use, so its storage is not optimised
    // away.
    volatile int sum = v[999];
    (void)sum;
  });
  // At least one, not exactly one: how often a vector allocates is up to the standard library.
  EXPECT_GE(byVector.allocations, 1u);
}

struct Call {
  const char* name;
  int32_t type;
  // Position in the test's list of inputs: 0 empty, 1 one byte, 2 text, 3 random, 4 zeros.
  size_t inputIndex;
  uint32_t capacity;  // 0xFFFFFFFF: twice the input plus a little
};

TEST(NoAllocation, QavCompressAllocatesNothing) {
  std::mt19937 rng(3);
  std::vector<Bytes> inputs;
  inputs.push_back({});
  inputs.push_back({0x41});
  Bytes text;
  while (text.size() < 100000) {
    static const char kLine[] = "the window slides by one chunk of input; match or literal\n";
    // The -1 drops the terminating zero, so each round adds 58 bytes of text and one random
    // letter. 1695 rounds of 59 bytes end at 100005. The letter varies, so the repeats are long
    // but not endless.
    text.insert(text.end(), kLine, kLine + sizeof kLine - 1);
    text.push_back(static_cast<uint8_t>('a' + rng() % 26));
  }
  inputs.push_back(text);
  Bytes random(50000);
  for (uint8_t& b : random) {
    b = static_cast<uint8_t>(rng());
  }
  inputs.push_back(random);
  inputs.push_back(Bytes(70000, 0));

  const Call calls[] = {
      {"empty, type 1", 1, 0, 100},
      {"empty, capacity 3: verbatim", 1, 0, 3},
      {"one byte, type 2", 2, 1, 100},
      {"text, type 1", 1, 2, 0xFFFFFFFF},
      {"text, type 2", 2, 2, 0xFFFFFFFF},
      {"text, overflow in the first block", 1, 2, 1000},
      {"random, capacity = length: overflow and verbatim", 2, 3, 50000},
      {"random, room to spare", 1, 3, 0xFFFFFFFF},
      {"zeros, type 2", 2, 4, 0xFFFFFFFF},
      {"type 3: verbatim", 3, 2, 0xFFFFFFFF},
      {"type -1: verbatim", -1, 3, 0},
  };
  // Must hold the largest capacity used below: the text gives 2 x 100005 + 64 = 200074.
  Bytes destination(300000);
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    const Bytes& input = inputs[call.inputIndex];
    const uint32_t capacity =
        call.capacity == 0xFFFFFFFF ? static_cast<uint32_t>(input.size() * 2 + 64) : call.capacity;
    int32_t result = 0;
    const Counts counts = CountDuring([&] {
      result = QAV_Compress(call.type, input.data(), static_cast<uint32_t>(input.size()),
                            destination.data(), capacity);
    });
    EXPECT_GE(result, 0);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.releases, 0u);
  }
  // The other entries, and the engine with the 2048-byte dictionary.
  const Counts others = CountDuring([&] {
    QAV_CompressOpen(1);
    QAV_CompressGetExpandTable(1, 2, 3);
    QAV_CompressClose(2);
    uint32_t streamSize = 0;
    kx9::CompressShared(text.data(), static_cast<uint32_t>(text.size()), destination.data(),
                        static_cast<uint32_t>(destination.size()), 2048, streamSize);
  });
  EXPECT_EQ(others.allocations, 0u);
}

// The library's calls on contexts placed in the caller's memory: one-shot
// and streaming compression and expansion, flushes, the size of a stream's
// data, and their failures.
TEST(NoAllocation, LibraryCallsAllocateNothing) {
  std::mt19937 rng(9);
  Bytes input(60000);
  for (size_t i = 0; i < input.size(); ++i) {
    // Alternates 1500 random bytes with 1500 drawn from three letters, so the data has stretches
    // that hardly compress and stretches that do.
    input[i] = static_cast<uint8_t>(i % 3000 < 1500 ? rng() : 'a' + rng() % 3);
  }
  // The size is asked with the same null options that the init call gets below; the fast
  // compressor likewise uses its own options for both.
  std::vector<uint8_t> compressorMemory(kx9_compressor_size(nullptr));
  std::vector<uint8_t> expanderMemory(kx9_expander_size());
  Bytes stream(kx9_compress_bound(input.size()));
  Bytes data(input.size());
  // Far smaller than the stream, so the streaming loops need many calls and must resume in
  // mid-stream.
  Bytes room(777);
  size_t streamSize = 0;
  size_t expanded = 0;
  size_t streamedSize = 0;
  size_t tooSmall = 0;
  size_t sized = 0;
  size_t flushedSize = 0;
  kx9_options fast = KX9_OPTIONS_DEFAULT;
  fast.level = KX9_LEVEL_FAST;
  std::vector<uint8_t> fastMemory(kx9_compressor_size(&fast));
  const Counts counts = CountDuring([&] {
    kx9_compressor* c =
        kx9_compressor_init(compressorMemory.data(), compressorMemory.size(), nullptr);
    kx9_expander* e = kx9_expander_init(expanderMemory.data(), expanderMemory.size());
    streamSize = kx9_compress(c, nullptr, input.data(), input.size(), stream.data(), stream.size());
    // Takes the failure path on purpose. It is given the buffer that the next line expands, so the
    // round trip also requires those first 100 bytes to decode correctly afterwards.
    tooSmall = kx9_compress(c, nullptr, input.data(), input.size(), stream.data(), 100);
    expanded = kx9_expand(e, stream.data(), streamSize, data.data(), data.size(), nullptr);
    const kx9_options options = {sizeof(kx9_options), 1024, 0, 0};
    kx9_compress_begin(c, &options);
    kx9_in_buffer in = {input.data(), input.size(), 0};
    // Starts at 1 only to enter the loop; 0 means finished and an error also ends it. The input
    // buffer lives outside the loop so its position carries over, while the output starts afresh
    // in the same room each time.
    for (size_t result = 1; result != 0 && !kx9_is_error(result);) {
      kx9_out_buffer out = {room.data(), room.size(), 0};
      result = kx9_compress_stream(c, &out, &in, KX9_FINISH);
      streamedSize += out.pos;
    }
    kx9_expand_begin(e);
    kx9_in_buffer sin = {stream.data(), streamSize, 0};
    for (size_t result = 1; result != 0 && !kx9_is_error(result);) {
      kx9_out_buffer out = {room.data(), room.size(), 0};
      result = kx9_expand_stream(e, &out, &sin, KX9_FINISH);
    }
    kx9_report report;
    kx9_expander_report(e, &report);
    // Half a stream exercises the failure path of expansion. The data is compared with the input
    // only after this call, so whatever it writes must match as well.
    kx9_expand(e, stream.data(), streamSize / 2, data.data(), data.size(), &report);
    sized = kx9_expanded_size(e, stream.data(), streamSize, &report);
    kx9_compressor* f = kx9_compressor_init(fastMemory.data(), fastMemory.size(), &fast);
    kx9_compress_begin(f, &fast);
    // Twelve pieces of 5000 bytes, each flushed until the call returns 0 before the next is given.
    for (size_t given = 0; given < input.size(); given += 5000) {
      kx9_in_buffer piece = {input.data() + given, std::min<size_t>(5000, input.size() - given), 0};
      for (size_t result = 1; result != 0 && !kx9_is_error(result);) {
        kx9_out_buffer out = {room.data(), room.size(), 0};
        result = kx9_compress_stream(f, &out, &piece, KX9_FLUSH);
        flushedSize += out.pos;
      }
    }
  });
  EXPECT_EQ(sized, input.size());
  EXPECT_GT(flushedSize, 0u);
  EXPECT_FALSE(kx9_is_error(streamSize));
  EXPECT_EQ(kx9_get_error(tooSmall), KX9_ERROR_DST_TOO_SMALL);
  EXPECT_EQ(expanded, input.size());
  EXPECT_EQ(data, input);
  EXPECT_GT(streamedSize, 0u);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.releases, 0u);
}

// A compressor with worker threads makes its threads and buffers when it is
// created; its calls, one-shot and streaming, allocate nothing on any thread.
TEST(NoAllocation, WorkerThreadsAllocateOnlyWhenMade) {
  std::mt19937 rng(11);
  Bytes input(size_t{5} << 20);
  for (size_t i = 0; i < input.size(); ++i) {
    // Half of every 5000 bytes is random among four letters; the other half is a ramp that holds
    // each value for seven bytes.
    input[i] = static_cast<uint8_t>(i % 5000 < 2500 ? 'a' + rng() % 4 : (i / 7) % 251);
  }
  kx9_options most = KX9_OPTIONS_DEFAULT;
  most.workers = 4;
  // Created before the window opens and freed after it closes, so neither its set-up nor its
  // tear-down is counted.
  kx9_compressor* const c = kx9_compressor_create(&most);
  ASSERT_NE(c, nullptr);
  Bytes stream(kx9_compress_bound(input.size()));
  Bytes room(50000);
  size_t streamSize = 0;
  size_t streamedSize = 0;
  size_t tooSmall = 0;
  const Counts counts = CountDuring([&] {
    streamSize = kx9_compress(c, &most, input.data(), input.size(), stream.data(), stream.size());
    tooSmall = kx9_compress(c, &most, input.data(), input.size(), stream.data(), 1000);
    kx9_compress_begin(c, &most);
    kx9_in_buffer in = {input.data(), input.size(), 0};
    for (size_t result = 1; result != 0 && !kx9_is_error(result);) {
      kx9_out_buffer out = {room.data(), room.size(), 0};
      result = kx9_compress_stream(c, &out, &in, KX9_FINISH);
      streamedSize += out.pos;
    }
  });
  kx9_compressor_free(c);
  EXPECT_FALSE(kx9_is_error(streamSize));
  // Only the sizes are compared, since each pass of the streaming loop overwrites the room.
  EXPECT_EQ(streamedSize, streamSize);
  EXPECT_EQ(kx9_get_error(tooSmall), KX9_ERROR_DST_TOO_SMALL);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.releases, 0u);
}

}  // namespace
