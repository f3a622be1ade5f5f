// SPDX-License-Identifier: MIT
// The levels' bit writer: the stream's bit packer (format/bit_packer.h) over
// a flat output buffer, which takes a whole token as one field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bit_packer.h"
#include "format/bytes.h"
#include "format/fields.h"

namespace kx9::levels {

struct LevelBitWriter {
  format::BitPacker packer;
  uint8_t* out;
  size_t pos;

  // Sends one field. Requires: room for 4 more bytes at out + pos.
  void Put(format::Field field) {
    uint32_t word;
    if (packer.Add(field, word)) {
      format::StoreLittleEndian32(out + pos, word);
      pos += 4;
    }
  }

  void PutLiteral(uint8_t byte) { Put(format::LiteralField(byte)); }

  void PutMatch(uint32_t length, uint32_t offset, uint32_t distLowBits) {
    Put(format::MatchField(length, offset, distLowBits));
  }

  // The end symbol and the zero bits that fill its last byte.
  void PutEnd() {
    Put(format::kEndField);
    packer.PadToByte();
  }

  // Moves every whole byte out, keeping fewer than 8 bits.
  void FlushBytes() {
    uint8_t byte;
    while (packer.TakeByte(byte)) {
      out[pos++] = byte;
    }
  }
};

}  // namespace kx9::levels
