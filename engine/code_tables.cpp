// SPDX-License-Identifier: MIT
#include "engine/code_tables.h"

#include <algorithm>

#include "format/codes.h"
#include "format/fields.h"

namespace kx9 {

// Expands the format's fixed codes into flat work area arrays that SendLiteral and SendMatch index
// directly; PrepareRun calls it once the dictionary size is accepted.
void BuildCodeTables(EngineWorkArea& workArea) {
  using namespace format;
  for (uint32_t b = 0; b < kLiteralCount; ++b) {
    const Field literal = LiteralField(static_cast<uint8_t>(b));
    workArea.symbolBits[b] = static_cast<uint8_t>(literal.bits);
    workArea.symbolCodes[b] = static_cast<uint16_t>(literal.value);
  }
  // Indexes 256 to 773: the lengths 2 to 519, the last of them the end symbol.
  for (uint32_t length = kMinMatchLength; length <= kEndLength; ++length) {
    const Field field = LengthField(length);
    // SendMatch forms the same sum: length 2 lands at 256, just past the literals, so the base is
    // 254.
    workArea.symbolBits[kLengthSymbolBase + length] = static_cast<uint8_t>(field.bits);
    workArea.symbolCodes[kLengthSymbolBase + length] = static_cast<uint16_t>(field.value);
  }
  // The source array sets the count, so distCodes needs room for all of it; SendMatch indexes it
  // by offset >> lowBits.
  std::copy(fixedDistCodes.begin(), fixedDistCodes.end(), workArea.distCodes);
  std::copy(fixedDistCodeBits.begin(), fixedDistCodeBits.end(), workArea.distCodeBits);
}

}  // namespace kx9
