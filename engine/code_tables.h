// SPDX-License-Identifier: MIT
// The work area's code tables, filled from the stream's fixed codes
// (format/codes.h) at the start of every run.
#pragma once

#include "engine/work_area.h"

namespace kx9 {

// Fills symbolBits/symbolCodes (all kSymbolCount entries: each literal's and
// each length's field, so a literal or a match length costs one lookup) and
// distCodeBits/distCodes. Reads no field of the work area.
void BuildCodeTables(EngineWorkArea& workArea);

}  // namespace kx9
