// SPDX-License-Identifier: MIT
// A host that links kx9_cmp.dll at build time, through its import library and
// the public header, instead of looking the entries up at run time. It checks
// that the import library's symbols resolve to the DLL's exported names and
// that each entry answers as it should.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kx9_cmp.h"

int main() {
  int failures = 0;
  auto expectZero = [&](const char* call, int32_t result) {
    if (result != 0) {
      std::printf("FAIL: %s = %d, expected 0\n", call, result);
      ++failures;
    }
  };
  expectZero("QAV_CompressOpen(1)", QAV_CompressOpen(KX9_TYPE_DICT_1024));
  expectZero("QAV_CompressGetExpandTable(0, 0, 0)", QAV_CompressGetExpandTable(0, 0, 0));
  expectZero("QAV_CompressClose(1)", QAV_CompressClose(KX9_TYPE_DICT_1024));

  // The single byte 41 on a fresh work area: one literal and the end symbol.
  const uint8_t input[] = {0x41};
  const uint8_t stream[] = {0x00, 0x04, 0x82, 0x02, 0xFE, 0x01};
  uint8_t destination[16] = {};
  const int32_t size =
      QAV_Compress(KX9_TYPE_DICT_1024, input, sizeof input, destination, sizeof destination);
  if (size != static_cast<int32_t>(sizeof stream) ||
      std::memcmp(destination, stream, sizeof stream) != 0) {
    std::printf("FAIL: QAV_Compress(1, {41}) gave %d bytes, not 00 04 82 02 FE 01\n", size);
    ++failures;
  }

  std::printf("linked_host: %s\n", failures == 0 ? "passed" : "failed");
  return failures == 0 ? 0 : 1;
}
