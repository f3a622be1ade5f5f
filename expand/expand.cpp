// The strict test decoder.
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

namespace kx9::expand {
namespace {

// --- The fixed codes ----------------------------------------------------------
//
// Both code sets are canonical: ordered by length and, within a length, by
// index, each code is the previous one plus 1 shifted left to its own length,
// the first code is all zeros, and the bits sent are the complement, first bit
// first. A value below holds the first bit sent in bit 0. The tables are
// written out and checked against that rule at compile time.

constexpr unsigned kLengthGroupCount = 16;
constexpr unsigned kDistCodeCount = 64;

struct LengthGroup {
  uint16_t base;      // first length of the group
  uint8_t extraBits;  // the group covers 2^extraBits lengths
  uint8_t codeBits;   // length of the group's code
  uint8_t code;       // the code, first bit sent in bit 0
};

constexpr std::array<LengthGroup, kLengthGroupCount> kLengthGroups = {{
    {2, 0, 3, 0x05},
    {3, 0, 2, 0x03},
    {4, 0, 3, 0x01},
    {5, 0, 3, 0x06},
    {6, 0, 4, 0x0A},
    {7, 0, 4, 0x02},
    {8, 0, 4, 0x0C},
    {9, 0, 5, 0x14},
    {10, 1, 5, 0x04},
    {12, 2, 5, 0x18},
    {16, 3, 5, 0x08},
    {24, 4, 6, 0x30},
    {40, 5, 6, 0x10},
    {72, 6, 6, 0x20},
    {136, 7, 7, 0x40},
    {264, 8, 7, 0x00},
}};

constexpr std::array<uint8_t, kDistCodeCount> kDistCodeBits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // 0 to 15
    6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // 16 to 31
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // 32 to 47
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,  // 48 to 63
};

constexpr std::array<uint8_t, kDistCodeCount> kDistCodes = {
    0x03, 0x0D, 0x05, 0x19, 0x09, 0x11, 0x01, 0x3E, 0x1E, 0x2E, 0x0E, 0x36, 0x16, 0x26, 0x06, 0x3A,
    0x1A, 0x2A, 0x0A, 0x32, 0x12, 0x22, 0x42, 0x02, 0x7C, 0x3C, 0x5C, 0x1C, 0x6C, 0x2C, 0x4C, 0x0C,
    0x74, 0x34, 0x54, 0x14, 0x64, 0x24, 0x44, 0x04, 0x78, 0x38, 0x58, 0x18, 0x68, 0x28, 0x48, 0x08,
    0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00,
};

constexpr unsigned kMaxLengthCodeBits = 7;
constexpr unsigned kMaxDistCodeBits = 8;

// The smallest match length, the longest one the format carries, and the
// length whose symbol ends the stream.
constexpr uint32_t kMinMatchLength = 2;
constexpr uint32_t kMaxMatchLength = 518;
constexpr uint32_t kEndLength = 519;

// Low offset bits of a length-2 match; longer matches send distLowBits (the
// header's byte 1) low bits.
constexpr unsigned kShortMatchLowBits = 2;

// Recomputes the send-order values of a code set from its lengths alone.
template <size_t N>
constexpr std::array<uint8_t, N> CanonicalCodes(const std::array<uint8_t, N>& lengths) {
  std::array<uint8_t, N> values{};
  unsigned code = 0;
  unsigned previousLength = 0;
  bool first = true;
  for (unsigned length = 1; length <= 8; ++length) {
    for (size_t i = 0; i < N; ++i) {
      if (lengths[i] != length) {
        continue;
      }
      code = first ? 0 : (code + 1) << (length - previousLength);
      first = false;
      previousLength = length;
      unsigned value = 0;
      for (unsigned bit = 0; bit < length; ++bit) {  // bit 0 is the first bit sent
        const unsigned sent = 1u - ((code >> (length - 1 - bit)) & 1u);
        value |= sent << bit;
      }
      values[i] = static_cast<uint8_t>(value);
    }
  }
  return values;
}

constexpr bool LengthGroupsFollowTheRule() {
  std::array<uint8_t, kLengthGroupCount> lengths{};
  for (unsigned g = 0; g < kLengthGroupCount; ++g) {
    lengths[g] = kLengthGroups[g].codeBits;
  }
  const auto values = CanonicalCodes(lengths);
  uint32_t nextBase = kMinMatchLength;
  for (unsigned g = 0; g < kLengthGroupCount; ++g) {
    if (values[g] != kLengthGroups[g].code || kLengthGroups[g].base != nextBase) {
      return false;
    }
    nextBase += 1u << kLengthGroups[g].extraBits;
  }
  return nextBase == kEndLength + 1;  // the groups cover 2 to 519 without gaps
}
static_assert(LengthGroupsFollowTheRule());
static_assert(CanonicalCodes(kDistCodeBits) == kDistCodes);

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
  for (const LengthGroup& group : kLengthGroups) {
    for (unsigned i = group.code; i < table.size(); i += 1u << group.codeBits) {
      table[i] = table[i].codeBits == 0
                     ? LengthEntry{group.base, group.extraBits, group.codeBits}
                     : LengthEntry{0, 0, 0xFF};  // claimed twice: not prefix-free
    }
  }
  return table;
}

constexpr std::array<DistEntry, 1u << kMaxDistCodeBits> BuildDistTable() {
  std::array<DistEntry, 1u << kMaxDistCodeBits> table{};
  for (unsigned c = 0; c < kDistCodeCount; ++c) {
    for (unsigned i = kDistCodes[c]; i < table.size(); i += 1u << kDistCodeBits[c]) {
      table[i] = table[i].codeBits == 0 ? DistEntry{static_cast<uint8_t>(c), kDistCodeBits[c]}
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

// The longest symbol: flag, length code, 8 extra bits, distance code, 6 low bits.
constexpr unsigned kMaxSymbolBits = 1 + kMaxLengthCodeBits + 8 + kMaxDistCodeBits + 6;
// A refill leaves at least this many bits while the input lasts.
constexpr unsigned kRefillBits = 56;
static_assert(kMaxSymbolBits <= kRefillBits);

uint64_t LoadLittleEndian64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  } else {
    uint64_t word = 0;
    for (unsigned i = 0; i < 8; ++i) {
      word |= uint64_t{p[i]} << (8 * i);
    }
    return word;
  }
}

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
    case ExpandState::Phase::kHeader0: {
      Refill(st, in, inEnd);
      unsigned literalMode = 0;
      const ExpandStatus status = HeaderByte(st, inputEnded, ExpandError::kBadLiteralMode, 0,
                                             literalMode, [](unsigned byte) { return byte == 0; });
      if (status != ExpandStatus::kDone) {
        return done(status);
      }
      st.phase = ExpandState::Phase::kHeader1;
    }
      [[fallthrough]];
    case ExpandState::Phase::kHeader1: {
      Refill(st, in, inEnd);
      unsigned lowBits = 0;
      const ExpandStatus status =
          HeaderByte(st, inputEnded, ExpandError::kBadDictionaryCode, 1, lowBits,
                     [](unsigned byte) { return byte >= 4 && byte <= 6; });
      if (status != ExpandStatus::kDone) {
        return done(status);
      }
      // The byte is the number of low offset bits: 64 codes x 2^bits offsets.
      st.distLowBits = lowBits;
      st.dictionarySize = kDistCodeCount << lowBits;
      st.phase = ExpandState::Phase::kSymbols;
    }
      [[fallthrough]];
    case ExpandState::Phase::kSymbols:
      break;
  }

  for (;;) {
    if (st.outPos + kMaxMatchLength > kExpandOutputCapacity) {
      if (st.outTaken != st.outPos) {
        return done(ExpandStatus::kNeedOutput);
      }
      Slide(st);
    }
    Refill(st, in, inEnd);
    // Every symbol is decoded only once all its bits are in the buffer; the
    // tables read 0 bits above bitCount, which can only make a code look
    // longer than the bits there are.
    if (st.bitCount < 1) {
      return done(inputEnded ? Truncated(st) : ExpandStatus::kNeedInput);
    }
    if ((st.bits & 1) == 0) {
      if (st.bitCount < 9) {
        return done(inputEnded ? Truncated(st) : ExpandStatus::kNeedInput);
      }
      st.out[st.outPos++] = static_cast<uint8_t>(st.bits >> 1);
      ++st.produced;
      Consume(st, 9);
      continue;
    }

    const LengthEntry& len = kLengthTable[(st.bits >> 1) & ((1u << kMaxLengthCodeBits) - 1)];
    const unsigned lengthFieldBits = 1u + len.codeBits + len.extraBits;
    if (st.bitCount < lengthFieldBits) {
      return done(inputEnded ? Truncated(st) : ExpandStatus::kNeedInput);
    }
    const uint32_t length = len.base + static_cast<uint32_t>((st.bits >> (1 + len.codeBits)) &
                                                             ((1u << len.extraBits) - 1));
    if (length == kEndLength) {
      Consume(st, lengthFieldBits);
      return done(Finish(st, in, inEnd));
    }
    const uint64_t afterLength = st.bits >> lengthFieldBits;
    const DistEntry& dist = kDistTable[afterLength & ((1u << kMaxDistCodeBits) - 1)];
    const unsigned lowBits = length == kMinMatchLength ? kShortMatchLowBits : st.distLowBits;
    if (st.bitCount < lengthFieldBits + dist.codeBits + lowBits) {
      return done(inputEnded ? Truncated(st) : ExpandStatus::kNeedInput);
    }
    const uint32_t offset =
        (uint32_t{dist.index} << lowBits) |
        static_cast<uint32_t>((afterLength >> dist.codeBits) & ((1u << lowBits) - 1));
    Consume(st, lengthFieldBits + dist.codeBits + lowBits);
    if (offset >= st.produced) {
      return done(Fail(st, ExpandError::kDistanceBeforeStart, LastBitByte(st)));
    }
    assert(offset < st.dictionarySize && length <= kMaxMatchLength);
    CopyMatch(st, length, offset);
  }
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
