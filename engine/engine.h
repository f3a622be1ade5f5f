// The compression engine's single entry.
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

enum CompressResult : uint32_t {
  // The input was read to its end and the whole stream, ending with the end
  // symbol, was handed to writeFn.
  kCompressOk = 0,
  // The dictionary size is not 1024, 2048 or 4096; no callback was called.
  kCompressBadDictionary = 1,
};

// Compresses everything readFn delivers into one stream handed to writeFn.
// `param` is passed back unchanged to both callbacks. The work area is reused
// as it stands: its window is never cleared, so bytes that an earlier run left
// past the end of this input take part in the last searches (they never become
// data in the stream, but they can change the tokens chosen there).
uint32_t CompressStream(ReadBlockFn readFn, WriteBlockFn writeFn, EngineWorkArea& workArea,
                        void* param, const uint32_t& dictionarySize);

// One whole run, from the stream header to the last write. Requires: the
// parameter fields and code tables of `workArea` are set (CompressStream does
// this first).
void RunCompression(EngineWorkArea& workArea);

}  // namespace kx9
