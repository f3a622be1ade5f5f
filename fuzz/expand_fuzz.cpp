// SPDX-License-Identifier: MIT
// libFuzzer target of the strict decoder. Whatever the bytes, the decoder
// must return (never crash, hang or touch memory it does not own), and its
// answer must not depend on how the input is cut into reads: the same input
// fed a few bytes at a time gives the same result and the same data.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "tests/support/expand_buffer.h"

namespace {

using kx9::expand::ExpandError;
using kx9::expand::ExpandResult;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "expand_fuzz: %s\n", what);
    std::abort();
  }
}

struct PieceIo {
  std::span<const uint8_t> stream;
  size_t pos = 0;
  size_t piece = 1;
  bool ended = false;
  std::vector<uint8_t> data;
  size_t writes = 0;
  size_t refuseAt = SIZE_MAX;  // index of the write call to refuse
};

size_t ReadPiece(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<PieceIo*>(param);
  Check(!io.ended, "read after the input ended");
  size_t n = std::min({capacity, io.piece, io.stream.size() - io.pos});
  if (n == 0) {
    io.ended = true;
    return 0;
  }
  std::memcpy(buffer, io.stream.data() + io.pos, n);
  io.pos += n;
  io.piece = io.piece % 7 + 1;  // 1 to 7 bytes, changing from read to read
  return n;
}

bool WritePiece(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<PieceIo*>(param);
  Check(size > 0, "empty write");
  if (io.writes++ == io.refuseAt) {
    return false;
  }
  io.data.insert(io.data.end(), data, data + size);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::span<const uint8_t> stream(bytes, size);

  std::vector<uint8_t> whole;
  const ExpandResult a = kx9::expand::ExpandBuffer(stream, whole);
  Check(a.error != ExpandError::kWriteRefused, "ExpandBuffer refused its own write");
  Check(a.dataBytes == whole.size(), "dataBytes differs from the data");
  Check(a.streamBytes <= size, "streamBytes beyond the input");
  if (a.error == ExpandError::kNone || a.error == ExpandError::kTruncated) {
    Check(a.streamBytes == size, "success or truncation before the end of the input");
  }
  Check((a.dictionarySize == 0) == (a.error == ExpandError::kBadLiteralMode ||
                                    a.error == ExpandError::kBadDictionaryCode ||
                                    (a.error == ExpandError::kTruncated && size < 2)),
        "dictionarySize does not match the header");
  Check(kx9::expand::ExpandErrorMessage(a.error)[0] != '\0', "empty message");

  PieceIo io;
  io.stream = stream;
  io.piece = 1 + size % 7;
  const ExpandResult b = kx9::expand::ExpandStream(ReadPiece, WritePiece, &io);
  Check(a.error == b.error && a.streamBytes == b.streamBytes && a.dataBytes == b.dataBytes &&
            a.dictionarySize == b.dictionarySize,
        "result depends on the read pieces");
  Check(io.data == whole, "data depends on the read pieces");

  if (io.writes > 0) {
    PieceIo refusing;
    refusing.stream = stream;
    refusing.piece = 4096;
    refusing.refuseAt = size % io.writes;
    const ExpandResult c = kx9::expand::ExpandStream(ReadPiece, WritePiece, &refusing);
    // A refused write stops the run, unless the stream's own fault came first.
    Check(c.error == ExpandError::kWriteRefused || c.error == a.error, "refusal not reported");
    Check(refusing.writes == refusing.refuseAt + 1, "write after a refusal");
    Check(std::equal(refusing.data.begin(), refusing.data.end(), whole.begin()) &&
              refusing.data.size() <= whole.size(),
          "refused run delivered other data");
  }
  return 0;
}
