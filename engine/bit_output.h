// The bit writer: packs fields least significant bit first into the output
// block and hands the stream to the write callback in kBlockSize blocks.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// Writes the two header bytes and empties the rest of the block.
void StartOutput(EngineWorkArea& workArea);

// Appends the `nbits` (1 to 16) low bits of `value`, bit 0 first. Requires:
// the bits of `value` from bit `nbits` up are 0.
void PutBits(EngineWorkArea& workArea, uint32_t nbits, uint32_t value);

// Hands the full block to writeFn and starts the next one with the carried
// byte. Called only by PutBits, when outBytes reaches kBlockSize.
void FlushOutBlock(EngineWorkArea& workArea);

// Sends the end symbol and hands the rest of the stream (0 to kBlockSize
// bytes) to writeFn: the run's last callback.
void FinishOutput(EngineWorkArea& workArea);

}  // namespace kx9
