// The bit writer: packs fields least significant bit first into the output
// block and hands the stream to the write callback in kBlockSize blocks.
//
// Between two PutBits calls (and around each chunk's coding, where the loop
// keeps the state in a BitCursor), outBlock[0 .. outBytes) are complete bytes
// not yet handed out, outBlock[outBytes] holds the first outBits bits of the
// next byte, and every byte after it is 0. A block goes to writeFn as soon as
// its last byte is complete.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/work_area.h"

namespace kx9 {

// Writes the two header bytes and empties the rest of the block.
void StartOutput(EngineWorkArea& workArea);

// Sends the end symbol and hands the rest of the stream (0 to kBlockSize
// bytes) to writeFn: the run's last callback.
void FinishOutput(EngineWorkArea& workArea);

// The bit writer's state in registers, for the compression loop's hot path.
// Fields go into a 64-bit accumulator with one shift and one OR; whenever 32
// bits are pending they are stored as one 4-byte word. LoadCursor and
// StoreCursor move the state between the work area and the cursor around each
// chunk's coding, so every block that fills during a chunk has gone to
// writeFn before the next read, as with a writer that stores each byte as it
// completes.
struct BitCursor {
  uint64_t pending;   // bits not yet stored, the next to go out in bit 0
  uint32_t count;     // how many bits are pending: below 32 between calls
  uint32_t outBytes;  // complete bytes of the current block in outBlock
};

inline BitCursor LoadCursor(const EngineWorkArea& workArea) {
  // outBlock[outBytes] holds the outBits first bits of the next byte.
  return {workArea.outBlock[workArea.outBytes], workArea.outBits, workArea.outBytes};
}

// Stores one complete byte; hands out the block when it is full.
inline void StoreByte(EngineWorkArea& workArea, BitCursor& cursor, uint8_t byte) {
  workArea.outBlock[cursor.outBytes++] = byte;
  if (cursor.outBytes == kBlockSize) {
    const uint32_t size = kBlockSize;
    workArea.writeFn(workArea.outBlock, size, workArea.param);
    cursor.outBytes = 0;
  }
}

// Appends the `nbits` (1 to 32) low bits of `value`, bit 0 first. Requires:
// the bits of `value` from bit `nbits` up are 0.
inline void PutField(EngineWorkArea& workArea, BitCursor& cursor, uint32_t nbits, uint32_t value) {
  uint32_t word;  // the next 32 stream bits, once that many are pending
  if constexpr (sizeof(void*) >= sizeof(uint64_t)) {
    cursor.pending |= uint64_t{value} << cursor.count;
    cursor.count += nbits;
    if (cursor.count < 32) {
      return;
    }
    word = static_cast<uint32_t>(cursor.pending);
    cursor.pending >>= 32;
    cursor.count -= 32;
  } else {
    // A 32-bit build shifts 64-bit values in several steps; fewer than 32
    // bits are pending between calls, so 32-bit shifts do the same work.
    const uint32_t total = cursor.count + nbits;
    word = static_cast<uint32_t>(cursor.pending) | (value << cursor.count);
    if (total < 32) {
      cursor.pending = word;
      cursor.count = total;
      return;
    }
    cursor.pending = (value >> 1) >> (31 - cursor.count);  // the bits that did not fit
    cursor.count = total - 32;
  }
  if (std::endian::native == std::endian::little && cursor.outBytes + 4 < kBlockSize) [[likely]] {
    std::memcpy(workArea.outBlock + cursor.outBytes, &word, sizeof word);
    cursor.outBytes += 4;
  } else {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      StoreByte(workArea, cursor, static_cast<uint8_t>(word >> shift));
    }
  }
}

// Puts the cursor's state back into the work area: complete bytes into the
// block, the partial byte into outBlock[outBytes] with outBits, and zeros
// after it.
inline void StoreCursor(EngineWorkArea& workArea, BitCursor& cursor) {
  while (cursor.count >= 8) {
    StoreByte(workArea, cursor, static_cast<uint8_t>(cursor.pending));
    cursor.pending >>= 8;
    cursor.count -= 8;
  }
  workArea.outBlock[cursor.outBytes] = static_cast<uint8_t>(cursor.pending);
  std::memset(workArea.outBlock + cursor.outBytes + 1, 0, kOutBlockSize - cursor.outBytes - 1);
  workArea.outBytes = cursor.outBytes;
  workArea.outBits = cursor.count;
}

// Appends the `nbits` (1 to 32) low bits of `value`, bit 0 first, with the
// state kept in the work area: for single fields outside the loop (the end
// symbol) and for tests. Requires: the bits of `value` from bit `nbits` up
// are 0.
void PutBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value);

}  // namespace kx9
