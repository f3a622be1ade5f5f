// A strict, incremental decoder of kx9 streams.
//
// The shipped compressor never decompresses; this decoder exists for tests,
// tools and fuzzers. It accepts exactly the streams the format allows and
// names the first fault of any other input. It pulls input through a read
// callback, hands output to a write callback in pieces, and keeps only the
// last dictionary-size bytes of history, so a stream of any size expands in
// constant memory. It never reads or writes out of bounds, whatever bytes it
// is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kx9::expand {

enum class ExpandError {
  kNone = 0,
  kBadLiteralMode,       // header byte 0 is not 0
  kBadDictionaryCode,    // header byte 1 is not 4, 5 or 6
  kTruncated,            // the input ended before the end symbol
  kDistanceBeforeStart,  // a match refers to bytes before the start of the data
  kNonZeroPadding,       // bits after the end symbol are not all 0
  kTrailingBytes,        // bytes follow the byte that holds the end symbol
  kWriteRefused,         // the write callback asked to stop
};

// A short English description of `error`, for messages.
const char* ExpandErrorMessage(ExpandError error);

// Copies up to `capacity` bytes of stream to `buffer` and returns how many it
// delivered; 0 ends the input.
using ExpandReadFn = size_t (*)(uint8_t* buffer, size_t capacity, void* param);

// Takes `size` bytes of data. Returning false stops the decoder with
// kWriteRefused.
using ExpandWriteFn = bool (*)(const uint8_t* data, size_t size, void* param);

struct ExpandResult {
  ExpandError error = ExpandError::kNone;
  // Stream bytes consumed before success or the fault. On success, the
  // stream's length. On a fault, the offset of the byte where it lies: 0 or 1
  // for a bad header byte; the byte holding the last bit of a distance that
  // reaches too far back, or the byte with a non-zero padding bit; the first
  // extra byte for kTrailingBytes; the whole input's length for kTruncated.
  // On kWriteRefused, the bytes that held the symbols decoded so far.
  uint64_t streamBytes = 0;
  // Data bytes handed to the write callback. After a fault in the stream all
  // data decoded before it has been handed out (unless the callback refused
  // it), so this is then the length of the data before the fault.
  uint64_t dataBytes = 0;
  uint32_t dictionarySize = 0;  // from the header, 0 when the header was bad
};

// Decodes one whole stream from `readFn` to `writeFn`. Success requires the
// input to end right after the byte holding the end symbol, so the read
// callback is asked until it returns 0 (and never after that). The data goes
// to `writeFn` in pieces of at most 36 KiB, never empty; memory use is fixed
// (about 41 KiB, in this call's frame) and nothing is allocated.
ExpandResult ExpandStream(ExpandReadFn readFn, ExpandWriteFn writeFn, void* param);

// Convenience for tests: decodes `stream` into `data` (replaced). After a
// fault `data` holds the data decoded before it.
ExpandResult ExpandBuffer(std::span<const uint8_t> stream, std::vector<uint8_t>& data);

}  // namespace kx9::expand
