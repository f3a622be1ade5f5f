// SPDX-License-Identifier: MIT
#include "engine/bit_output.h"

#include <cstring>

#include "format/fields.h"

namespace kx9 {

void StartOutput(EngineWorkArea& workArea) {
  const format::Field header = format::HeaderField(workArea.distLowBits);
  workArea.outBlock[0] = static_cast<uint8_t>(header.value);
  workArea.outBlock[1] = static_cast<uint8_t>(header.value >> 8);
  workArea.outBytes = format::kHeaderBytes;
  // Sets up the rule that everything after the partial byte is 0; with outBits at 0 the next byte
  // starts empty.
  std::memset(workArea.outBlock + format::kHeaderBytes, 0, kOutBlockSize - format::kHeaderBytes);
  workArea.outBits = 0;
}

void PutBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value) {
  BitCursor cursor = LoadCursor(workArea);
  PutField(workArea, cursor, nbits, value);
  StoreCursor(workArea, cursor);
}

void FinishOutput(EngineWorkArea& workArea) {
  PutBits(workArea, workArea.symbolBits[format::kEndSymbol],
          workArea.symbolCodes[format::kEndSymbol]);
  // StoreCursor() leaves outBytes below kBlockSize, so the extra byte makes at most a full block.
  if (workArea.outBits != 0) {
    ++workArea.outBytes;  // the partial byte counts whole; its high bits are 0
  }
  const uint32_t size = workArea.outBytes;
  workArea.writeFn(workArea.outBlock, size, workArea.param);
}

void FlushOutput(EngineWorkArea& workArea) {
  const uint32_t size = workArea.outBytes;
  // A partial byte alone cannot go out; it stays where it is, in outBlock[0].
  if (size == 0) {
    return;
  }
  workArea.writeFn(workArea.outBlock, size, workArea.param);
  // outBits is left alone, since only the byte's place changes: with 5 complete bytes and 3 bits
  // pending, outBlock[5] moves to the front and still holds 3 bits.
  workArea.outBlock[0] = workArea.outBlock[size];
  std::memset(workArea.outBlock + 1, 0, kOutBlockSize - 1);
  workArea.outBytes = 0;
}

}  // namespace kx9
