// SPDX-License-Identifier: MIT
// The reference decoder: the library's strict decoder as it was before its
// fast loop, kept word for word, so that the tests can check that the fast
// decoder gives the same result, report, data and buffer positions at every
// step. It decodes one symbol per refill of its bit buffer and copies matches
// byte by byte or 8 bytes at a time.
//
// What follows is the original description of the decoder.
//
// The module never decompresses; this decoder serves the native library (and
// through it the tool), the tests and the fuzzers. It accepts exactly the streams the
// format allows and names the first fault of any other input. It keeps only
// the last dictionary-size bytes of history, so a stream of any size expands
// in constant memory, and it never reads or writes out of bounds, whatever
// bytes it is given.
//
// Two ways to drive it: ExpandSome takes whatever input the caller has and
// decodes as far as that input and its output room allow, then says what it
// needs next; ExpandStream runs a whole stream from a read callback to a
// write callback on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kx9::reference::expand {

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

// --- Decoding in steps ---------------------------------------------------------

// History kept in front of new output: the largest dictionary. Every offset a
// stream can carry reaches at most this far back.
inline constexpr size_t kExpandHistoryBytes = 4096;
// Room for new output between two hand-overs.
inline constexpr size_t kExpandSpanBytes = 32768;
inline constexpr size_t kExpandOutputCapacity = kExpandHistoryBytes + kExpandSpanBytes;
// The wide match copy stores up to 7 bytes past the end of a match.
inline constexpr size_t kExpandCopySlack = 8;

// The decoder's whole state, about 37 KiB, fixed. BeginExpand sets it up; the
// fields belong to the decoder.
struct ExpandState {
  enum class Phase { kHeader0, kHeader1, kSymbols, kEnded, kFailed };
  Phase phase;
  ExpandError error;
  uint32_t dictionarySize;  // from the header, 0 until it is read
  unsigned distLowBits;

  uint64_t bits;         // next stream bits, the next one in bit 0
  unsigned bitCount;     // 0 to 63; the bits above it are 0
  uint64_t streamIn;     // stream bytes moved into `bits` so far
  uint64_t streamBytes;  // after the end or a fault: ExpandResult::streamBytes

  size_t outPos;      // end of the data in `out`
  size_t outTaken;    // end of the data already taken
  uint64_t produced;  // data bytes decoded
  uint64_t taken;     // data bytes taken

  uint8_t out[kExpandOutputCapacity + kExpandCopySlack];
};

enum class ExpandStatus {
  kNeedInput,   // every input byte is used: give more, or say that it ended
  kNeedOutput,  // take the pending output (all of it) to make room
  kDone,        // the stream ended correctly; the rest of the output is pending
  kFault,       // see ExpandReport; the output before the fault is pending
};

// Starts a new stream.
void BeginExpand(ExpandState& state);

// Decodes from the `size` bytes at `input`, `inputEnded` when they are the
// last of the stream's input, and sets `consumed` to the bytes it used (all
// of them with kNeedInput). With kDone, a later call that brings more bytes
// reports them as kTrailingBytes. After kFault every call returns kFault.
ExpandStatus ExpandSome(ExpandState& state, const uint8_t* input, size_t size, bool inputEnded,
                        size_t& consumed);

// The data decoded but not yet taken, and taking `size` bytes of it.
std::span<const uint8_t> PendingOutput(const ExpandState& state);
void TakeOutput(ExpandState& state, size_t size);

// The result so far: the fault, or kNone. streamBytes is the stream's length
// after kDone, the fault's offset after kFault, and otherwise the whole bytes
// decoded; dataBytes counts the data taken.
ExpandResult ExpandReport(const ExpandState& state);

// --- Decoding with callbacks -----------------------------------------------------

// Copies up to `capacity` bytes of stream to `buffer` and returns how many it
// delivered; 0 ends the input.
using ExpandReadFn = size_t (*)(uint8_t* buffer, size_t capacity, void* param);

// Takes `size` bytes of data. Returning false stops the decoder with
// kWriteRefused.
using ExpandWriteFn = bool (*)(const uint8_t* data, size_t size, void* param);

// Decodes one whole stream from `readFn` to `writeFn`. Success requires the
// input to end right after the byte holding the end symbol, so the read
// callback is asked until it returns 0 (and never after that). The data goes
// to `writeFn` in pieces of at most 36 KiB, never empty; memory use is fixed
// (about 41 KiB, in this call's frame) and nothing is allocated.
ExpandResult ExpandStream(ExpandReadFn readFn, ExpandWriteFn writeFn, void* param);

}  // namespace kx9::reference::expand
