// SPDX-License-Identifier: MIT
#include "compress_file.h"

#include <algorithm>
#include <memory>

#include "kx9.h"

namespace kx9::cli {
namespace {

constexpr size_t kBufferBytes = size_t{64} * 1024;

struct CompressorFree {
  void operator()(kx9_compressor* compressor) const { kx9_compressor_free(compressor); }
};

}  // namespace

bool CompressFile(InputFile& input, OutputFile& output, uint32_t dictionarySize, int level,
                  unsigned threads, Progress& progress, Crc32* crc) {
  // Only the default level codes on several threads. Where they cannot be
  // had, one thread gives the same stream.
  kx9_options options = {sizeof(kx9_options), dictionarySize, level,
                         level == 0 ? std::min(threads, KX9_MAX_WORKERS) : 1};
  std::unique_ptr<kx9_compressor, CompressorFree> compressor(kx9_compressor_create(&options));
  if (compressor == nullptr && options.workers > 1) {
    options.workers = 1;
    compressor.reset(kx9_compressor_create(&options));
  }
  const auto inBuffer = std::make_unique<uint8_t[]>(kBufferBytes);
  const auto outBuffer = std::make_unique<uint8_t[]>(kBufferBytes);
  if (compressor == nullptr || kx9_compress_begin(compressor.get(), &options) != 0) {
    progress.Clear();
    return false;
  }
  kx9_in_buffer in = {inBuffer.get(), 0, 0};
  bool inputEnded = false;
  // A failed write ends the work: nothing more could be written. The reason
  // stays with `output`, as a read error stays with `input`.
  while (!output.failed()) {
    if (in.pos == in.size && !inputEnded) {
      const size_t n = input.Read(inBuffer.get(), kBufferBytes);
      if (crc != nullptr) {
        crc->Update(inBuffer.get(), n);
      }
      progress.Update(input.bytesRead());
      in = {inBuffer.get(), n, 0};
      inputEnded = n == 0;
    }
    kx9_out_buffer out = {outBuffer.get(), kBufferBytes, 0};
    const size_t result =
        kx9_compress_stream(compressor.get(), &out, &in, inputEnded ? KX9_FINISH : KX9_CONTINUE);
    if (kx9_is_error(result)) {
      progress.Clear();
      return false;
    }
    if (out.pos != 0) {
      output.Write(outBuffer.get(), out.pos);
    }
    if (inputEnded && result == 0) {
      break;
    }
  }
  progress.Clear();
  return true;
}

}  // namespace kx9::cli
