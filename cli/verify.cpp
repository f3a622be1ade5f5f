// SPDX-License-Identifier: MIT
#include "verify.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "crc32.h"
#include "expand_file.h"
#include "report.h"

namespace kx9::cli {
namespace {

constexpr size_t kCompareBytes = size_t{64} * 1024;

// Reaches both callbacks through the decoder's `param`: the reader advances the stream fields, the
// comparer the rest, and VerifyStream() takes its verdict from them afterwards.
struct VerifyIo {
  const OutputFile* stream = nullptr;
  uint64_t streamOffset = 0;
  int streamError = 0;

  InputFile* input = nullptr;  // null: compare length and CRC-32 only
  std::unique_ptr<uint8_t[]> scratch;
  Crc32 crc;

  uint64_t decodedBytes = 0;
  bool mismatch = false;
  uint64_t mismatchAt = 0;
};

// Returns 0 for a failed read just as for one that yields no bytes; `streamError` tells them
// apart.
size_t ReadWrittenStream(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<VerifyIo*>(param);
  const int64_t n = io.stream->ReadBack(io.streamOffset, buffer, capacity);
  if (n < 0) {
    io.streamError = errno;
    return 0;
  }
  io.streamOffset += static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

// Holds each decoded piece against the same bytes of the input; stops the
// decoder at the first difference.
bool CompareWithInput(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<VerifyIo*>(param);
  if (io.input == nullptr) {
    io.crc.Update(data, size);
    io.decodedBytes += size;
    return true;
  }
  while (size > 0) {
    const size_t piece = std::min(size, kCompareBytes);
    // A short read, at the input's end or on an error, leaves `got` below `piece`, so `same` is
    // too and it counts as a difference. VerifyStream() therefore asks input.failed() before it
    // looks at `mismatch`.
    const size_t got = io.input->ReadFull(io.scratch.get(), piece);
    const size_t same =
        static_cast<size_t>(std::mismatch(data, data + got, io.scratch.get()).first - data);
    if (same < piece) {
      io.mismatch = true;
      // Counted from 0: after 65536 equal bytes, a piece of which the first 10 agree gives 65546.
      io.mismatchAt = io.decodedBytes + same;
      return false;
    }
    io.decodedBytes += piece;
    data += piece;
    size -= piece;
  }
  return true;
}

}  // namespace

std::string VerifyStream(const OutputFile& stream, InputFile& input, uint64_t inputBytes,
                         uint32_t inputCrc) {
  VerifyIo io;
  io.stream = &stream;
  if (input.canReread()) {
    if (!input.Rewind()) {
      return "cannot read the input again to verify: " + ErrnoText(input.error());
    }
    io.input = &input;
    io.scratch.reset(new uint8_t[kCompareBytes]);
  }

  const ExpandOutcome outcome = ExpandThrough(ReadWrittenStream, CompareWithInput, &io);

  // Causes come before consequences: a failed read back reaches the decoder as a read of no bytes,
  // and a difference stops it too, so `outcome` is consulted only after these checks.
  if (io.streamError != 0) {
    return "verification failed: cannot read the new stream back: " + ErrnoText(io.streamError);
  }
  if (input.failed()) {
    return "verification failed: read error on the input: " + ErrnoText(input.error());
  }
  if (io.mismatch) {
    return "verification failed: the decoded data differs from the input at byte " +
           std::to_string(io.mismatchAt);
  }
  if (outcome.stop == DecodeStop::kNoMemory) {
    return "verification failed: out of memory";
  }
  if (outcome.stop == DecodeStop::kStreamFault) {
    return std::string("verification failed: the new stream does not decode: ") +
           kx9_error_string(outcome.report.error);
  }
  if (io.input != nullptr) {
    // The comparison covers just as many bytes as were decoded, so one more is asked for to find
    // an input that goes on. One that ends early was caught as a mismatch.
    uint8_t extra = 0;
    if (input.ReadFull(&extra, 1) != 0) {
      return "verification failed: the input is longer than the decoded data (did it change "
             "while being compressed?)";
    }
    // Nothing read can mean an error as well as the end.
    if (input.failed()) {
      return "verification failed: read error on the input: " + ErrnoText(input.error());
    }
    // The input as it is now matches the stream, yet not the length counted during compression.
    if (io.decodedBytes != inputBytes) {
      return "verification failed: the input changed while being compressed";
    }
    return "";
  }
  if (io.decodedBytes != inputBytes || io.crc.value() != inputCrc) {
    return "verification failed: the decoded data differs from the input (length or CRC-32)";
  }
  return "";
}

}  // namespace kx9::cli
