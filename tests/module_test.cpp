// SPDX-License-Identifier: MIT
// The module: the capacity rules and the verbatim fallback of
// QAV_Compress, the type codes, the memory driver's callbacks and how an
// overflow cuts a run short, and the three entries that only answer 0.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

// `size` bytes that end right before an inaccessible page, so that any
// access past the end faults at once.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page + page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      ADD_FAILURE() << "mmap failed";
      base_ = nullptr;
      return;
    }
    base_ = static_cast<uint8_t*>(base);
    EXPECT_EQ(mprotect(base_ + mapped_ - page, page, PROT_NONE), 0);
    data_ = base_ + mapped_ - page - size;
  }
  ~GuardedBuffer() {
    if (base_ != nullptr) {
      munmap(base_, mapped_);
    }
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// The stream of `input` on a zeroed work area, with room to spare.
Bytes StreamOf(int32_t type, const Bytes& input) {
  ZeroSharedWorkArea();
  Bytes out(input.size() * 2 + 64);
  const int32_t size = QAV_Compress(type, input.data(), static_cast<uint32_t>(input.size()),
                                    out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_GE(size, 4);
  out.resize(static_cast<size_t>(std::max(size, 0)));
  return out;
}

struct Outcome {
  int32_t result;
  Bytes destination;  // the whole destination buffer afterwards
};

// QAV_Compress on a zeroed work area, with source and destination both
// against guard pages; the destination has room for max(length, capacity).
Outcome CompressGuarded(int32_t type, const Bytes& input, uint32_t capacity) {
  ZeroSharedWorkArea();
  GuardedBuffer source(input.size());
  std::copy(input.begin(), input.end(), source.data());
  GuardedBuffer destination(std::max<size_t>(input.size(), capacity));
  std::fill_n(destination.data(), destination.size(), 0xEE);
  Outcome outcome;
  outcome.result = QAV_Compress(type, source.data(), static_cast<uint32_t>(input.size()),
                                destination.data(), capacity);
  outcome.destination.assign(destination.data(), destination.data() + destination.size());
  return outcome;
}

Bytes Prefix(const Bytes& bytes, size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(size, bytes.size())));
}

// --- Capacity ----------------------------------------------------------------

TEST(Front, ACapacityOfTheStreamSizeIsEnoughAndOneLessIsNot) {
  const std::pair<const char*, Bytes> inputs[] = {
      {"empty", {}},
      {"text 100", TextLike(100, 1)},
      {"text 6000", TextLike(6000, 2)},
      {"zeros 20000", Bytes(20000, 0)},
      {"random 1700", RandomBytes(1700, 3)},  // a stream just under one block
      {"random 3000", RandomBytes(3000, 4)},  // two blocks, the second partial
      {"alphabet 4, 30000", RandomBytes(30000, 5, 4)},
  };
  for (const auto& [name, input] : inputs) {
    for (int32_t type : {1, 2}) {
      SCOPED_TRACE(std::string(name) + ", type " + std::to_string(type));
      const Bytes stream = StreamOf(type, input);
      const auto size = static_cast<uint32_t>(stream.size());

      const Outcome fits = CompressGuarded(type, input, size);
      EXPECT_EQ(fits.result, static_cast<int32_t>(size));
      EXPECT_TRUE(Prefix(fits.destination, size) == stream);

      const Outcome roomy = CompressGuarded(type, input, size + 1);
      EXPECT_EQ(roomy.result, static_cast<int32_t>(size));
      EXPECT_TRUE(Prefix(roomy.destination, size) == stream);

      const Outcome tooSmall = CompressGuarded(type, input, size - 1);
      EXPECT_EQ(tooSmall.result, static_cast<int32_t>(input.size()));
      EXPECT_TRUE(Prefix(tooSmall.destination, input.size()) == input);
    }
  }
}

// A capacity below the stream size at every block boundary of a long
// stream: blocks stored before the overflow are overwritten by the copy.
TEST(Front, AnOverflowAtAnyBlockEndsInTheVerbatimCopy) {
  const Bytes input = RandomBytes(12000, 6);
  const Bytes stream = StreamOf(1, input);
  ASSERT_GT(stream.size(), 6 * kBlockSize);
  for (uint32_t capacity : {0u, 1u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u, 6144u,
                            static_cast<uint32_t>(stream.size() - 1)}) {
    SCOPED_TRACE(capacity);
    const Outcome outcome = CompressGuarded(1, input, capacity);
    EXPECT_EQ(outcome.result, static_cast<int32_t>(input.size()));
    EXPECT_TRUE(Prefix(outcome.destination, input.size()) == input);
  }
}

TEST(Front, IncompressibleInputWithCapacityOfItsLengthIsStoredVerbatim) {
  for (size_t size : {1u, 2u, 100u, 1000u, 4096u, 5000u, 70000u}) {
    for (int32_t type : {1, 2}) {
      SCOPED_TRACE(std::to_string(size) + ", type " + std::to_string(type));
      const Bytes input = RandomBytes(size, static_cast<uint32_t>(size));
      const Outcome outcome = CompressGuarded(type, input, static_cast<uint32_t>(size));
      EXPECT_EQ(outcome.result, static_cast<int32_t>(size));
      EXPECT_TRUE(outcome.destination == input);
    }
  }
}

// The stream is not weighed against the input: with room for it, a stream
// longer than the input is what the host gets.
TEST(Front, AStreamLongerThanTheInputIsStillTheResult) {
  const Bytes input = RandomBytes(100, 7);
  const Bytes stream = StreamOf(1, input);
  ASSERT_GT(stream.size(), input.size());
  const Outcome outcome = CompressGuarded(1, input, 1000);
  EXPECT_EQ(outcome.result, static_cast<int32_t>(stream.size()));
  EXPECT_TRUE(Prefix(outcome.destination, stream.size()) == stream);
}

// --- Type codes and empty input -------------------------------------------------

TEST(Front, OtherTypesStoreTheInputWithoutRunningTheEngine) {
  const Bytes input = TextLike(100, 8);
  for (int32_t type : {3, 0, -1, 7, 4, INT_MIN, INT_MAX}) {
    for (uint32_t capacity : {0u, 100u, 100000u}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", capacity " + std::to_string(capacity));
      ZeroSharedWorkArea();
      Bytes destination(std::max<size_t>(input.size(), capacity), 0xEE);
      EXPECT_EQ(QAV_Compress(type, input.data(), 100, destination.data(), capacity), 100);
      EXPECT_TRUE(Prefix(destination, 100) == input);
      // The work area was not touched.
      const auto* area = reinterpret_cast<const uint8_t*>(&SharedWorkArea());
      EXPECT_TRUE(
          std::all_of(area, area + sizeof(EngineWorkArea), [](uint8_t b) { return b == 0; }));
    }
  }
}

struct EmptyCase {
  int32_t type;
  uint32_t capacity;
  int32_t result;
  Bytes destination;  // its first bytes afterwards
};

TEST(Front, EmptyInput) {
  const EmptyCase cases[] = {
      {1, 100, 4, {0x00, 0x04, 0x01, 0xFF}},
      {2, 100, 4, {0x00, 0x06, 0x01, 0xFF}},
      {1, 4, 4, {0x00, 0x04, 0x01, 0xFF}},
      {2, 4, 4, {0x00, 0x06, 0x01, 0xFF}},
      {1, 3, 0, {0xEE, 0xEE, 0xEE}},  // nothing fits, and the copy moves nothing
      {2, 3, 0, {0xEE, 0xEE, 0xEE}},
      {1, 0, 0, {}},
      {3, 100, 0, {0xEE}},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", capacity " + std::to_string(c.capacity));
    ZeroSharedWorkArea();
    Bytes destination(std::max<uint32_t>(c.capacity, 1), 0xEE);
    const uint8_t source = 0x41;
    EXPECT_EQ(QAV_Compress(c.type, &source, 0, destination.data(), c.capacity), c.result);
    EXPECT_TRUE(Prefix(destination, c.destination.size()) == c.destination);
  }
}

TEST(CompressBuffer, ResultsForEmptyInput) {
  const std::tuple<uint32_t, uint32_t, bool> cases[] = {
      // capacity, dictionary, stored (a 4-byte stream)
      {0, 1024, false}, {3, 1024, false}, {4, 1024, true},    {100, 4096, true},
      {4, 2048, true},  {0, 4096, false}, {100, 3000, false},  // the engine refuses 3000
  };
  for (const auto& [capacity, dictionarySize, stored] : cases) {
    SCOPED_TRACE(std::to_string(capacity) + ", " + std::to_string(dictionarySize));
    ZeroSharedWorkArea();
    Bytes destination(std::max<uint32_t>(capacity, 1), 0xEE);
    const uint8_t source = 0;
    uint32_t streamSize = 12345;
    EXPECT_EQ(CompressBuffer(SharedWorkArea(), &source, 0, destination.data(), capacity,
                             dictionarySize, streamSize),
              stored);
    EXPECT_EQ(streamSize, stored ? 4u : 12345u);
  }
}

// --- The callbacks ----------------------------------------------------------------

TEST(ReadSource, MeetsEachRequestFromTheRestOfTheSource) {
  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  TransferRecord record{};
  record.srcBase = source.data();
  record.srcSize = 10;
  Bytes buffer(200, 0xEE);

  // (size asked, result, size afterwards, srcPos afterwards)
  const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> steps[] = {
      {0, 0, 0, 0},     // nothing wanted
      {4, 4, 4, 4},     // all of it
      {100, 6, 6, 10},  // the rest; size is lowered to it
      {5, 0, 5, 10},    // nothing left; size stays
      {4096, 0, 4096, 10},
  };
  uint32_t delivered = 0;
  for (const auto& [asked, result, sizeAfter, posAfter] : steps) {
    SCOPED_TRACE(asked);
    uint32_t size = asked;
    EXPECT_EQ(ReadSource(buffer.data() + delivered, size, &record), result);
    EXPECT_EQ(size, sizeAfter);
    EXPECT_EQ(record.srcPos, posAfter);
    delivered += result;
  }
  EXPECT_TRUE(Prefix(buffer, 10) == source);
  EXPECT_EQ(buffer[10], 0xEE);
}

TEST(ReadSource, ReportsTheEndOnceTheDestinationOverflowed) {
  const Bytes source(100, 0x41);
  TransferRecord record{};
  record.srcBase = source.data();
  record.srcSize = 100;
  record.overflow = 1;
  Bytes buffer(100, 0xEE);
  uint32_t size = 50;
  EXPECT_EQ(ReadSource(buffer.data(), size, &record), 0u);
  EXPECT_EQ(record.srcPos, 0u);
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST(WriteDestination, StoresWhatFitsAndFlagsWhatDoesNot) {
  Bytes destination(16, 0xEE);
  TransferRecord record{};
  record.dstBase = destination.data();
  record.dstCapacity = 10;
  const Bytes block(20, 0x5A);

  struct Step {
    uint32_t size;
    uint32_t dstPos;
    uint32_t produced;
    uint32_t overflow;
  };
  const Step steps[] = {
      {0, 0, 0, 0},                    // nothing to do
      {4, 4, 4, 0},                    // stored
      {6, 10, 10, 0},                  // exactly fills the rest: stored
      {0, 10, 10, 0}, {1, 10, 11, 1},  // does not fit: counted, flagged, not stored
      {3, 10, 11, 1},                  // after the overflow: ignored
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.size);
    WriteDestination(block.data(), step.size, &record);
    EXPECT_EQ(record.dstPos, step.dstPos);
    EXPECT_EQ(record.produced, step.produced);
    EXPECT_EQ(record.overflow, step.overflow);
  }
  EXPECT_TRUE(Prefix(destination, 10) == Bytes(10, 0x5A));
  EXPECT_EQ(destination[10], 0xEE);
}

TEST(WriteDestination, ABlockLargerThanTheWholeCapacityOverflowsAtOnce) {
  for (uint32_t capacity : {0u, 1u, 2047u}) {
    SCOPED_TRACE(capacity);
    Bytes destination(2048, 0xEE);
    TransferRecord record{};
    record.dstBase = destination.data();
    record.dstCapacity = capacity;
    const Bytes block(2048, 0x5A);
    WriteDestination(block.data(), 2048, &record);
    EXPECT_EQ(record.overflow, 1u);
    EXPECT_EQ(record.dstPos, 0u);
    EXPECT_EQ(record.produced, 2048u);
    EXPECT_EQ(destination[0], 0xEE);
  }
}

// --- Counts past 2 GiB ----------------------------------------------------------

// A mapping of `size` bytes that takes memory only for the pages a test
// touches: nothing is reserved for it (MAP_NORESERVE), and an untouched page
// reads as zeros. It gives the driver buffers as long as a 32-bit count can
// name, in a few pages of memory.
class SparseBuffer {
 public:
  explicit SparseBuffer(uint64_t size) : size_(static_cast<size_t>(size)) {
    void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
      ADD_FAILURE() << "mmap of " << size << " bytes failed";
      return;
    }
    data_ = static_cast<uint8_t*>(base);
  }
  ~SparseBuffer() {
    if (data_ != nullptr) {
      munmap(data_, size_);
    }
  }
  SparseBuffer(const SparseBuffer&) = delete;
  SparseBuffer& operator=(const SparseBuffer&) = delete;

  uint8_t* data() { return data_; }

 private:
  size_t size_;
  uint8_t* data_ = nullptr;
};

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
static_assert(sizeof(size_t) == 8, "the sparse buffers need a 64-bit address space");

// The record's counts at and beyond 2^31, and up to the last byte that a
// 32-bit capacity allows, with every step checked.
TEST(WriteDestination, CountsPastTwoGibibytesUpToTheLastByte) {
  SparseBuffer destination(kFourGiB);
  ASSERT_NE(destination.data(), nullptr);
  const Bytes block(2048, 0x5A);
  TransferRecord record{};
  record.dstBase = destination.data();
  record.dstCapacity = 0xFFFFFFFF;

  struct Step {
    uint32_t startAt;  // dstPos and produced before the step, 0 to go on
    uint32_t size;
    uint32_t dstPos;
    uint32_t produced;
    uint32_t overflow;
  };
  const Step steps[] = {
      {2147481600, 2048, 2147483648u, 2147483648u, 0},  // reaches 2^31
      {0, 2048, 2147485696u, 2147485696u, 0},           // and goes past it
      {0, 1000, 2147486696u, 2147486696u, 0},           // a last, partial block
      {0xFFFFFFFF - 2048 - 100, 2048, 0xFFFFFFFF - 100, 0xFFFFFFFF - 100, 0},
      {0, 100, 0xFFFFFFFF, 0xFFFFFFFF, 0},  // exactly fills the capacity
      {0, 1, 0xFFFFFFFF, 0, 1},             // does not fit; the count wraps, flagged
      {0, 2048, 0xFFFFFFFF, 0, 1},          // after the overflow: ignored
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.startAt) + " + " + std::to_string(step.size));
    if (step.startAt != 0) {
      record.dstPos = step.startAt;
      record.produced = step.startAt;
    }
    const uint32_t before = record.dstPos;
    WriteDestination(block.data(), step.size, &record);
    EXPECT_EQ(record.dstPos, step.dstPos);
    EXPECT_EQ(record.produced, step.produced);
    EXPECT_EQ(record.overflow, step.overflow);
    if (record.dstPos != before) {
      const uint8_t* stored = destination.data() + before;
      EXPECT_TRUE(std::all_of(stored, stored + step.size, [](uint8_t b) { return b == 0x5A; }));
    }
  }
  EXPECT_EQ(destination.data()[0xFFFFFFFE], 0x5A);
}

TEST(ReadSource, DeliversTheEndOfASourceOfFourGibibytes) {
  SparseBuffer source(kFourGiB);
  ASSERT_NE(source.data(), nullptr);
  for (uint32_t i = 0; i < 10; ++i) {
    source.data()[0xFFFFFFFF - 10 + i] = static_cast<uint8_t>(i + 1);
  }
  TransferRecord record{};
  record.srcBase = source.data();
  record.srcSize = 0xFFFFFFFF;
  record.srcPos = 0xFFFFFFFF - 4096 - 10;
  Bytes buffer(4096, 0xEE);
  uint32_t size = 4096;
  EXPECT_EQ(ReadSource(buffer.data(), size, &record), 4096u);
  EXPECT_EQ(record.srcPos, 0xFFFFFFFF - 10);
  size = 4096;
  EXPECT_EQ(ReadSource(buffer.data(), size, &record), 10u);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(record.srcPos, 0xFFFFFFFF);
  EXPECT_TRUE(Prefix(buffer, 10) == Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  size = 4096;
  EXPECT_EQ(ReadSource(buffer.data(), size, &record), 0u);
  EXPECT_EQ(size, 4096u);
}

// --- What the header promises the host -------------------------------------------

// The stream may fill the whole capacity, well past `length` bytes: the
// destination must hold max(length, capacity) bytes.
TEST(Front, AStreamMayFillTheCapacityPastTheInputLength) {
  SparseBuffer destination(kFourGiB);
  ASSERT_NE(destination.data(), nullptr);
  const Bytes input = RandomBytes(4000, 12);
  const Bytes stream = StreamOf(1, input);
  ASSERT_GT(stream.size(), input.size());
  ZeroSharedWorkArea();
  const int32_t result = QAV_Compress(1, input.data(), 4000, destination.data(), 0xFFFFFFFF);
  EXPECT_EQ(result, static_cast<int32_t>(stream.size()));
  EXPECT_TRUE(Bytes(destination.data(), destination.data() + stream.size()) == stream);
  EXPECT_EQ(destination.data()[stream.size()], 0);  // nothing beyond the stream
}

// A result equal to `length` is a stream when the capacity allowed one that
// long; with a capacity of `length` - 1 it can only be the verbatim copy.
TEST(Front, AResultOfTheLengthIsAStreamUnlessTheCapacityIsBelowIt) {
  const Bytes eight(8, 'a');
  const Bytes stream = StreamOf(2, eight);
  ASSERT_EQ(stream.size(), 8u);
  ASSERT_NE(stream, eight);
  const Outcome roomy = CompressGuarded(2, eight, 8);
  EXPECT_EQ(roomy.result, 8);
  EXPECT_TRUE(roomy.destination == stream);
  const Outcome tight = CompressGuarded(2, eight, 7);
  EXPECT_EQ(tight.result, 8);
  EXPECT_TRUE(Prefix(tight.destination, 8) == eight);
}

// --- An overflow cuts the run short ------------------------------------------------

// Passes every call on to the driver's callbacks and notes what happens.
struct DriverTrace {
  TransferRecord record{};
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // (asked, returned)
  uint32_t writes = 0;
  int64_t srcPosAtOverflow = -1;

  static uint32_t Read(uint8_t* buffer, uint32_t& size, void* param) {
    auto& self = *static_cast<DriverTrace*>(param);
    const uint32_t asked = size;
    const uint32_t returned = ReadSource(buffer, size, &self.record);
    self.reads.emplace_back(asked, returned);
    return returned;
  }
  static void Write(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<DriverTrace*>(param);
    const bool before = self.record.overflow == 1;
    WriteDestination(buffer, size, &self.record);
    if (!before && self.record.overflow == 1) {
      self.srcPosAtOverflow = self.record.srcPos;
    }
    ++self.writes;
  }
};

struct OverflowCase {
  const char* name;
  uint32_t capacity;
  uint32_t stored;  // bytes stored before the overflow
  uint32_t srcPos;  // input delivered in all
};

TEST(Front, AnOverflowStopsTheReading) {
  // Random bytes code to about 9 bits each, so the first block of 2048 bytes
  // fills while the first chunk is coded, the third while the second is.
  const Bytes input = RandomBytes(100000, 9);
  const Bytes stream = StreamOf(1, input);
  const OverflowCase cases[] = {
      {"overflow in the first block", 1000, 0, 4096},
      {"overflow in the first block, capacity 2047", 2047, 0, 4096},
      {"overflow in the third block", 5000, 4096, 8192},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZeroSharedWorkArea();
    Bytes destination(c.capacity, 0xEE);
    DriverTrace trace;
    trace.record.srcBase = input.data();
    trace.record.srcSize = static_cast<uint32_t>(input.size());
    trace.record.dstBase = destination.data();
    trace.record.dstCapacity = c.capacity;
    const uint32_t dictionarySize = 1024;
    EXPECT_EQ(CompressStream(DriverTrace::Read, DriverTrace::Write, SharedWorkArea(), &trace,
                             dictionarySize),
              0u);
    EXPECT_EQ(trace.record.overflow, 1u);
    EXPECT_EQ(trace.record.dstPos, c.stored);
    EXPECT_EQ(trace.record.produced, c.stored + kBlockSize);
    EXPECT_TRUE(Prefix(destination, c.stored) == Prefix(stream, c.stored));
    // Nothing was delivered after the overflow: the next read reported the
    // end of the input, and none followed it.
    EXPECT_EQ(trace.record.srcPos, trace.srcPosAtOverflow);
    EXPECT_EQ(trace.record.srcPos, c.srcPos);
    ASSERT_FALSE(trace.reads.empty());
    EXPECT_EQ(trace.reads.back().second, 0u);
    EXPECT_EQ(trace.reads.back().first, 4096u);
    EXPECT_EQ(trace.reads.size(), c.srcPos / 4096 + 1);

    ZeroSharedWorkArea();
    uint32_t streamSize = 0;
    EXPECT_FALSE(CompressBuffer(SharedWorkArea(), input.data(), static_cast<uint32_t>(input.size()),
                                destination.data(), c.capacity, 1024, streamSize));
  }
}

// --- The entries that answer 0 -----------------------------------------------------

TEST(Front, OpenCloseAndExpandTableAnswerZeroAndTouchNothing) {
  const Bytes input = TextLike(5000, 10);
  StreamOf(2, input);  // leave the work area in use
  const auto* area = reinterpret_cast<const uint8_t*>(&SharedWorkArea());
  const Bytes before(area, area + sizeof(EngineWorkArea));
  for (int32_t type : {INT_MIN, -1, 0, 1, 2, 3, 7, INT_MAX}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(QAV_CompressOpen(type), 0);
    EXPECT_EQ(QAV_CompressClose(type), 0);
  }
  const std::tuple<int32_t, int32_t, int32_t> tableArgs[] = {
      {0, 0, 0}, {1, 2, 3}, {2, 0x1000, -1}, {INT_MIN, INT_MAX, 0}};
  for (const auto& [first, second, third] : tableArgs) {
    EXPECT_EQ(QAV_CompressGetExpandTable(first, second, third), 0);
  }
  EXPECT_TRUE(Bytes(area, area + sizeof(EngineWorkArea)) == before);
}

// Open and close around a compression change nothing about it.
TEST(Front, OpenAndCloseDoNotAffectCompression) {
  const Bytes input = TextLike(3000, 11);
  const Bytes plain = StreamOf(1, input);
  ZeroSharedWorkArea();
  EXPECT_EQ(QAV_CompressOpen(1), 0);
  Bytes destination(input.size() * 2);
  const int32_t size = QAV_Compress(1, input.data(), static_cast<uint32_t>(input.size()),
                                    destination.data(), static_cast<uint32_t>(destination.size()));
  EXPECT_EQ(QAV_CompressClose(1), 0);
  ASSERT_EQ(size, static_cast<int32_t>(plain.size()));
  EXPECT_TRUE(Prefix(destination, plain.size()) == plain);
}

}  // namespace
}  // namespace kx9
