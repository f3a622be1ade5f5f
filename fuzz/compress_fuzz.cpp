// SPDX-License-Identifier: MIT
// Fuzzes the compressor through its host entry point, and the engine
// against the reference engine.
//
// The first input byte picks the type, whether the work area is zeroed first
// and how tight the capacity is (bits 0 to 2), the dictionary of the engine
// comparison (bits 3 and 4) and how its reads are delivered (bits 5 to 7);
// the rest is the data. Every stream must decode back to the data with the
// strict decoder, a second run on a zeroed work area must give the same
// stream, and a stream that does not fit must come back as a verbatim copy.
//
// The engine and the reference engine must make the same stream, in the same
// write sizes, after the same read requests: on fresh work areas; then, on
// the same work areas, for the first half of the data (so that its last
// searches see the rest of the data left in the window); and on a pair of
// work areas kept across all inputs of the fuzzing run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "kx9_cmp.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/reference/reference_engine.h"
#include "tests/support/expand_buffer.h"
#include "tests/support/random.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// --- The engine against the reference engine ---------------------------------

template <typename WorkArea>
using CompressFn = uint32_t (*)(kx9::ReadBlockFn, kx9::WriteBlockFn, WorkArea&, void*,
                                const uint32_t&);

struct Trace {
  uint32_t result = 0;
  std::vector<uint8_t> stream;
  std::vector<uint32_t> writeSizes;
  std::vector<uint32_t> readRequests;
  bool operator==(const Trace&) const = default;
};

// Delivers the input whole or in random pieces of 1 to maxPiece bytes; the
// pieces depend only on the requests, so both engines get the same.
struct Feeder {
  const uint8_t* data;
  uint32_t size;
  uint32_t position;
  uint32_t maxPiece;  // 0: all that was asked for
  kx9::Random rng;
  Trace* trace;

  static uint32_t OnRead(uint8_t* buffer, uint32_t& asked, void* param) {
    auto& self = *static_cast<Feeder*>(param);
    self.trace->readRequests.push_back(asked);
    uint32_t count = std::min(asked, self.size - self.position);
    if (self.maxPiece != 0 && count > 1) {
      count = 1 + static_cast<uint32_t>(self.rng() % std::min(count, self.maxPiece));
    }
    if (count != 0) {
      std::memcpy(buffer, self.data + self.position, count);
    }
    self.position += count;
    return count;
  }

  static void OnWrite(const uint8_t* buffer, const uint32_t& size, void* param) {
    auto& self = *static_cast<Feeder*>(param);
    self.trace->writeSizes.push_back(size);
    self.trace->stream.insert(self.trace->stream.end(), buffer, buffer + size);
  }
};

template <typename WorkArea>
Trace RunEngine(CompressFn<WorkArea> compress, WorkArea& workArea, const uint8_t* data,
                uint32_t size, uint32_t dictionarySize, uint32_t maxPiece) {
  Trace trace;
  Feeder feeder{data, size, 0, maxPiece, kx9::Random(size + 1), &trace};
  trace.result = compress(Feeder::OnRead, Feeder::OnWrite, workArea, &feeder, dictionarySize);
  return trace;
}

struct WorkAreaPair {
  std::unique_ptr<kx9::EngineWorkArea> engine = std::make_unique<kx9::EngineWorkArea>();
  std::unique_ptr<kx9::reference::ReferenceWorkArea> reference =
      std::make_unique<kx9::reference::ReferenceWorkArea>();
};

// Runs both engines, each on its work area of `pair`, and aborts with a
// description when they differ in anything their callbacks saw.
// `earlierRuns` is the number of runs the work areas saw before.
void CompareEngines(const char* what, WorkAreaPair& pair, const uint8_t* data, uint32_t size,
                    uint32_t dictionarySize, uint32_t maxPiece, uint64_t earlierRuns) {
  const Trace engine =
      RunEngine(kx9::CompressStream, *pair.engine, data, size, dictionarySize, maxPiece);
  const Trace reference = RunEngine(kx9::reference::CompressStream, *pair.reference, data, size,
                                    dictionarySize, maxPiece);
  if (engine == reference) {
    return;
  }
  const auto diff = std::mismatch(engine.stream.begin(), engine.stream.end(),
                                  reference.stream.begin(), reference.stream.end());
  std::fprintf(stderr,
               "engine and reference differ (%s, %llu runs before): %u data bytes, "
               "dictionary %u, read pieces up to %u (0: whole); results %u / %u; streams of "
               "%zu / %zu bytes, first difference at byte %zu; %zu / %zu writes; %zu / %zu "
               "reads\n",
               what, static_cast<unsigned long long>(earlierRuns), size, dictionarySize, maxPiece,
               engine.result, reference.result, engine.stream.size(), reference.stream.size(),
               static_cast<size_t>(diff.first - engine.stream.begin()), engine.writeSizes.size(),
               reference.writeSizes.size(), engine.readRequests.size(),
               reference.readRequests.size());
  std::abort();
}

std::vector<uint8_t> Compress(int32_t type, const uint8_t* data, uint32_t size, uint32_t capacity,
                              int32_t& result) {
  // Room for the verbatim copy, whatever the capacity.
  std::vector<uint8_t> out(std::max<size_t>(size, capacity) + 1);
  result = QAV_Compress(type, data, size, out.data(), capacity);
  out.resize(static_cast<size_t>(result));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize == 0) {
    return 0;
  }
  const uint8_t control = input[0];
  const uint8_t* data = input + 1;
  const auto size = static_cast<uint32_t>(inputSize - 1);
  const int32_t type = (control & 1) != 0 ? KX9_TYPE_DICT_4096 : KX9_TYPE_DICT_1024;
  const bool zeroFirst = (control & 2) != 0;
  const bool tight = (control & 4) != 0;

  if (zeroFirst) {
    std::memset(&kx9::SharedWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  }
  int32_t result = 0;
  const uint32_t roomy = size + size / 8 + 64;
  const std::vector<uint8_t> stream = Compress(type, data, size, roomy, result);
  std::vector<uint8_t> decoded;
  const kx9::expand::ExpandResult expanded = kx9::expand::ExpandBuffer(stream, decoded);
  Check(expanded.error == kx9::expand::ExpandError::kNone);
  Check(expanded.dictionarySize == (type == KX9_TYPE_DICT_4096 ? 4096u : 1024u));
  Check(decoded.size() == size && (size == 0 || std::memcmp(decoded.data(), data, size) == 0));

  // The stream depends on the data and on what earlier runs left in the
  // window; on a zeroed work area only on the data.
  std::memset(&kx9::SharedWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  int32_t fresh1 = 0;
  int32_t fresh2 = 0;
  const std::vector<uint8_t> first = Compress(type, data, size, roomy, fresh1);
  std::memset(&kx9::SharedWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  const std::vector<uint8_t> second = Compress(type, data, size, roomy, fresh2);
  Check(first == second);

  // One byte short of the fresh stream: the data comes back verbatim.
  if (tight && first.size() > 0) {
    std::memset(&kx9::SharedWorkArea(), 0, sizeof(kx9::EngineWorkArea));
    int32_t shortResult = 0;
    const auto capacity = static_cast<uint32_t>(first.size() - 1);
    const std::vector<uint8_t> copy = Compress(type, data, size, capacity, shortResult);
    Check(shortResult == static_cast<int32_t>(size));
    Check(size == 0 || std::memcmp(copy.data(), data, size) == 0);
  }

  constexpr uint32_t kDictionaries[] = {1024, 2048, 4096, 2048};
  constexpr uint32_t kMaxPieces[] = {0, 0, 0, 0, 1, 7, 300, 4096};
  const uint32_t dictionarySize = kDictionaries[(control >> 3) & 3];
  const uint32_t maxPiece = kMaxPieces[control >> 5];
  WorkAreaPair fresh;
  CompareEngines("fresh work areas", fresh, data, size, dictionarySize, maxPiece, 0);
  CompareEngines("the first half of the data after all of it", fresh, data, size / 2,
                 dictionarySize, maxPiece, 1);

  // A difference here may depend on the inputs before this one, so the saved
  // input alone need not show it again.
  static WorkAreaPair kept;
  static uint64_t keptRuns = 0;
  CompareEngines("work areas kept across inputs", kept, data, size, dictionarySize, maxPiece,
                 keptRuns++);
  return 0;
}
