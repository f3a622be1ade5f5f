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

// --- Buffers ------------------------------------------------------------------

// Stream bytes asked of the read callback at a time.
constexpr size_t kInputBufferBytes = 4096;
// History kept in front of new output: the largest dictionary. Every offset a
// stream can carry reaches at most this far back (a length-2 match at most 256).
constexpr size_t kMaxHistoryBytes = 4096;
// Room for new output between two hand-overs to the write callback.
constexpr size_t kOutputSpanBytes = 32768;
constexpr size_t kOutputCapacity = kMaxHistoryBytes + kOutputSpanBytes;
// The wide match copy stores up to 7 bytes past the end of a match.
constexpr size_t kCopySlackBytes = 8;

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

// One decoding run. About 41 KiB, all of it fixed.
class Expander {
 public:
  Expander(ExpandReadFn readFn, ExpandWriteFn writeFn, void* param)
      : readFn_(readFn), writeFn_(writeFn), param_(param) {}

  ExpandResult Run();

 private:
  // --- Input ---

  // Asks the read callback for the next piece of stream. Requires: the input
  // buffer is used up. Never calls the callback again once it returned 0.
  bool Pull() {
    assert(inPos_ == inEnd_);
    if (inEnded_) {
      return false;
    }
    // A callback must not deliver more than asked; a wrong count is cut back
    // so that nothing past the buffer is ever read.
    const size_t delivered = std::min(readFn_(in_, kInputBufferBytes, param_), kInputBufferBytes);
    inTotal_ += delivered;
    inPos_ = 0;
    inEnd_ = delivered;
    inEnded_ = delivered == 0;
    return !inEnded_;
  }

  // Tops the bit buffer up to at least kRefillBits bits, or to all the input
  // there is, and to at most 63 bits. Bits above bitCount_ stay 0.
  void Refill() {
    if (inEnd_ - inPos_ >= 8) [[likely]] {
      const unsigned take = (63 - bitCount_) / 8;  // whole bytes that fit
      const uint64_t word = LoadLittleEndian64(in_ + inPos_);
      const uint64_t mask = (uint64_t{1} << (8 * take)) - 1;
      bits_ |= (word & mask) << bitCount_;
      bitCount_ += 8 * take;
      inPos_ += take;
      return;
    }
    RefillSlowly();
  }

  void RefillSlowly() {
    while (bitCount_ < kRefillBits) {
      if (inPos_ == inEnd_) {
        if (!Pull()) {
          return;
        }
        continue;
      }
      bits_ |= uint64_t{in_[inPos_++]} << bitCount_;
      bitCount_ += 8;
    }
  }

  void Consume(unsigned n) {
    bits_ >>= n;
    bitCount_ -= n;
  }

  // Stream bits decoded so far, header included.
  uint64_t ConsumedBits() const { return (inTotal_ - (inEnd_ - inPos_)) * 8 - bitCount_; }
  // Offset of the byte that holds the last bit decoded.
  uint64_t LastBitByte() const { return (ConsumedBits() - 1) / 8; }

  // --- Output ---

  // Hands the bytes not yet handed out to the write callback.
  bool Flush() {
    if (outPos_ == outFlushed_) {
      return true;
    }
    const size_t size = outPos_ - outFlushed_;
    if (!writeFn_(out_ + outFlushed_, size, param_)) {
      return false;
    }
    written_ += size;
    outFlushed_ = outPos_;
    return true;
  }

  // Moves the last dictionary-size bytes of data to the front. Requires: all
  // output is handed out.
  void Slide() {
    assert(outFlushed_ == outPos_);
    const size_t keep = std::min<size_t>(outPos_, dictionarySize_);
    std::memmove(out_, out_ + outPos_ - keep, keep);
    outPos_ = keep;
    outFlushed_ = keep;
  }

  // Appends `length` bytes copied from offset + 1 bytes back, overlapping
  // its own output when the offset is short. Requires: offset < produced_,
  // offset < dictionarySize_ and room for length + kCopySlackBytes bytes.
  void CopyMatch(uint32_t length, uint32_t offset) {
    uint8_t* dst = out_ + outPos_;
    const uint8_t* src = dst - offset - 1;
    assert(src >= out_);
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
    outPos_ += length;
    produced_ += length;
  }

  // --- Results ---

  ExpandResult Fault(ExpandError error, uint64_t streamBytes) {
    // The data decoded before the fault still goes out; a refusal at this
    // point does not hide the fault.
    Flush();
    return Result(error, streamBytes);
  }

  ExpandResult Result(ExpandError error, uint64_t streamBytes) const {
    ExpandResult result;
    result.error = error;
    result.streamBytes = streamBytes;
    result.dataBytes = written_;
    result.dictionarySize = dictionarySize_;
    return result;
  }

  ExpandResult Truncated() { return Fault(ExpandError::kTruncated, inTotal_); }
  ExpandResult Refused() { return Result(ExpandError::kWriteRefused, (ConsumedBits() + 7) / 8); }

  // After the end symbol: zero padding to the end of its byte, then the end
  // of the input.
  ExpandResult Finish();

  ExpandReadFn readFn_;
  ExpandWriteFn writeFn_;
  void* param_;

  uint32_t dictionarySize_ = 0;
  unsigned distLowBits_ = 0;

  size_t inPos_ = 0;      // next unread byte of in_
  size_t inEnd_ = 0;      // end of the bytes in in_
  uint64_t inTotal_ = 0;  // bytes the read callback delivered
  bool inEnded_ = false;  // the read callback returned 0

  uint64_t bits_ = 0;      // next stream bits, the next one in bit 0
  unsigned bitCount_ = 0;  // 0 to 63

  size_t outPos_ = 0;      // end of the data in out_
  size_t outFlushed_ = 0;  // end of the data already handed out
  uint64_t produced_ = 0;  // data bytes decoded
  uint64_t written_ = 0;   // data bytes the write callback took

  uint8_t in_[kInputBufferBytes];
  uint8_t out_[kOutputCapacity + kCopySlackBytes];
};

ExpandResult Expander::Run() {
  Refill();
  if (bitCount_ < 8) {
    return Truncated();
  }
  if ((bits_ & 0xFF) != 0) {
    return Result(ExpandError::kBadLiteralMode, 0);
  }
  Consume(8);
  if (bitCount_ < 8) {
    return Truncated();
  }
  const unsigned lowBitsCode = bits_ & 0xFF;
  if (lowBitsCode < 4 || lowBitsCode > 6) {
    return Result(ExpandError::kBadDictionaryCode, 1);
  }
  Consume(8);
  distLowBits_ = lowBitsCode;
  dictionarySize_ = kDistCodeCount << lowBitsCode;  // 64 codes x 2^distLowBits offsets

  for (;;) {
    if (outPos_ + kMaxMatchLength > kOutputCapacity) {
      if (!Flush()) {
        return Refused();
      }
      Slide();
    }
    Refill();
    if (bitCount_ < 1) {
      return Truncated();
    }
    if ((bits_ & 1) == 0) {
      if (bitCount_ < 9) {
        return Truncated();
      }
      out_[outPos_++] = static_cast<uint8_t>(bits_ >> 1);
      ++produced_;
      Consume(9);
      continue;
    }

    const LengthEntry& len = kLengthTable[(bits_ >> 1) & ((1u << kMaxLengthCodeBits) - 1)];
    const unsigned lengthFieldBits = 1u + len.codeBits + len.extraBits;
    if (bitCount_ < lengthFieldBits) {
      return Truncated();
    }
    const uint32_t length = len.base + static_cast<uint32_t>((bits_ >> (1 + len.codeBits)) &
                                                             ((1u << len.extraBits) - 1));
    Consume(lengthFieldBits);
    if (length == kEndLength) {
      return Finish();
    }

    const DistEntry& dist = kDistTable[bits_ & ((1u << kMaxDistCodeBits) - 1)];
    const unsigned lowBits = length == kMinMatchLength ? kShortMatchLowBits : distLowBits_;
    const unsigned distFieldBits = dist.codeBits + lowBits;
    if (bitCount_ < distFieldBits) {
      return Truncated();
    }
    const uint32_t offset = (uint32_t{dist.index} << lowBits) |
                            static_cast<uint32_t>((bits_ >> dist.codeBits) & ((1u << lowBits) - 1));
    Consume(distFieldBits);
    if (offset >= produced_) {
      return Fault(ExpandError::kDistanceBeforeStart, LastBitByte());
    }
    assert(offset < dictionarySize_ && length <= kMaxMatchLength);
    CopyMatch(length, offset);
  }
}

ExpandResult Expander::Finish() {
  const unsigned padding = bitCount_ % 8;  // the bit buffer holds whole bytes only
  if ((bits_ & ((1u << padding) - 1)) != 0) {
    return Fault(ExpandError::kNonZeroPadding, LastBitByte());
  }
  Consume(padding);
  const uint64_t streamBytes = ConsumedBits() / 8;
  if (bitCount_ != 0 || inPos_ != inEnd_ || Pull()) {
    return Fault(ExpandError::kTrailingBytes, streamBytes);
  }
  if (!Flush()) {
    return Refused();
  }
  return Result(ExpandError::kNone, streamBytes);
}

// ExpandBuffer's callbacks: the stream from a span, the data into a vector.
struct BufferIo {
  std::span<const uint8_t> stream;
  size_t pos;
  std::vector<uint8_t>* data;
};

size_t ReadFromSpan(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<BufferIo*>(param);
  const size_t n = std::min(capacity, io.stream.size() - io.pos);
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

ExpandResult ExpandStream(ExpandReadFn readFn, ExpandWriteFn writeFn, void* param) {
  Expander expander(readFn, writeFn, param);
  return expander.Run();
}

ExpandResult ExpandBuffer(std::span<const uint8_t> stream, std::vector<uint8_t>& data) {
  data.clear();
  BufferIo io{stream, 0, &data};
  return ExpandStream(ReadFromSpan, AppendToVector, &io);
}

}  // namespace kx9::expand
