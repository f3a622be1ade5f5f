// SPDX-License-Identifier: MIT
// The bit writer: packs fields least significant bit first into the output
// block and hands the stream to the write callback in kBlockSize blocks.
//
// Between two PutBits calls (and around each chunk's coding, where the loop
// keeps the state in a BitCursor), outBlock[0 .. outBytes) are complete bytes
// not yet handed out, outBlock[outBytes] holds the first outBits bits of the
// next byte, and every byte after it is 0. A block goes to writeFn as soon as
// its last byte is complete.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/work_area.h"
#include "format/bit_packer.h"
#include "format/bytes.h"

namespace kx9 {

// Writes the two header bytes and empties the rest of the block.
void StartOutput(EngineWorkArea& workArea);

// Sends the end symbol and hands the rest of the stream (0 to kBlockSize
// bytes) to writeFn: the run's last callback.
void FinishOutput(EngineWorkArea& workArea);

// Hands the complete bytes of the block (0 to kBlockSize - 1) to writeFn and
// starts the block again with the partial byte, for a flush.
void FlushOutput(EngineWorkArea& workArea);

// The bit writer's state in registers, for the compression loop's hot path:
// the stream's bit packer (format/bit_packer.h), which hands over 32 bits at
// a time, and the block's byte count. LoadCursor and StoreCursor move the
// state between the work area and the cursor around each chunk's coding, so
// every block that fills during a chunk has gone to writeFn before the next
// read, as with a writer that stores each byte as it completes.
struct BitCursor {
  format::BitPacker packer;
  uint32_t outBytes;  // complete bytes of the current block in outBlock
};

inline BitCursor LoadCursor(const EngineWorkArea& workArea) {
  // outBlock[outBytes] holds the outBits first bits of the next byte.
  return {{workArea.outBlock[workArea.outBytes], workArea.outBits}, workArea.outBytes};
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
  if (!cursor.packer.Add(nbits, value, word)) {
    return;
  }
  if (cursor.outBytes + 4 < kBlockSize) [[likely]] {
    format::StoreLittleEndian32(workArea.outBlock + cursor.outBytes, word);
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
  uint8_t byte;
  while (cursor.packer.TakeByte(byte)) {
    StoreByte(workArea, cursor, byte);
  }
  workArea.outBlock[cursor.outBytes] = static_cast<uint8_t>(cursor.packer.pending);
  std::memset(workArea.outBlock + cursor.outBytes + 1, 0, kOutBlockSize - cursor.outBytes - 1);
  workArea.outBytes = cursor.outBytes;
  workArea.outBits = cursor.packer.count;
}

// Appends the `nbits` (1 to 32) low bits of `value`, bit 0 first, with the
// state kept in the work area: for single fields outside the loop (the end
// symbol) and for tests. Requires: the bits of `value` from bit `nbits` up
// are 0.
void PutBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value);

}  // namespace kx9
