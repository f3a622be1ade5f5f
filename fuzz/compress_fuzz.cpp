// Fuzzes the compressor through its host entry point.
//
// The first input byte picks the type, whether the work area is zeroed first
// and how tight the capacity is; the rest is the data. Every stream must
// decode back to the data with the strict decoder, a second run on a zeroed
// work area must give the same stream, and a stream that does not fit must
// come back as a verbatim copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "expand/expand.h"
#include "front/transfer.h"
#include "kx9_cmp.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::vector<uint8_t> Compress(int32_t type, const uint8_t* data, uint32_t size, uint32_t capacity,
                              int32_t& result) {
  // Room for the verbatim copy, whatever the capacity.
  std::vector<uint8_t> out(std::max<size_t>(size, capacity) + 1);
  result = QAV_Compress(type, data, size, out.data(), capacity);
  out.resize(static_cast<size_t>(result));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize == 0) {
    return 0;
  }
  const uint8_t control = input[0];
  const uint8_t* data = input + 1;
  const auto size = static_cast<uint32_t>(inputSize - 1);
  const int32_t type = (control & 1) != 0 ? KX9_TYPE_DICT_4096 : KX9_TYPE_DICT_1024;
  const bool zeroFirst = (control & 2) != 0;
  const bool tight = (control & 4) != 0;

  if (zeroFirst) {
    std::memset(&kx9::LibraryWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  }
  int32_t result = 0;
  const uint32_t roomy = size + size / 8 + 64;
  const std::vector<uint8_t> stream = Compress(type, data, size, roomy, result);
  std::vector<uint8_t> decoded;
  const kx9::expand::ExpandResult expanded = kx9::expand::ExpandBuffer(stream, decoded);
  Check(expanded.error == kx9::expand::ExpandError::kNone);
  Check(expanded.dictionarySize == (type == KX9_TYPE_DICT_4096 ? 4096u : 1024u));
  Check(decoded.size() == size && (size == 0 || std::memcmp(decoded.data(), data, size) == 0));

  // The stream depends on the data and on what earlier runs left in the
  // window; on a zeroed work area only on the data.
  std::memset(&kx9::LibraryWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  int32_t fresh1 = 0;
  int32_t fresh2 = 0;
  const std::vector<uint8_t> first = Compress(type, data, size, roomy, fresh1);
  std::memset(&kx9::LibraryWorkArea(), 0, sizeof(kx9::EngineWorkArea));
  const std::vector<uint8_t> second = Compress(type, data, size, roomy, fresh2);
  Check(first == second);

  // One byte short of the fresh stream: the data comes back verbatim.
  if (tight && first.size() > 0) {
    std::memset(&kx9::LibraryWorkArea(), 0, sizeof(kx9::EngineWorkArea));
    int32_t shortResult = 0;
    const auto capacity = static_cast<uint32_t>(first.size() - 1);
    const std::vector<uint8_t> copy = Compress(type, data, size, capacity, shortResult);
    Check(shortResult == static_cast<int32_t>(size));
    Check(size == 0 || std::memcmp(copy.data(), data, size) == 0);
  }
  return 0;
}
