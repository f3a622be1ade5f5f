// SPDX-License-Identifier: MIT
// The module's one work area, which every QAV_Compress call uses, and the
// lock that keeps the calls of several threads apart.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// CompressBuffer (transfer.h) on the shared work area, under the module's
// lock. Calls from several threads run one at a time, so each gives exactly
// the stream it would give had the calls been made one after another, in the
// order in which they took the lock.
bool CompressShared(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t capacity,
                    uint32_t dictionarySize, uint32_t& streamSize);

// The shared work area itself: zero when the module is loaded and never
// cleared by a call, so that bytes an earlier call left past the end of a
// later input take part in its last searches. Whoever touches it directly
// keeps every QAV_Compress call away meanwhile.
EngineWorkArea& SharedWorkArea();

}  // namespace kx9
