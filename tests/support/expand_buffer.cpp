// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tests/support/expand_buffer.h"

namespace kx9::expand {
namespace {

// ExpandBuffer's callbacks: the stream from a span, the data into a vector.
struct BufferIo {
  std::span<const uint8_t> stream;
  size_t pos;
  std::vector<uint8_t>* data;
};

// Each call takes up where `pos` stopped and gives 0 once the span is used up: 10 bytes at a
// capacity of 4 come as 4, 4, 2, 0.
size_t ReadFromSpan(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<BufferIo*>(param);
  const size_t n = std::min(capacity, io.stream.size() - io.pos);
  // An empty span may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n != 0) {
    std::memcpy(buffer, io.stream.data() + io.pos, n);
    io.pos += n;
  }
  return n;
}

bool AppendToVector(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<BufferIo*>(param);
  io.data->insert(io.data->end(), data, data + size);
  return true;
}

}  // namespace

ExpandResult ExpandBuffer(std::span<const uint8_t> stream, std::vector<uint8_t>& data) {
  // AppendToVector only adds at the end, so old contents would stay in front of the decoded data.
  data.clear();
  BufferIo io{stream, 0, &data};
  return ExpandStream(ReadFromSpan, AppendToVector, &io);
}

}  // namespace kx9::expand
