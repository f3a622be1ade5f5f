// SPDX-License-Identifier: MIT
// The engine and the reference engine on one input, with everything each
// run showed its callbacks, for tests that check a fast path of the engine
// against the straightforward one. Header only: a test that includes it
// links kx9_engine and kx9_reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/reference/reference_engine.h"
#include "tests/support/test_data.h"

namespace kx9 {

// What a run showed its callbacks.
struct RunTrace {
  uint32_t result = 0;
  Bytes stream;
  std::vector<uint32_t> writeSizes;
  std::vector<uint32_t> readRequests;  // the size asked for on entry to each read
  bool sawStaleIndex = false;          // the engine coded a chunk without its index
};

namespace engine_pair_detail {

struct Feeder {
  std::span<const uint8_t> input;
  size_t position = 0;
  RunTrace* trace = nullptr;
  const EngineWorkArea* engine = nullptr;  // the engine's work area, or none

  static uint32_t OnRead(uint8_t* buffer, uint32_t& size, void* param) {
    auto& self = *static_cast<Feeder*>(param);
    self.trace->readRequests.push_back(size);
    if (self.engine != nullptr && self.engine->indexStale != 0) {
      self.trace->sawStaleIndex = true;
    }
    const size_t count = std::min<size_t>(size, self.input.size() - self.position);
    if (count != 0) {
      std::memcpy(buffer, self.input.data() + self.position, count);
    }
    self.position += count;
    return static_cast<uint32_t>(count);
  }

  static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Feeder*>(param);
    self.trace->writeSizes.push_back(size);
    self.trace->stream.insert(self.trace->stream.end(), buffer, buffer + size);
  }
};

}  // namespace engine_pair_detail

// The engine on `workArea` as it stands; with `keys`, those replace the ones
// PrepareRun drew.
inline RunTrace RunEngine(EngineWorkArea& workArea, std::span<const uint8_t> input,
                          uint32_t dictionarySize,
                          const std::optional<IndexKeys>& keys = std::nullopt) {
  RunTrace trace;
  engine_pair_detail::Feeder feeder{input, 0, &trace, &workArea};
  using engine_pair_detail::Feeder;
  trace.result = PrepareRun(Feeder::OnRead, Feeder::OnWrite, workArea, &feeder, dictionarySize);
  if (trace.result == kCompressOk) {
    if (keys) {
      workArea.indexKeys = *keys;
    }
    RunCompression(workArea);
  }
  return trace;
}

inline RunTrace RunReference(reference::ReferenceWorkArea& workArea, std::span<const uint8_t> input,
                             uint32_t dictionarySize) {
  RunTrace trace;
  engine_pair_detail::Feeder feeder{input, 0, &trace, nullptr};
  using engine_pair_detail::Feeder;
  trace.result =
      reference::CompressStream(Feeder::OnRead, Feeder::OnWrite, workArea, &feeder, dictionarySize);
  return trace;
}

// Both runs alike in result, stream, write sizes and read requests.
inline ::testing::AssertionResult SameRuns(const RunTrace& engine, const RunTrace& reference) {
  if (engine.result == reference.result && engine.stream == reference.stream &&
      engine.writeSizes == reference.writeSizes && engine.readRequests == reference.readRequests) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  if (engine.result != reference.result) {
    failure << "results " << engine.result << " and " << reference.result << "; ";
  }
  if (engine.stream != reference.stream) {
    const auto diff = std::mismatch(engine.stream.begin(), engine.stream.end(),
                                    reference.stream.begin(), reference.stream.end());
    failure << "streams of " << engine.stream.size() << " and " << reference.stream.size()
            << " bytes differ from byte " << (diff.first - engine.stream.begin()) << "; ";
  }
  if (engine.writeSizes != reference.writeSizes) {
    failure << "writes differ (" << engine.writeSizes.size() << " and "
            << reference.writeSizes.size() << " calls); ";
  }
  if (engine.readRequests != reference.readRequests) {
    failure << "reads differ (" << engine.readRequests.size() << " and "
            << reference.readRequests.size() << " calls)";
  }
  return failure;
}

// A pair of work areas, one per engine, kept across runs.
struct EnginePair {
  std::unique_ptr<EngineWorkArea> engine = std::make_unique<EngineWorkArea>();
  std::unique_ptr<reference::ReferenceWorkArea> reference =
      std::make_unique<reference::ReferenceWorkArea>();
};

}  // namespace kx9
