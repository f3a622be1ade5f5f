// SPDX-License-Identifier: MIT
// The memory transfer driver.
//
// The engine reads and writes only through callbacks; these two connect it to
// a source buffer and a destination of limited capacity. A stream that does
// not fit sets the record's overflow flag: from then on every block is
// dropped and the next read reports the end of the input, so the run ends
// early, and CompressBuffer answers false.
#include "module/transfer.h"

#include <cstring>

#include "engine/engine.h"

namespace kx9 {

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

bool CompressBuffer(EngineWorkArea& workArea, const uint8_t* source, uint32_t length,
                    uint8_t* destination, uint32_t capacity, uint32_t dictionarySize,
                    uint32_t& streamSize) {
  TransferRecord record{};
  record.srcBase = source;
  record.srcSize = length;
  record.dstBase = destination;
  record.dstCapacity = capacity;
  const uint32_t result =
      CompressStream(ReadSource, WriteDestination, workArea, &record, dictionarySize);
  if (result != kCompressOk || record.overflow == 1) {
    return false;
  }
  streamSize = record.produced;
  return true;
}

}  // namespace kx9
