// SPDX-License-Identifier: MIT
// The engine entry as its callbacks see it: which reads and writes a run
// makes, in which order and with which sizes; that short deliveries and
// fiddled counts do not change the stream; the dictionary-size check; and the
// block boundaries at the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/test_support.h"

namespace kx9 {
namespace {

// How a read callback meets a request.
enum class Delivery {
  kAll,        // everything asked for, while input remains
  kOneByte,    // one byte per call
  kRandom,     // a random count from 1 to what was asked
  kOverclaim,  // like kAll, but a full delivery claims one byte more
};

struct Event {
  bool isRead;
  uint32_t size;      // read: bytes asked for; write: bytes handed over
  uint32_t returned;  // read only
  bool operator==(const Event&) const = default;
};

Event Read(uint32_t asked, uint32_t returned) {
  return {true, asked, returned};
}
Event Write(uint32_t size) {
  return {false, size, 0};
}

void PrintTo(const Event& event, std::ostream* os) {
  if (event.isRead) {
    *os << "read(" << event.size << ")=" << event.returned;
  } else {
    *os << "write(" << event.size << ")";
  }
}

// Feeds an input to the engine and records every callback.
struct Recorder {
  const EngineWorkArea* workArea = nullptr;
  uint32_t dictionarySize = 0;
  Bytes input;
  size_t inputPos = 0;
  Delivery delivery = Delivery::kAll;
  Random rng{1};
  bool scribbleSize = false;  // leave a misleading value in `size`
  uint32_t scribble = 0;

  std::vector<Event> events;
  Bytes stream;
  uint32_t chunkBytes = 0;  // the engine's fill level of the current chunk
  std::vector<std::string> faults;

  static uint32_t OnRead(uint8_t* buffer, uint32_t& size, void* param) {
    auto& self = *static_cast<Recorder*>(param);
    const uint32_t asked = size;
    if (!self.events.empty() && self.events.back().isRead && self.events.back().returned == 0) {
      self.faults.push_back("read after a read that returned 0");
    }
    const uint8_t* expectedBuffer =
        self.workArea->window + self.dictionarySize + kHoldBack + self.chunkBytes;
    if (buffer != expectedBuffer) {
      self.faults.push_back("read into the wrong place");
    }
    size_t count = std::min<size_t>(asked, self.input.size() - self.inputPos);
    if (count > 1 && self.delivery == Delivery::kOneByte) {
      count = 1;
    } else if (count > 1 && self.delivery == Delivery::kRandom) {
      count = 1 + self.rng() % count;
    }
    if (count != 0) {  // an empty input has no data() to copy from
      std::memcpy(buffer, self.input.data() + self.inputPos, count);
    }
    self.inputPos += count;
    uint32_t returned = static_cast<uint32_t>(count);
    self.events.push_back(Read(asked, returned));
    self.chunkBytes += returned;
    if (self.chunkBytes == kChunkSize) {
      self.chunkBytes = 0;
    }
    if (self.scribbleSize) {
      size = self.scribble;
    }
    if (self.delivery == Delivery::kOverclaim && count == asked && count != 0) {
      ++returned;
    }
    return returned;
  }

  static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Recorder*>(param);
    if (buffer != self.workArea->outBlock) {
      self.faults.push_back("write from outside the output block");
    }
    self.events.push_back(Write(size));
    self.stream.insert(self.stream.end(), buffer, buffer + size);
  }
};

// One traced run: its result, its callbacks and the work area it ran on.
struct Traced {
  uint32_t result = 0;
  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<EngineWorkArea> workArea;
  bool indexUntouched = false;  // the heads and links still hold kIndexMarker
};

// What the run's match index holds before the run, so that a test can tell
// whether the run built an index. Never a value the engine writes there in
// a run without input.
constexpr uint8_t kIndexMarker = 0xA5;

// The engine's heads and links, as bytes.
std::vector<std::pair<const uint8_t*, size_t>> IndexTables(const EngineWorkArea& wa) {
  const auto bytes = [](const auto& table) {
    return std::pair{reinterpret_cast<const uint8_t*>(table), sizeof table};
  };
  return {bytes(wa.pairLink), bytes(wa.link3), bytes(wa.link5),
          bytes(wa.pairHead), bytes(wa.head3), bytes(wa.head5)};
}

// One run on a fresh (zeroed) work area whose match index holds the marker.
Traced Compress(const Bytes& input, uint32_t dictionarySize, Delivery delivery = Delivery::kAll,
                std::optional<uint32_t> scribble = std::nullopt) {
  Traced run;
  run.workArea = std::make_unique<EngineWorkArea>();
  run.recorder = std::make_unique<Recorder>();
  Recorder& recorder = *run.recorder;
  recorder.workArea = run.workArea.get();
  recorder.dictionarySize = dictionarySize;
  recorder.input = input;
  recorder.delivery = delivery;
  recorder.scribbleSize = scribble.has_value();
  recorder.scribble = scribble.value_or(0);
  for (const auto& [table, size] : IndexTables(*run.workArea)) {
    std::memset(const_cast<uint8_t*>(table), kIndexMarker, size);
  }
  const uint32_t size = dictionarySize;
  run.result = CompressStream(Recorder::OnRead, Recorder::OnWrite, *run.workArea, &recorder, size);
  run.indexUntouched = true;
  for (const auto& [table, bytes] : IndexTables(*run.workArea)) {
    run.indexUntouched &=
        std::all_of(table, table + bytes, [](uint8_t b) { return b == kIndexMarker; });
  }
  return run;
}

std::vector<Event> Reads(const std::vector<Event>& events) {
  std::vector<Event> reads;
  std::copy_if(events.begin(), events.end(), std::back_inserter(reads),
               [](const Event& e) { return e.isRead; });
  return reads;
}

std::vector<uint32_t> WriteSizes(const std::vector<Event>& events) {
  std::vector<uint32_t> sizes;
  for (const Event& e : events) {
    if (!e.isRead) {
      sizes.push_back(e.size);
    }
  }
  return sizes;
}

// The rules every successful run keeps: each read asks for exactly the rest
// of its chunk, nothing follows a read that returned 0, every write but the
// last carries a full block, the last callback is the final write, and the
// stream decodes to the input.
void ExpectWellFormedRun(const Traced& run, const Bytes& input) {
  const Recorder& recorder = *run.recorder;
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(recorder.faults, std::vector<std::string>{});
  EXPECT_EQ(recorder.inputPos, input.size());
  uint32_t chunkBytes = 0;
  bool ended = false;
  for (const Event& e : recorder.events) {
    if (!e.isRead) {
      continue;
    }
    EXPECT_FALSE(ended) << "read after the end of the input";
    EXPECT_EQ(e.size, kChunkSize - chunkBytes);
    chunkBytes = (chunkBytes + e.returned) % kChunkSize;
    ended = e.returned == 0;
  }
  EXPECT_TRUE(ended) << "the run never saw the end of the input";
  ASSERT_FALSE(recorder.events.empty());
  EXPECT_FALSE(recorder.events.back().isRead) << "the last callback must be the final write";
  const std::vector<uint32_t> writes = WriteSizes(recorder.events);
  for (size_t i = 0; i + 1 < writes.size(); ++i) {
    EXPECT_EQ(writes[i], kBlockSize) << "write " << i;
  }
  EXPECT_LE(writes.back(), kBlockSize);
  Bytes decoded;
  const expand::ExpandResult result = expand::ExpandBuffer(recorder.stream, decoded);
  EXPECT_EQ(result.error, expand::ExpandError::kNone) << expand::ExpandErrorMessage(result.error);
  EXPECT_EQ(result.dictionarySize, recorder.dictionarySize);
  EXPECT_TRUE(decoded == input) << "the stream does not decode to the input";
}

struct SequenceCase {
  const char* name;
  size_t size;
  std::vector<Event> reads;
};

TEST(EngineRun, ReadsAskForTheRestOfEachChunk) {
  const SequenceCase cases[] = {
      {"empty input", 0, {Read(4096, 0)}},
      {"100 bytes", 100, {Read(4096, 100), Read(3996, 0)}},
      {"4095 bytes", 4095, {Read(4096, 4095), Read(1, 0)}},
      {"exactly one chunk", 4096, {Read(4096, 4096), Read(4096, 0)}},
      {"one byte more", 4097, {Read(4096, 4096), Read(4096, 1), Read(4095, 0)}},
      {"two chunks", 8192, {Read(4096, 4096), Read(4096, 4096), Read(4096, 0)}},
      {"two chunks and 612",
       8804,
       {Read(4096, 4096), Read(4096, 4096), Read(4096, 612), Read(3484, 0)}},
  };
  for (const SequenceCase& c : cases) {
    for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + ", dictionary " + std::to_string(dictionarySize));
      const Bytes input = RandomBytes(c.size, static_cast<uint32_t>(c.size));
      const Traced run = Compress(input, dictionarySize);
      EXPECT_EQ(Reads(run.recorder->events), c.reads);
      ExpectWellFormedRun(run, input);
    }
  }
}

TEST(EngineRun, EmptyInputMakesOneReadAndOneWrite) {
  for (uint32_t dictionarySize : {1024u, 2048u, 4096u}) {
    SCOPED_TRACE(dictionarySize);
    const Traced run = Compress({}, dictionarySize);
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(run.recorder->events, (std::vector<Event>{Read(4096, 0), Write(4)}));
    const uint8_t lowBits = dictionarySize == 1024 ? 4 : dictionarySize == 2048 ? 5 : 6;
    EXPECT_EQ(run.recorder->stream, (Bytes{0x00, lowBits, 0x01, 0xFF}));
    // No index was built: the heads and links, filled with a marker before
    // the run, still hold it.
    EXPECT_TRUE(run.indexUntouched);
  }
}

// Blocks go out while the loop codes, so writes come between reads: a chunk
// of random bytes codes to more than one block before the next read.
TEST(EngineRun, WritesInterleaveWithReads) {
  const Bytes input = RandomBytes(3 * 4096 + 5, 11);
  const Traced run = Compress(input, 1024);
  ExpectWellFormedRun(run, input);
  const std::vector<Event>& events = run.recorder->events;
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events[0].isRead);
  EXPECT_FALSE(events[1].isRead) << "the first chunk's block goes out before the second read";
  const auto lastRead =
      std::find_if(events.rbegin(), events.rend(), [](const Event& e) { return e.isRead; });
  EXPECT_GE(
      std::count_if(events.begin(), lastRead.base(), [](const Event& e) { return !e.isRead; }), 4);
}

struct DeliveryCase {
  const char* name;
  Delivery delivery;
};

// A callback that delivers less than asked is asked again for the rest of
// the chunk; the stream is the same as with full deliveries.
TEST(EngineRun, ShortDeliveriesGiveTheSameStream) {
  const DeliveryCase deliveries[] = {
      {"one byte at a time", Delivery::kOneByte},
      {"random short counts", Delivery::kRandom},
  };
  const std::pair<const char*, Bytes> inputs[] = {
      {"1 byte", Bytes{0x41}},
      {"text 4095", TextLike(4095, 1)},
      {"text 4096", TextLike(4096, 2)},
      {"text 4097", TextLike(4097, 3)},
      {"text 13000", TextLike(13000, 4)},
      {"random 9000", RandomBytes(9000, 5)},
      {"alphabet 2, 8700", RandomBytes(8700, 6, 2)},
  };
  for (const auto& [inputName, input] : inputs) {
    for (uint32_t dictionarySize : {1024u, 4096u}) {
      const Traced reference = Compress(input, dictionarySize);
      ExpectWellFormedRun(reference, input);
      for (const DeliveryCase& d : deliveries) {
        SCOPED_TRACE(std::string(inputName) + ", " + d.name + ", dictionary " +
                     std::to_string(dictionarySize));
        const Traced run = Compress(input, dictionarySize, d.delivery);
        ExpectWellFormedRun(run, input);
        EXPECT_TRUE(run.recorder->stream == reference.recorder->stream);
        EXPECT_EQ(WriteSizes(run.recorder->events), WriteSizes(reference.recorder->events));
      }
    }
  }
}

// Whatever the read callback leaves in `size`, the next request is for the
// rest of the chunk.
TEST(EngineRun, ChangesToTheReadSizeAreIgnored) {
  const Bytes input = TextLike(9999, 7);
  const Traced reference = Compress(input, 1024);
  for (uint32_t scribble : {0u, 1u, 7u, 4096u, 4097u, 0xFFFFFFFFu}) {
    for (Delivery delivery : {Delivery::kAll, Delivery::kRandom}) {
      SCOPED_TRACE(scribble);
      const Traced run = Compress(input, 1024, delivery, scribble);
      ExpectWellFormedRun(run, input);
      EXPECT_TRUE(run.recorder->stream == reference.recorder->stream);
    }
  }
}

// A callback that claims one byte more than it was asked for is held to what
// it was asked for, instead of moving the loop past the window.
TEST(EngineRun, AnOverclaimingReadIsHeldToTheRequest) {
  for (size_t size : {4096u, 4097u, 8192u, 12345u}) {
    SCOPED_TRACE(size);
    const Bytes input = TextLike(size, 8);
    const Traced reference = Compress(input, 4096);
    Traced run = Compress(input, 4096, Delivery::kOverclaim);
    EXPECT_EQ(run.result, 0u);
    EXPECT_TRUE(run.recorder->stream == reference.recorder->stream);
  }
}

TEST(EngineRun, UnknownDictionarySizesCallNothing) {
  for (uint32_t dictionarySize :
       {0u, 1u, 512u, 1023u, 1025u, 2047u, 2049u, 3000u, 4095u, 4097u, 8192u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(dictionarySize);
    const Traced run = Compress(TextLike(100, 9), dictionarySize);
    EXPECT_EQ(run.result, 1u);
    EXPECT_TRUE(run.recorder->events.empty());
    // No table built and no output started.
    EXPECT_TRUE(std::all_of(std::begin(run.workArea->symbolBits),
                            std::end(run.workArea->symbolBits), [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(run.workArea->outBlock), std::end(run.workArea->outBlock),
                            [](uint8_t v) { return v == 0; }));
  }
}

TEST(EngineRun, TheDictionaryOf2048Works) {
  const std::pair<const char*, Bytes> inputs[] = {
      {"empty", Bytes{}},
      {"text 30000", TextLike(30000, 10)},
      {"random 10000", RandomBytes(10000, 11)},
      {"alphabet 4, 20000", RandomBytes(20000, 12, 4)},
      {"zeros 9000", Bytes(9000, 0)},
  };
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    const Traced run = Compress(input, 2048);
    ExpectWellFormedRun(run, input);
    ASSERT_GE(run.recorder->stream.size(), 4u);
    EXPECT_EQ(run.recorder->stream[0], 0x00);
    EXPECT_EQ(run.recorder->stream[1], 0x05);
  }
}

// --- Where the stream ends relative to the blocks ----------------------------

// NoRepeatedPairs (test_data.h) over the byte values 8 to 255 gives the
// match finder nothing, so every byte goes out as a 9-bit literal.
TEST(EngineRun, TheFixtureRepeatsNoPair) {
  const Bytes bytes = NoRepeatedPairs(40000);
  ASSERT_EQ(bytes.size(), 40000u);
  std::set<std::pair<uint8_t, uint8_t>> pairs;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    EXPECT_TRUE(pairs.insert({bytes[i], bytes[i + 1]}).second) << "at " << i;
  }
}

struct BoundaryCase {
  const char* name;
  Bytes prefix;  // bytes 0 to 7 only, with one 2-byte match
  size_t literals;
  std::vector<uint32_t> writes;
};

TEST(EngineRun, WhereTheEndSymbolFallsDecidesTheLastWrite) {
  // 00 01 00 01: literals 00 01 and match (2, 1), 8 bits.
  const Bytes near = {0x00, 0x01, 0x00, 0x01};
  // 02 03 04 05 06 02 03: five literals and match (2, 4), 10 bits.
  const Bytes far = {0x02, 0x03, 0x04, 0x05, 0x06, 0x02, 0x03};
  const BoundaryCase cases[] = {
      // 18 + 8 + 1814 * 9 + 16 bits = 2046 bytes: the end symbol fills the
      // block, which goes out as it fills; the final write is empty.
      {"exactly one block", near, 1814, {2048, 0}},
      // 18 + 8 + 18198 * 9 + 16 bits = 20478 bytes: ten blocks.
      {"exactly ten blocks",
       near,
       18198,
       {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 0}},
      // 45 + 10 + 1810 * 9 + 16 bits: the end symbol ends inside byte 2047.
      {"ends inside the block's last byte", far, 1810, {2048}},
      // 9 bits more: one byte into the next block.
      {"one byte into the next block", far, 1811, {2048, 1}},
      {"one block short by a byte", near, 1813, {2047}},
  };
  for (const BoundaryCase& c : cases) {
    for (uint32_t dictionarySize : {1024u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + ", dictionary " + std::to_string(dictionarySize));
      Bytes input = c.prefix;
      const Bytes tail = NoRepeatedPairs(c.literals);
      input.insert(input.end(), tail.begin(), tail.end());
      const Traced run = Compress(input, dictionarySize);
      ExpectWellFormedRun(run, input);
      EXPECT_EQ(WriteSizes(run.recorder->events), c.writes);
    }
  }
}

}  // namespace
}  // namespace kx9
