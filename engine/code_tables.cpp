#include "engine/code_tables.h"

#include <algorithm>

namespace kx9 {

void BuildCodeTables(EngineWorkArea& workArea) {
  // A literal is a 0 flag bit followed by its 8 bits.
  for (uint32_t b = 0; b < kLiteralCount; ++b) {
    workArea.symbolBits[b] = 9;
    workArea.symbolCodes[b] = static_cast<uint16_t>(2 * b);
  }
  // A length symbol is a 1 flag bit, the group's code and the offset of the
  // length within the group, combined so a match length costs one PutBits.
  uint32_t i = kLiteralCount;
  for (uint32_t g = 0; g < kLengthGroupCount; ++g) {
    const uint32_t extraBits = fixedLenExtraBits[g];
    const uint32_t codeBits = fixedLenCodeBits[g];
    for (uint32_t k = 0; k < (1u << extraBits); ++k, ++i) {
      workArea.symbolBits[i] = static_cast<uint8_t>(extraBits + codeBits + 1);
      workArea.symbolCodes[i] =
          static_cast<uint16_t>((k << (codeBits + 1)) | (uint32_t{fixedLenCodes[g]} << 1) | 1u);
    }
  }
  std::copy(fixedDistCodes.begin(), fixedDistCodes.end(), workArea.distCodes);
  std::copy(fixedDistCodeBits.begin(), fixedDistCodeBits.end(), workArea.distCodeBits);
}

}  // namespace kx9
