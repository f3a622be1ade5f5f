// SPDX-License-Identifier: MIT
// The bit packer that every encoder's writer is built on: fields go into a
// 64-bit accumulator with one shift and one OR, least significant bit first,
// and leave it as whole 32-bit words, which the writer stores with
// StoreLittleEndian32. Between two fields fewer than 32 bits are pending.
#pragma once

#include <cstdint>

#include "format/fields.h"

namespace kx9::format {

struct BitPacker {
  uint64_t pending;  // bits not yet stored, the next to go out in bit 0
  uint32_t count;    // how many: below 32 between calls

  // Appends the `nbits` (1 to 32) low bits of `value`, bit 0 first. Returns
  // true, with the next 32 stream bits in `word`, once that many are pending.
  // Requires: the bits of `value` from bit `nbits` up are 0.
  bool Add(uint32_t nbits, uint32_t value, uint32_t& word) {
    if constexpr (sizeof(void*) >= sizeof(uint64_t)) {
      pending |= uint64_t{value} << count;
      count += nbits;
      if (count < 32) {
        return false;
      }
      word = static_cast<uint32_t>(pending);
      pending >>= 32;
      count -= 32;
      return true;
    } else {
      // A 32-bit build shifts 64-bit values in several steps; fewer than 32
      // bits are pending between calls, so 32-bit shifts do the same work.
      const uint32_t total = count + nbits;
      const uint32_t low = static_cast<uint32_t>(pending) | (value << count);
      if (total < 32) {
        pending = low;
        count = total;
        return false;
      }
      word = low;
      pending = (value >> 1) >> (31 - count);  // the bits that did not fit
      count = total - 32;
      return true;
    }
  }

  bool Add(Field field, uint32_t& word) { return Add(field.bits, field.value, word); }

  // Takes the next whole byte while 8 bits or more are pending.
  bool TakeByte(uint8_t& byte) {
    if (count < 8) {
      return false;
    }
    byte = static_cast<uint8_t>(pending);
    pending >>= 8;
    count -= 8;
    return true;
  }

  // Pads the pending bits with zeros to a whole byte: the stream's end.
  void PadToByte() { count += PaddingBits(count); }
};

}  // namespace kx9::format
