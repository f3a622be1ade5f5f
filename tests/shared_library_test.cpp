// SPDX-License-Identifier: MIT
// The shared module as a host uses it: loaded at run time, its four entry
// points looked up by their C names, and one compression run through them.
// This program does not link the library, so everything here comes from the
// module itself, including its own work area.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "include/kx9_cmp.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SharedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(KX9_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    open_ = Find<decltype(&QAV_CompressOpen)>("QAV_CompressOpen");
    compress_ = Find<decltype(&QAV_Compress)>("QAV_Compress");
    table_ = Find<decltype(&QAV_CompressGetExpandTable)>("QAV_CompressGetExpandTable");
    close_ = Find<decltype(&QAV_CompressClose)>("QAV_CompressClose");
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(dlclose(handle_), 0);
    }
  }

  template <typename Fn>
  Fn Find(const char* name) {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name << ": " << dlerror();
    Dl_info info{};
    if (symbol != nullptr && dladdr(symbol, &info) != 0) {
      EXPECT_EQ(std::string(info.dli_fname), std::string(KX9_SHARED_LIBRARY)) << name;
    }
    return reinterpret_cast<Fn>(symbol);
  }

  Bytes Compress(int32_t type, const Bytes& input, uint32_t capacity) {
    Bytes out(std::max<size_t>(input.size(), capacity), 0xEE);
    const int32_t size =
        compress_(type, input.data(), static_cast<uint32_t>(input.size()), out.data(), capacity);
    EXPECT_GE(size, 0);
    out.resize(static_cast<size_t>(std::max(size, 0)));
    return out;
  }

  void* handle_ = nullptr;
  decltype(&QAV_CompressOpen) open_ = nullptr;
  decltype(&QAV_Compress) compress_ = nullptr;
  decltype(&QAV_CompressGetExpandTable) table_ = nullptr;
  decltype(&QAV_CompressClose) close_ = nullptr;
};

TEST_F(SharedModule, EntryPointsWork) {
  ASSERT_TRUE(open_ && compress_ && table_ && close_);
  EXPECT_EQ(open_(1), 0);
  EXPECT_EQ(open_(7), 0);
  EXPECT_EQ(table_(1, 2, 3), 0);

  const Bytes xyz = {0x78, 0x79, 0x7A, 0x78, 0x79, 0x7A};
  EXPECT_EQ(Compress(1, xyz, 100), (Bytes{0x00, 0x04, 0xF0, 0xE4, 0xD1, 0xFB, 0x12, 0xF0, 0x0F}));
  EXPECT_EQ(Compress(2, xyz, 100), (Bytes{0x00, 0x06, 0xF0, 0xE4, 0xD1, 0xFB, 0x42, 0xC0, 0x3F}));
  EXPECT_EQ(Compress(1, {}, 100), (Bytes{0x00, 0x04, 0x01, 0xFF}));
  EXPECT_EQ(Compress(1, {}, 3), Bytes{});
  EXPECT_EQ(Compress(3, xyz, 100), xyz);  // no dictionary: verbatim
  EXPECT_EQ(Compress(1, xyz, 8), xyz);    // one byte short of the stream: verbatim

  // The module keeps its one work area between calls. A run of zeros clears
  // the window past the next input; then the same input gives its stream for
  // a fresh work area, and after another run a different one.
  Compress(1, Bytes(600, 0x00), 2000);
  const Bytes aabaa = {0x61, 0x61, 0x62, 0x61, 0x61};
  EXPECT_EQ(Compress(1, aabaa, 100), (Bytes{0x00, 0x04, 0xC2, 0x84, 0x11, 0xDB, 0x0D, 0xF8, 0x07}));
  Compress(1, {0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x62, 0x61}, 100);
  EXPECT_EQ(Compress(1, aabaa, 100),
            (Bytes{0x00, 0x04, 0xC2, 0x84, 0x11, 0x13, 0x26, 0x2C, 0xE0, 0x1F}));

  EXPECT_EQ(close_(1), 0);
  EXPECT_EQ(close_(2), 0);
}

// Pages mapped across a multiple of 4 GiB, followed by one that is never
// accessible: a buffer placed to end there straddles the boundary, and the
// first byte read or written past it faults.
class PagesAcrossBoundary {
 public:
  static constexpr size_t kBytes = 256 * 1024;

  PagesAcrossBoundary() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr uintptr_t kStep = uintptr_t{1} << 32;
    // Low multiples first, then those around where the system maps pages
    // (under AddressSanitizer the low ones hold its shadow memory).
    std::vector<uintptr_t> boundaries;
    for (uintptr_t k = 1; k <= 64; ++k) {
      boundaries.push_back(k * kStep);
    }
    void* probe = mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED) {
      munmap(probe, kBytes);
      const uintptr_t near = reinterpret_cast<uintptr_t>(probe) / kStep * kStep;
      for (uintptr_t j = 0; j < 64; ++j) {
        boundaries.push_back(near - j * kStep);
        boundaries.push_back(near + (j + 1) * kStep);
      }
    }
    for (uintptr_t boundary : boundaries) {
      auto* wanted = reinterpret_cast<void*>(boundary - kBytes / 2);
      void* base = mmap(wanted, kBytes + page_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (base == MAP_FAILED) {
        continue;
      }
      if (base != wanted) {  // a kernel that took the address as a hint
        munmap(base, kBytes + page_);
        continue;
      }
      base_ = static_cast<uint8_t*>(base);
      boundary_ = boundary;
      mprotect(base_ + kBytes, page_, PROT_NONE);
      return;
    }
  }
  ~PagesAcrossBoundary() {
    if (base_ != nullptr) {
      munmap(base_, kBytes + page_);
    }
  }
  PagesAcrossBoundary(const PagesAcrossBoundary&) = delete;
  PagesAcrossBoundary& operator=(const PagesAcrossBoundary&) = delete;

  bool ok() const { return base_ != nullptr; }
  uintptr_t boundary() const { return boundary_; }
  // The start of `size` bytes that end where the inaccessible page begins.
  uint8_t* EndingAtFence(size_t size) const { return base_ + kBytes - size; }

 private:
  size_t page_ = 0;
  uint8_t* base_ = nullptr;
  uintptr_t boundary_ = 0;
};

// A 64-bit host's buffers may lie anywhere: the source and the destination
// here straddle multiples of 4 GiB and end at an inaccessible page. The module
// must read no byte past the input, write none past what its result covers,
// and give the same results as with ordinary buffers, also with a capacity of
// 0xFFFFFFFF, where any sum of capacity and position wraps.
TEST_F(SharedModule, BuffersAcrossA4GiBBoundaryAndBeforeAnUnmappedPage) {
  ASSERT_TRUE(compress_);
  if (sizeof(void*) < 8) {
    GTEST_SKIP() << "a 32-bit build has no address above 4 GiB";
  }
  PagesAcrossBoundary sourcePages;
  PagesAcrossBoundary destinationPages;
  ASSERT_TRUE(sourcePages.ok() && destinationPages.ok())
      << "no free pages across a multiple of 4 GiB";

  // The module's one work area: a long run of zeros leaves all of its window
  // zero, so the calls after it see the same state.
  const Bytes zeros(20000, 0);
  auto reset = [&] { Compress(1, zeros, 40000); };

  constexpr size_t kLength = 200000;  // more than half the pages: it straddles
  Bytes text;
  for (size_t i = 0; text.size() < kLength; ++i) {
    const std::string line = "line " + std::to_string(i % 97) + ": the window keeps the bytes\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(kLength);
  Bytes random = kx9::RandomBytes(kLength, 12345);

  for (const Bytes* input : {&text, &random}) {
    const auto length = static_cast<uint32_t>(input->size());
    uint8_t* source = sourcePages.EndingAtFence(length);
    std::copy(input->begin(), input->end(), source);
    ASSERT_LT(reinterpret_cast<uintptr_t>(source), sourcePages.boundary());
    for (int32_t type : {1, 2}) {
      reset();
      const Bytes stream = Compress(type, *input, length + length / 8 + 16);
      const size_t room = std::max<size_t>(length, stream.size());
      ASSERT_LE(room, PagesAcrossBoundary::kBytes);
      const auto size = static_cast<uint32_t>(stream.size());
      const struct {
        uint32_t capacity;
        const Bytes& expected;
      } calls[] = {{length + length / 8 + 16, stream},
                   {0xFFFFFFFFu, stream},
                   {size, stream},
                   {size - 1, *input}};
      for (const auto& call : calls) {
        uint8_t* destination = destinationPages.EndingAtFence(room);
        std::memset(destination, 0xA5, room);
        reset();
        const int32_t result = compress_(type, source, length, destination, call.capacity);
        SCOPED_TRACE("type " + std::to_string(type) + ", capacity " +
                     std::to_string(call.capacity) + ", input " +
                     (input == &text ? "text" : "random"));
        ASSERT_EQ(result, static_cast<int32_t>(call.expected.size()));
        EXPECT_TRUE(std::equal(call.expected.begin(), call.expected.end(), destination));
        // Past the result only blocks of a stream that did not fit, within
        // the capacity, may have been stored.
        const size_t untouched =
            &call.expected == &stream ? stream.size() : std::min<size_t>(call.capacity, room);
        EXPECT_TRUE(std::all_of(destination + std::max<size_t>(untouched, call.expected.size()),
                                destination + room, [](uint8_t b) { return b == 0xA5; }));
      }
    }
  }
}

}  // namespace
