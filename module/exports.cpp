// SPDX-License-Identifier: MIT
// The four entry points that a host program looks up by name.
//
// QAV_Compress does the work: it compresses into the destination, or stores
// the input verbatim when the type names no dictionary or the stream does not
// fit. The other three complete the host's interface for a compressor module:
// the open and close hooks of both dictionaries have nothing to set up or
// release (the module is ready once loaded), and there is no expansion table,
// so all three answer 0.
#include <cstring>

#include "kx9_cmp.h"
#include "module/shared_work_area.h"

extern "C" {

KX9_API int32_t KX9_CALL QAV_CompressOpen(int32_t /*type*/) {
  return 0;
}

KX9_API int32_t KX9_CALL QAV_CompressClose(int32_t /*type*/) {
  return 0;
}

KX9_API int32_t KX9_CALL QAV_CompressGetExpandTable(int32_t /*first*/, int32_t /*second*/,
                                                    int32_t /*third*/) {
  return 0;  // this library offers no table for expansion
}

KX9_API int32_t KX9_CALL QAV_Compress(int32_t type, const void* source, uint32_t length,
                                      void* destination, uint32_t capacity) {
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t count = 0;
  bool compressed = false;
  switch (type) {
    case KX9_TYPE_DICT_1024:
      compressed = kx9::CompressShared(in, length, out, capacity, kx9::kDictionary1K, count);
      break;
    case KX9_TYPE_DICT_4096:
      compressed = kx9::CompressShared(in, length, out, capacity, kx9::kDictionary4K, count);
      break;
    default:
      break;
  }
  if (!compressed) {
    // No stream, or none that fits: store the input as it is.
    if (length != 0) {
      std::memcpy(out, in, length);
    }
    count = length;
  }
  // The count's bit pattern: a count of 2^31 or more reads as negative here
  // and as itself to a host that takes the result as unsigned.
  return static_cast<int32_t>(count);
}

}  // extern "C"
