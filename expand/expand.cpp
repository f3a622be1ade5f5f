// SPDX-License-Identifier: MIT
// The strict decoder of the library, the tool and the tests.
//
// Input flows from the read callback into a small input buffer and from there,
// whole bytes at a time, into a 64-bit bit buffer whose bit 0 is the next bit
// of the stream. Each symbol is decoded from one refill of that buffer: a
// literal is a flag bit and 8 plain bits; a match is a flag bit, a length code
// found with one 7-bit table lookup, its extra bits, a distance code found
// with one 8-bit lookup and its low bits, 30 bits at most in all. A refill
// leaves at least 56 bits whenever the input holds them, so running short of
// bits inside a symbol can only mean that the input has ended.
//
// Most symbols go through the fast loop of fast_loop.h, which keeps the bit
// buffer in registers while the input and the output have margins; it stops
// at a margin or before any symbol that ends the stream or faults, and this
// careful decoder, which checks every field, takes the symbol from there. The
// loop leaves the bit buffer and input position as this decoder would have
// them, so results, reports and the bytes taken per call are the same
// whichever of the two decoded a symbol.
//
// Output is decoded into a linear buffer that keeps the last dictionary-size
// bytes of data in front of the bytes not yet handed out. When fewer than one
// longest match of room is left, the new bytes go to the write callback and
// the history slides to the front, so memory stays fixed however long the
// stream is.
#include "expand/expand.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "expand/fast_loop.h"
#include "format/bytes.h"
#include "format/codes.h"
#include "format/fields.h"
#include "format/limits.h"

namespace kx9::expand {
namespace {

using format::fixedDistCodeBits;
using format::fixedDistCodes;
using format::fixedLenCodeBits;
using format::fixedLenCodes;
using format::fixedLenExtraBits;
using format::kDistCodeCount;
using format::kEndLength;
using format::kLengthGroupCount;
using format::kMaxDistCodeBits;
using format::kMaxLengthCodeBits;
using format::kMaxMatchLength;
using format::kMinMatchLength;
using format::lengthGroupBases;
using format::LoadLittleEndian64;

// --- Decode tables ------------------------------------------------------------
//
// Indexed by the next kMax...CodeBits bits of the stream (first bit in bit 0):
// every index whose low codeBits bits equal a code's value belongs to that
// code. Each table entry is claimed by exactly one code, which proves both sets
// complete and prefix-free.

struct LengthEntry {
  uint16_t base;
  uint8_t extraBits;
  uint8_t codeBits;  // 0 marks an entry no code claimed (never left after the check)
};

struct DistEntry {
  uint8_t index;
  uint8_t codeBits;
};

constexpr std::array<LengthEntry, 1u << kMaxLengthCodeBits> BuildLengthTable() {
  std::array<LengthEntry, 1u << kMaxLengthCodeBits> table{};
  for (unsigned g = 0; g < kLengthGroupCount; ++g) {
    for (unsigned i = fixedLenCodes[g]; i < table.size(); i += 1u << fixedLenCodeBits[g]) {
      table[i] = table[i].codeBits == 0
                     ? LengthEntry{lengthGroupBases[g], fixedLenExtraBits[g], fixedLenCodeBits[g]}
                     : LengthEntry{0, 0, 0xFF};  // claimed twice: not prefix-free
    }
  }
  return table;
}

constexpr std::array<DistEntry, 1u << kMaxDistCodeBits> BuildDistTable() {
  std::array<DistEntry, 1u << kMaxDistCodeBits> table{};
  for (unsigned c = 0; c < kDistCodeCount; ++c) {
    for (unsigned i = fixedDistCodes[c]; i < table.size(); i += 1u << fixedDistCodeBits[c]) {
      table[i] = table[i].codeBits == 0 ? DistEntry{static_cast<uint8_t>(c), fixedDistCodeBits[c]}
                                        : DistEntry{0, 0xFF};
    }
  }
  return table;
}

constexpr auto kLengthTable = BuildLengthTable();
constexpr auto kDistTable = BuildDistTable();

constexpr bool EveryLengthEntryClaimedOnce() {
  for (const LengthEntry& e : kLengthTable) {
    if (e.codeBits == 0 || e.codeBits > kMaxLengthCodeBits) {
      return false;
    }
  }
  return true;
}
constexpr bool EveryDistEntryClaimedOnce() {
  for (const DistEntry& e : kDistTable) {
    if (e.codeBits == 0 || e.codeBits > kMaxDistCodeBits) {
      return false;
    }
  }
  return true;
}
static_assert(EveryLengthEntryClaimedOnce());
static_assert(EveryDistEntryClaimedOnce());

// A refill leaves at least this many bits while the input lasts: enough for
// the longest symbol.
constexpr unsigned kRefillBits = 56;
static_assert(format::kMaxMatchFieldBits <= kRefillBits);

using State = ExpandState;

// --- Input --------------------------------------------------------------------

// Moves whole bytes from the input into the bit buffer, up to 63 bits. Bits
// above bitCount stay 0.
void Refill(State& st, const uint8_t*& in, const uint8_t* inEnd) {
  if (inEnd - in >= 8) [[likely]] {
    const unsigned take = (63 - st.bitCount) / 8;  // whole bytes that fit
    const uint64_t word = LoadLittleEndian64(in);
    const uint64_t mask = (uint64_t{1} << (8 * take)) - 1;
    st.bits |= (word & mask) << st.bitCount;
    st.bitCount += 8 * take;
    in += take;
    st.streamIn += take;
    return;
  }
  while (st.bitCount <= 55 && in != inEnd) {
    st.bits |= uint64_t{*in++} << st.bitCount;
    st.bitCount += 8;
    ++st.streamIn;
  }
}

void Consume(State& st, unsigned n) {
  st.bits >>= n;
  st.bitCount -= n;
}

// Stream bits decoded so far, header included.
uint64_t ConsumedBits(const State& st) {
  return st.streamIn * 8 - st.bitCount;
}
// Offset of the byte that holds the last bit decoded.
uint64_t LastBitByte(const State& st) {
  return (ConsumedBits(st) - 1) / 8;
}

// --- Output -------------------------------------------------------------------

// Moves the last dictionary-size bytes of data to the front. Requires: all
// output is handed out.
void Slide(State& st) {
  assert(st.outTaken == st.outPos);
  const size_t keep = std::min<size_t>(st.outPos, st.dictionarySize);
  std::memmove(st.out, st.out + st.outPos - keep, keep);
  st.outPos = keep;
  st.outTaken = keep;
}

// Appends `length` bytes copied from offset + 1 bytes back, overlapping its
// own output when the offset is short. Requires: offset < produced, offset <
// dictionarySize and room for length + kExpandCopySlack bytes.
void CopyMatch(State& st, uint32_t length, uint32_t offset) {
  uint8_t* dst = st.out + st.outPos;
  const uint8_t* src = dst - offset - 1;
  assert(src >= st.out);
  if (offset + 1 >= 8) {
    // Each 8-byte load lies wholly before the store that follows it.
    for (uint32_t i = 0; i < length; i += 8) {
      std::memcpy(dst + i, src + i, 8);
    }
  } else {
    for (uint32_t i = 0; i < length; ++i) {
      dst[i] = src[i];
    }
  }
  st.outPos += length;
  st.produced += length;
}

ExpandStatus Fail(State& st, ExpandError error, uint64_t streamBytes) {
  st.phase = ExpandState::Phase::kFailed;
  st.error = error;
  st.streamBytes = streamBytes;
  return ExpandStatus::kFault;
}

// The input ended inside the header or a symbol.
ExpandStatus Truncated(State& st) {
  return Fail(st, ExpandError::kTruncated, st.streamIn);
}

// Decodes one header byte into `byte`; it must satisfy `valid`.
template <typename Valid>
ExpandStatus HeaderByte(State& st, bool inputEnded, ExpandError error, uint64_t offset,
                        unsigned& byte, Valid valid) {
  if (st.bitCount < 8) {
    return inputEnded ? Truncated(st) : ExpandStatus::kNeedInput;
  }
  byte = st.bits & 0xFF;
  if (!valid(byte)) {
    return Fail(st, error, offset);
  }
  Consume(st, 8);
  return ExpandStatus::kDone;
}

// After the end symbol: zero padding to the end of its byte, and no byte
// after that one.
ExpandStatus Finish(State& st, const uint8_t* in, const uint8_t* inEnd) {
  const unsigned padding = st.bitCount % 8;  // the bit buffer holds whole bytes only
  if ((st.bits & ((1u << padding) - 1)) != 0) {
    return Fail(st, ExpandError::kNonZeroPadding, LastBitByte(st));
  }
  Consume(st, padding);
  st.streamBytes = ConsumedBits(st) / 8;
  st.phase = ExpandState::Phase::kEnded;
  if (st.bitCount != 0 || in != inEnd) {
    return Fail(st, ExpandError::kTrailingBytes, st.streamBytes);
  }
  return ExpandStatus::kDone;
}

// The header's two bytes; kDone once both are read and valid.
ExpandStatus ReadHeader(State& st, const uint8_t*& in, const uint8_t* inEnd, bool inputEnded) {
  if (st.phase == ExpandState::Phase::kHeader0) {
    Refill(st, in, inEnd);
    unsigned literalMode = 0;
    const ExpandStatus status =
        HeaderByte(st, inputEnded, ExpandError::kBadLiteralMode, 0, literalMode,
                   [](unsigned byte) { return byte == format::kPlainLiterals; });
    if (status != ExpandStatus::kDone) {
      return status;
    }
    st.phase = ExpandState::Phase::kHeader1;
  }
  Refill(st, in, inEnd);
  unsigned lowBits = 0;
  const ExpandStatus status =
      HeaderByte(st, inputEnded, ExpandError::kBadDictionaryCode, 1, lowBits,
                 [](unsigned byte) { return format::IsLowOffsetBits(byte); });
  if (status != ExpandStatus::kDone) {
    return status;
  }
  // The byte is the number of low offset bits: 64 codes x 2^bits offsets.
  st.distLowBits = lowBits;
  st.dictionarySize = format::DictionaryOfLowBits(lowBits);
  st.phase = ExpandState::Phase::kSymbols;
  return ExpandStatus::kDone;
}

// The next symbol, read from the bit buffer but not consumed.
struct Symbol {
  enum class Kind { kShort, kLiteral, kMatch, kEnd };
  Kind kind;
  unsigned bits = 0;  // the symbol's bits in all
  uint32_t length = 0;
  uint32_t offset = 0;
  uint8_t literal = 0;
};

// kShort when the buffer does not hold the whole symbol: every symbol is
// decoded only once all its bits are in the buffer. The tables read 0 bits
// above bitCount, which can only make a code look longer than the bits
// there are.
Symbol PeekSymbol(const State& st) {
  if (st.bitCount < 1) {
    return {Symbol::Kind::kShort};
  }
  if ((st.bits & 1) == 0) {
    if (st.bitCount < 9) {
      return {Symbol::Kind::kShort};
    }
    return {Symbol::Kind::kLiteral, 9, 0, 0, static_cast<uint8_t>(st.bits >> 1)};
  }
  const LengthEntry& len = kLengthTable[(st.bits >> 1) & ((1u << kMaxLengthCodeBits) - 1)];
  const unsigned lengthFieldBits = 1u + len.codeBits + len.extraBits;
  if (st.bitCount < lengthFieldBits) {
    return {Symbol::Kind::kShort};
  }
  const uint32_t length = len.base + static_cast<uint32_t>((st.bits >> (1 + len.codeBits)) &
                                                           ((1u << len.extraBits) - 1));
  if (length == kEndLength) {
    return {Symbol::Kind::kEnd, lengthFieldBits};
  }
  const uint64_t afterLength = st.bits >> lengthFieldBits;
  const DistEntry& dist = kDistTable[afterLength & ((1u << kMaxDistCodeBits) - 1)];
  const unsigned lowBits = format::OffsetLowBits(length, st.distLowBits);
  if (st.bitCount < lengthFieldBits + dist.codeBits + lowBits) {
    return {Symbol::Kind::kShort};
  }
  const uint32_t offset =
      (uint32_t{dist.index} << lowBits) |
      static_cast<uint32_t>((afterLength >> dist.codeBits) & ((1u << lowBits) - 1));
  return {Symbol::Kind::kMatch, lengthFieldBits + dist.codeBits + lowBits, length, offset};
}

// Runs the fast loop on the buffer and input from `in`, output from
// out[outPos], and takes over where it stopped.
void RunFast(State& st, uint8_t* out, size_t outPos, const uint8_t* outLimit, bool reachBeyond,
             const uint8_t*& in, const uint8_t* inEnd) {
  FastCursor cursor{st.bits, st.bitCount, in,       inEnd,         out + outPos,
                    out,     reachBeyond, outLimit, st.distLowBits};
  RunFastLoop(cursor);
  st.bits = cursor.bits;
  st.bitCount = cursor.bitCount;
  st.streamIn += static_cast<uint64_t>(cursor.in - in);
  in = cursor.in;
  st.produced += static_cast<uint64_t>(cursor.out - (out + outPos));
}

// The fast loop's rounds in the decoder's buffer start only where all their
// symbols start at or before the last place this decoder still decodes a
// symbol before it hands the output over; a match from there ends at the
// buffer's capacity, and the copy slack lies beyond it.
constexpr size_t kLastSymbolStart = kExpandOutputCapacity - kMaxMatchLength;
constexpr size_t kFastOutLimit = kLastSymbolStart - (kFastLiteralsPerRound - 1);
static_assert(kFastCopySlack <= kExpandCopySlack);

// Room a round of the fast loop needs in a caller's buffer: its literals, a
// match and the copy slack.
constexpr size_t kDirectFastRoom = (kFastLiteralsPerRound - 1) + kMaxMatchLength + kFastCopySlack;

}  // namespace

void BeginExpand(ExpandState& state) {
  state.phase = ExpandState::Phase::kHeader0;
  state.error = ExpandError::kNone;
  state.dictionarySize = 0;
  state.distLowBits = 0;
  state.bits = 0;
  state.bitCount = 0;
  state.streamIn = 0;
  state.streamBytes = 0;
  state.outPos = 0;
  state.outTaken = 0;
  state.produced = 0;
  state.taken = 0;
}

ExpandStatus ExpandSome(ExpandState& st, const uint8_t* input, size_t size, bool inputEnded,
                        size_t& consumed) {
  const uint8_t* in = input;
  const uint8_t* const inEnd = input + size;
  const auto done = [&](ExpandStatus status) {
    consumed = static_cast<size_t>(in - input);
    return status;
  };
  switch (st.phase) {
    case ExpandState::Phase::kFailed:
      return done(ExpandStatus::kFault);
    case ExpandState::Phase::kEnded:
      if (in != inEnd) {
        return done(Fail(st, ExpandError::kTrailingBytes, st.streamBytes));
      }
      return done(ExpandStatus::kDone);
    case ExpandState::Phase::kHeader0:
    case ExpandState::Phase::kHeader1: {
      const ExpandStatus status = ReadHeader(st, in, inEnd, inputEnded);
      if (status != ExpandStatus::kDone) {
        return done(status);
      }
      break;
    }
    case ExpandState::Phase::kSymbols:
      break;
  }

  // After each run of the fast loop, one symbol here: the one it stopped
  // before, or the first past its margins.
  bool fastRan = false;
  for (;;) {
    if (st.outPos + kMaxMatchLength > kExpandOutputCapacity) {
      if (st.outTaken != st.outPos) {
        return done(ExpandStatus::kNeedOutput);
      }
      Slide(st);
    }
    if (!fastRan && st.outPos <= kFastOutLimit) {
      fastRan = true;
      const uint64_t before = st.produced;
      // Once bytes have slid out, the buffer holds the whole dictionary.
      RunFast(st, st.out, st.outPos, st.out + kFastOutLimit, st.produced > st.outPos, in, inEnd);
      st.outPos += static_cast<size_t>(st.produced - before);
      continue;
    }
    fastRan = false;
    Refill(st, in, inEnd);
    const Symbol symbol = PeekSymbol(st);
    switch (symbol.kind) {
      case Symbol::Kind::kShort:
        return done(inputEnded ? Truncated(st) : ExpandStatus::kNeedInput);
      case Symbol::Kind::kLiteral:
        st.out[st.outPos++] = symbol.literal;
        ++st.produced;
        Consume(st, symbol.bits);
        continue;
      case Symbol::Kind::kEnd:
        Consume(st, symbol.bits);
        return done(Finish(st, in, inEnd));
      case Symbol::Kind::kMatch:
        break;
    }
    Consume(st, symbol.bits);
    if (symbol.offset >= st.produced) {
      return done(Fail(st, ExpandError::kDistanceBeforeStart, LastBitByte(st)));
    }
    assert(symbol.offset < st.dictionarySize && symbol.length <= kMaxMatchLength);
    CopyMatch(st, symbol.length, symbol.offset);
  }
}

ExpandStatus ExpandInto(ExpandState& st, const uint8_t* input, size_t size, uint8_t* dst,
                        size_t capacity) {
  const uint8_t* in = input;
  const uint8_t* const inEnd = input + size;
  ExpandStatus status = ReadHeader(st, in, inEnd, true);
  size_t pos = 0;  // the data so far, all in `dst`
  bool fastRan = false;
  while (status == ExpandStatus::kDone) {
    if (!fastRan && capacity - pos >= kDirectFastRoom) {
      fastRan = true;
      RunFast(st, dst, pos, dst + (capacity - kDirectFastRoom), false, in, inEnd);
      pos = static_cast<size_t>(st.produced);
      continue;
    }
    fastRan = false;
    Refill(st, in, inEnd);
    const Symbol symbol = PeekSymbol(st);
    if (symbol.kind == Symbol::Kind::kShort) {
      status = Truncated(st);
      break;
    }
    if (symbol.kind == Symbol::Kind::kEnd) {
      Consume(st, symbol.bits);
      status = Finish(st, in, inEnd);
      break;
    }
    if (symbol.kind == Symbol::Kind::kLiteral) {
      if (pos == capacity) {
        return ExpandStatus::kNeedOutput;
      }
      dst[pos++] = symbol.literal;
      ++st.produced;
      Consume(st, symbol.bits);
      continue;
    }
    Consume(st, symbol.bits);
    if (symbol.offset >= st.produced) {
      status = Fail(st, ExpandError::kDistanceBeforeStart, LastBitByte(st));
      break;
    }
    if (symbol.length > capacity - pos) {
      return ExpandStatus::kNeedOutput;
    }
    // Near the end of `dst`: byte by byte, with no slack.
    for (uint32_t i = 0; i < symbol.length; ++i, ++pos) {
      dst[pos] = dst[pos - symbol.offset - 1];
    }
    st.produced += symbol.length;
  }
  // All the data went straight out.
  st.taken = st.produced;
  return status;
}

ExpandResult ExpandReport(const ExpandState& state) {
  ExpandResult result;
  result.error = state.error;
  result.streamBytes =
      state.phase == ExpandState::Phase::kFailed || state.phase == ExpandState::Phase::kEnded
          ? state.streamBytes
          : ConsumedBits(state) / 8;
  result.dataBytes = state.taken;
  result.dictionarySize = state.dictionarySize;
  return result;
}

namespace {

// --- The decoder with callbacks -------------------------------------------------

// Stream bytes asked of the read callback at a time.
constexpr size_t kInputBufferBytes = 4096;

struct Pull {
  ExpandReadFn readFn;
  void* param;
  uint8_t* buffer;
  size_t pos = 0;
  size_t end = 0;
  bool ended = false;

  // Asks the read callback for the next piece of stream; never again once it
  // returned 0. A callback must not deliver more than asked; a wrong count
  // is cut back so that nothing past the buffer is ever read.
  void Next() {
    pos = 0;
    end = std::min(readFn(buffer, kInputBufferBytes, param), kInputBufferBytes);
    ended = end == 0;
  }
};

// Hands the data not yet handed out to the write callback.
bool Flush(ExpandState& state, ExpandWriteFn writeFn, void* param) {
  const std::span<const uint8_t> data = PendingOutput(state);
  if (data.empty()) {
    return true;
  }
  if (!writeFn(data.data(), data.size(), param)) {
    return false;
  }
  TakeOutput(state, data.size());
  return true;
}

ExpandResult Refused(const ExpandState& state) {
  ExpandResult result = ExpandReport(state);
  result.error = ExpandError::kWriteRefused;
  result.streamBytes = (ConsumedBits(state) + 7) / 8;
  return result;
}

}  // namespace

const char* ExpandErrorMessage(ExpandError error) {
  switch (error) {
    case ExpandError::kNone:
      return "no error";
    case ExpandError::kBadLiteralMode:
      return "header byte 0 is not 0: unknown literal mode";
    case ExpandError::kBadDictionaryCode:
      return "header byte 1 is not 4, 5 or 6: unknown dictionary size";
    case ExpandError::kTruncated:
      return "the stream ends before its end symbol";
    case ExpandError::kDistanceBeforeStart:
      return "a match refers to bytes before the start of the data";
    case ExpandError::kNonZeroPadding:
      return "the padding bits after the end symbol are not all 0";
    case ExpandError::kTrailingBytes:
      return "bytes follow the end of the stream";
    case ExpandError::kWriteRefused:
      return "the output was refused by the write callback";
  }
  return "unknown expand error";
}

std::span<const uint8_t> PendingOutput(const ExpandState& state) {
  return {state.out + state.outTaken, state.outPos - state.outTaken};
}

void TakeOutput(ExpandState& state, size_t size) {
  assert(size <= state.outPos - state.outTaken);
  state.outTaken += size;
  state.taken += size;
}

ExpandResult ExpandStream(ExpandReadFn readFn, ExpandWriteFn writeFn, void* param) {
  ExpandState state;
  BeginExpand(state);
  uint8_t buffer[kInputBufferBytes];
  Pull pull{readFn, param, buffer};
  for (;;) {
    size_t consumed = 0;
    const ExpandStatus status =
        ExpandSome(state, buffer + pull.pos, pull.end - pull.pos, pull.ended, consumed);
    pull.pos += consumed;
    switch (status) {
      case ExpandStatus::kNeedInput:
        pull.Next();
        break;
      case ExpandStatus::kNeedOutput:
        if (!Flush(state, writeFn, param)) {
          return Refused(state);
        }
        break;
      case ExpandStatus::kDone:
        // Success requires the input to end here: ask once more unless the
        // callback already said so. More bytes make the fault.
        if (!pull.ended) {
          pull.Next();
          if (!pull.ended) {
            break;
          }
        }
        if (!Flush(state, writeFn, param)) {
          return Refused(state);
        }
        return ExpandReport(state);
      case ExpandStatus::kFault:
        // The data decoded before the fault still goes out; a refusal at
        // this point does not hide the fault.
        Flush(state, writeFn, param);
        return ExpandReport(state);
    }
  }
}

}  // namespace kx9::expand
