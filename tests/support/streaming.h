// SPDX-License-Identifier: MIT
// libkx9's streaming calls (kx9_compress_stream, kx9_expand_stream) driven
// with pieces of input and room for output of the sizes a caller picks: the
// tests' and the fuzz targets' one way to stream through the public API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kx9.h"

namespace kx9 {

// What a stream driven to its end gave.
struct Streamed {
  std::vector<uint8_t> bytes;  // everything the calls handed out
  size_t result = 0;           // the last call's result: 0 at the end, or an error
  bool completed = false;      // the calls came to an end (0 or an error) within the limit
  bool faultKept = true;       // after an error, later calls gave the same error
  kx9_report report{};         // the expander's report at the end (expansion only)
};

namespace streaming {

// Far more calls than any stream of the tests needs: a loop that does not
// end is a fault.
inline constexpr uint64_t kCallLimit = 100000000;

}  // namespace streaming

// Streams `input` through `c`: kx9_compress_begin with `options`, then
// kx9_compress_stream with input pieces of nextPiece(false) bytes (at least
// 1) and room for nextPiece(true) bytes (may be 0), until the stream ends or
// a call fails. Once the last of the input has gone with KX9_FINISH, the
// rest of it goes with KX9_FINISH too.
template <typename NextPiece>
Streamed CompressInPieces(kx9_compressor* c, const kx9_options* options,
                          std::span<const uint8_t> input, NextPiece nextPiece) {
  Streamed s;
  s.result = kx9_compress_begin(c, options);
  if (kx9_is_error(s.result)) {
    s.completed = true;
    return s;
  }
  std::vector<uint8_t> room;
  size_t given = 0;
  bool last = false;
  for (uint64_t calls = 0; calls < streaming::kCallLimit; ++calls) {
    const size_t rest = input.size() - given;
    const size_t inSize = last ? rest : std::min<size_t>(rest, nextPiece(false));
    room.resize(nextPiece(true));
    kx9_in_buffer in = {input.data() + given, inSize, 0};
    kx9_out_buffer out = {room.data(), room.size(), 0};
    last = inSize == rest;
    s.result = kx9_compress_stream(c, &out, &in, last ? KX9_FINISH : KX9_CONTINUE);
    if (kx9_is_error(s.result)) {
      s.completed = true;
      return s;
    }
    given += in.pos;
    s.bytes.insert(s.bytes.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
    if (last && in.pos == inSize && s.result == 0) {
      s.completed = true;
      return s;
    }
  }
  return s;
}

// Expands `stream` through `e` the same way: kx9_expand_begin, then
// kx9_expand_stream with pieces of the stream and room of the sizes
// nextPiece gives, KX9_FINISH with the last piece. After an error, the data
// decoded before it are drained with further calls, each of which must give
// the same error; `report` is the expander's report at the end.
template <typename NextPiece>
Streamed ExpandInPieces(kx9_expander* e, std::span<const uint8_t> stream, NextPiece nextPiece) {
  Streamed s;
  s.result = kx9_expand_begin(e);
  if (kx9_is_error(s.result)) {
    s.completed = true;
    return s;
  }
  std::vector<uint8_t> room;
  size_t given = 0;
  for (uint64_t calls = 0; calls < streaming::kCallLimit && !s.completed; ++calls) {
    const size_t rest = stream.size() - given;
    const size_t inSize = std::min<size_t>(rest, nextPiece(false));
    room.resize(nextPiece(true));
    kx9_in_buffer in = {stream.data() + given, inSize, 0};
    kx9_out_buffer out = {room.data(), room.size(), 0};
    const bool last = inSize == rest;
    s.result = kx9_expand_stream(e, &out, &in, last ? KX9_FINISH : KX9_CONTINUE);
    given += in.pos;
    s.bytes.insert(s.bytes.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
    if (kx9_is_error(s.result)) {
      room.resize(1 << 16);
      for (; calls < streaming::kCallLimit; ++calls) {
        kx9_in_buffer nothing = {nullptr, 0, 0};
        kx9_out_buffer drain = {room.data(), room.size(), 0};
        s.faultKept = s.faultKept && kx9_expand_stream(e, &drain, &nothing, KX9_FINISH) == s.result;
        if (drain.pos == 0) {
          break;
        }
        s.bytes.insert(s.bytes.end(), room.begin(),
                       room.begin() + static_cast<ptrdiff_t>(drain.pos));
      }
      s.completed = true;
    } else if (s.result == 0 && last && in.pos == inSize) {
      s.completed = true;
    }
  }
  kx9_expander_report(e, &s.report);
  return s;
}

}  // namespace kx9
