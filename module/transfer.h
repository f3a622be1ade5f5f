// SPDX-License-Identifier: MIT
// The memory transfer driver: runs the engine from one memory buffer into
// another of limited capacity.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// The state that ReadSource and WriteDestination share during one call. All
// counts are unsigned 32-bit: a host may pass buffers of up to 4 GiB - 1
// bytes, and a stream of 2 GiB or more must count on without overflowing.
struct TransferRecord {
  const uint8_t* srcBase;
  uint32_t srcPos;  // input bytes already delivered to the engine
  uint32_t srcSize;
  uint8_t* dstBase;
  uint32_t dstPos;  // bytes already stored in the destination
  uint32_t dstCapacity;
  // Total of the byte counts handed to WriteDestination before an overflow.
  // While no block has overflowed it equals dstPos, so it never wraps.
  uint32_t produced;
  uint32_t overflow;  // 1 once a block did not fit
};

// Compresses `length` bytes at `source` into `destination`, which may take
// `capacity` bytes, on `workArea` as it stands (its window is not cleared).
// Returns true with the stream's size in `streamSize` when the whole stream
// is stored; false when the engine refused the dictionary size or the stream
// did not fit (the destination then holds the blocks stored before the
// overflow). The caller keeps other runs off `workArea` meanwhile.
bool CompressBuffer(EngineWorkArea& workArea, const uint8_t* source, uint32_t length,
                    uint8_t* destination, uint32_t capacity, uint32_t dictionarySize,
                    uint32_t& streamSize);

// The engine callbacks; `param` is the call's TransferRecord.
uint32_t ReadSource(uint8_t* buffer, uint32_t& size, void* param);
void WriteDestination(const uint8_t* buffer, const uint32_t& size, void* param);

}  // namespace kx9
