#include "cli/expand_file.h"

#include <string>

namespace kx9::cli {
namespace {

struct ExpandIo {
  InputFile& input;
  OutputFile* output;
  Progress& progress;
};

size_t ReadStream(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<ExpandIo*>(param);
  const size_t n = io.input.Read(buffer, capacity);
  io.progress.Update(io.input.bytesRead());
  return n;
}

bool WriteData(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<ExpandIo*>(param);
  return io.output == nullptr || io.output->Write(data, size);
}

}  // namespace

expand::ExpandResult ExpandFile(InputFile& input, OutputFile* output, Progress& progress) {
  ExpandIo io{input, output, progress};
  const expand::ExpandResult result = expand::ExpandStream(ReadStream, WriteData, &io);
  progress.Clear();
  return result;
}

std::string DescribeStreamFault(const expand::ExpandResult& result) {
  using expand::ExpandError;
  const std::string what = expand::ExpandErrorMessage(result.error);
  if (result.error == ExpandError::kBadLiteralMode ||
      result.error == ExpandError::kBadDictionaryCode) {
    return "not a kx9 stream (" + what + ")";
  }
  if (result.error == ExpandError::kTruncated && result.streamBytes == 0) {
    return "not a kx9 stream (the file is empty)";
  }
  if (result.error == ExpandError::kTruncated) {
    return "damaged stream: " + what + " (after " + std::to_string(result.streamBytes) + " bytes)";
  }
  return "damaged stream: " + what + " (at stream byte " + std::to_string(result.streamBytes) + ")";
}

}  // namespace kx9::cli
