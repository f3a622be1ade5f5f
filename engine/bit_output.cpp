#include "engine/bit_output.h"

#include <cstring>

namespace kx9 {

void StartOutput(EngineWorkArea& workArea) {
  workArea.outBlock[0] = 0;  // literals are plain 8-bit values
  workArea.outBlock[1] = static_cast<uint8_t>(workArea.distLowBits);
  workArea.outBytes = 2;
  std::memset(workArea.outBlock + 2, 0, kOutBlockSize - 2);
  workArea.outBits = 0;
}

void PutBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value) {
  BitCursor cursor = LoadCursor(workArea);
  PutField(workArea, cursor, nbits, value);
  StoreCursor(workArea, cursor);
}

void FinishOutput(EngineWorkArea& workArea) {
  PutBits(workArea, workArea.symbolBits[kEndSymbol], workArea.symbolCodes[kEndSymbol]);
  if (workArea.outBits != 0) {
    ++workArea.outBytes;  // the partial byte counts whole; its high bits are 0
  }
  const uint32_t size = workArea.outBytes;
  workArea.writeFn(workArea.outBlock, size, workArea.param);
}

}  // namespace kx9
