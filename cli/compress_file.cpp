#include "cli/compress_file.h"

#include <memory>

#include "engine/engine.h"
#include "engine/work_area.h"

namespace kx9::cli {
namespace {

struct CompressIo {
  InputFile& input;
  OutputFile& output;
  Progress& progress;
  Crc32* crc;
};

// The engine asks for the rest of its chunk and asks again after a short
// read, so one read() per call is enough. Returning 0 is the only way to stop
// it; the reason (end, read error or an output that failed) stays with the
// files for the caller to find.
uint32_t ReadInput(uint8_t* buffer, uint32_t& size, void* param) {
  auto& io = *static_cast<CompressIo*>(param);
  if (io.output.failed()) {
    return 0;
  }
  const size_t n = io.input.Read(buffer, size);
  if (io.crc != nullptr) {
    io.crc->Update(buffer, n);
  }
  io.progress.Update(io.input.bytesRead());
  return static_cast<uint32_t>(n);
}

// The engine cannot be told that a write failed; OutputFile remembers it.
void WriteOutput(const uint8_t* buffer, const uint32_t& size, void* param) {
  auto& io = *static_cast<CompressIo*>(param);
  io.output.Write(buffer, size);
}

}  // namespace

bool CompressFile(InputFile& input, OutputFile& output, uint32_t dictionarySize, Progress& progress,
                  Crc32* crc) {
  // Value-initialised: every byte of the work area is zero, window included.
  const auto workArea = std::make_unique<EngineWorkArea>();
  CompressIo io{input, output, progress, crc};
  const uint32_t result = CompressStream(ReadInput, WriteOutput, *workArea, &io, dictionarySize);
  progress.Clear();
  return result == kCompressOk;
}

}  // namespace kx9::cli
