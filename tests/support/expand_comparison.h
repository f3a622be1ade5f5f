// SPDX-License-Identifier: MIT
// The decoder against the reference decoder (tests/reference): every way of
// driving it, on any bytes, must give what the reference gives, step by
// step. The test suite and the fuzz target both use these.
//
// Each check returns an empty string when the two agree, or a description of
// the first difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kx9::comparison {

// kx9_expand into a destination of `capacity` bytes against the reference's
// one-shot call (which ran the stream through its buffer): the result, the
// report and dst[0, data_bytes). The destination is poisoned first, and no
// byte past `capacity` may change.
std::string CompareOneShot(std::span<const uint8_t> stream, size_t capacity);

// kx9_expand_stream against the reference's, with buffers of random sizes
// (from `seed`) call by call, the same for both: every call's result, in.pos,
// out.pos, the bytes written and the report, up to the end or a fault and
// the calls after it that drain the data.
std::string CompareStreaming(std::span<const uint8_t> stream, uint64_t seed);

// The decoder's own steps against the reference's: ExpandSome with input in
// random pieces and the output taken in random amounts, comparing after each
// call the status, the bytes used, the pending output, the report and the
// whole state but the buffer's bytes past the data.
std::string CompareSteps(std::span<const uint8_t> stream, uint64_t seed);

// ExpandStream (read and write callbacks) against the reference's, with reads
// of random sizes: the result, the data and the size of every write.
std::string CompareCallbacks(std::span<const uint8_t> stream, uint64_t seed);

// All of the above: one-shot with destinations of 0, 1, half, all but one,
// exactly, one more and far more than the data, and a random size; then
// streaming, steps and callbacks with `seed`.
std::string CompareAll(std::span<const uint8_t> stream, uint64_t seed);

}  // namespace kx9::comparison
