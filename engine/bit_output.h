// The bit writer: packs fields least significant bit first into the output
// block and hands the stream to the write callback in kBlockSize blocks.
//
// Between two PutBits calls, outBlock[0 .. outBytes) are complete bytes not
// yet handed out, outBlock[outBytes] holds the first outBits bits of the next
// byte, and every byte after it is 0.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/work_area.h"

namespace kx9 {

// Writes the two header bytes and empties the rest of the block.
void StartOutput(EngineWorkArea& workArea);

// Hands the full block to writeFn and starts the next one with the carried
// byte. Called only by PutBits, when outBytes reaches kBlockSize.
void FlushOutBlock(EngineWorkArea& workArea);

// Appends up to 8 bits. The bits that do not fit the current byte go to the
// next one, which may be the carried byte at index kBlockSize.
inline void PutByteBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value) {
  uint8_t* const out = workArea.outBlock;
  out[workArea.outBytes] |= static_cast<uint8_t>(value << workArea.outBits);
  const uint32_t total = workArea.outBits + nbits;
  if (total > 8) {
    ++workArea.outBytes;
    out[workArea.outBytes] = static_cast<uint8_t>(value >> (8 - workArea.outBits));
    workArea.outBits = total - 8;
  } else {
    workArea.outBits = total % 8;
    if (workArea.outBits == 0) {
      ++workArea.outBytes;
    }
  }
  if (workArea.outBytes >= kBlockSize) {
    FlushOutBlock(workArea);
  }
}

// Appends the `nbits` (1 to 16) low bits of `value`, bit 0 first. Requires:
// the bits of `value` from bit `nbits` up are 0.
//
// A field with the bits before it in its first byte spans at most 23 bits, so
// it touches at most 3 bytes. Away from the block's end it goes in with one
// 4-byte OR (the bytes after the current one are 0, so nothing else
// changes). In the block's last byte it goes in 8 bits at a time, so that
// only the carried byte at index kBlockSize receives bits past the block.
// Both give the same bytes and hand out the same blocks.
inline void PutBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    if (workArea.outBytes + sizeof(uint32_t) <= kOutBlockSize) [[likely]] {
      uint8_t* const at = workArea.outBlock + workArea.outBytes;
      uint32_t word;
      std::memcpy(&word, at, sizeof word);
      word |= value << workArea.outBits;
      std::memcpy(at, &word, sizeof word);
      const uint32_t total = workArea.outBits + nbits;
      workArea.outBytes += total / 8;
      workArea.outBits = total % 8;
      if (workArea.outBytes >= kBlockSize) {
        FlushOutBlock(workArea);
      }
      return;
    }
  }
  if (nbits > 8) {
    PutByteBits(workArea, 8, value & 0xFF);
    nbits -= 8;
    value >>= 8;
  }
  PutByteBits(workArea, nbits, value);
}

// Sends the end symbol and hands the rest of the stream (0 to kBlockSize
// bytes) to writeFn: the run's last callback.
void FinishOutput(EngineWorkArea& workArea);

// The bit writer's state in registers, for the compression loop's hot path.
// Fields go into a 64-bit accumulator with one shift and one OR; whenever 32
// bits are pending they are stored as one 4-byte word. The bytes, the blocks
// handed to writeFn and the moments at which they go out relative to the
// reads are those of PutBits: a block goes out as soon as its last byte is
// complete, and LoadCursor / StoreCursor move the state between the work area
// and the cursor around each chunk's coding, so reads see the same writes
// before them.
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
  cursor.pending |= uint64_t{value} << cursor.count;
  cursor.count += nbits;
  if (cursor.count < 32) {
    return;
  }
  const auto word = static_cast<uint32_t>(cursor.pending);
  if (std::endian::native == std::endian::little && cursor.outBytes + 4 < kBlockSize) [[likely]] {
    std::memcpy(workArea.outBlock + cursor.outBytes, &word, sizeof word);
    cursor.outBytes += 4;
  } else {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      StoreByte(workArea, cursor, static_cast<uint8_t>(word >> shift));
    }
  }
  cursor.pending >>= 32;
  cursor.count -= 32;
}

// Puts the cursor's state back into the work area: complete bytes into the
// block, the partial byte into outBlock[outBytes] with outBits, and zeros
// after it, as PutBits leaves them.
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

}  // namespace kx9
