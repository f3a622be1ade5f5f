// The fixed prefix codes of the stream format and the work-area code tables
// built from them.
#pragma once

#include <array>
#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// Per length group (0 to 15): extra bits, code length and code value. A code
// value holds the code's first bit in bit 0, so PutBits sends it in order.
extern const std::array<uint8_t, kLengthGroupCount> fixedLenExtraBits;
extern const std::array<uint8_t, kLengthGroupCount> fixedLenCodeBits;
extern const std::array<uint8_t, kLengthGroupCount> fixedLenCodes;
// Per distance code (0 to 63): code length and code value.
extern const std::array<uint8_t, kDistCodeCount> fixedDistCodeBits;
extern const std::array<uint8_t, kDistCodeCount> fixedDistCodes;

// Fills symbolBits/symbolCodes (all kSymbolCount entries) and
// distCodeBits/distCodes. Reads no field of the work area.
void BuildCodeTables(EngineWorkArea& workArea);

}  // namespace kx9
