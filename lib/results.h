// SPDX-License-Identifier: MIT
// How the library's calls encode an error in a size_t result.
#pragma once

#include <cstddef>

#include "kx9.h"

namespace kx9::lib {

// The error as a size_t result: the error code's negative, so that every
// error lies far above any real count.
constexpr size_t ErrorResult(kx9_error error) {
  return size_t{0} - static_cast<size_t>(error);
}

// The highest error code the library may ever use; results below
// ErrorResult of it are counts.
inline constexpr size_t kMaxErrorCode = KX9_ERROR_MAX_CODE;

inline const void* BufferData(const kx9_in_buffer* buffer) {
  return buffer->src;
}
inline const void* BufferData(const kx9_out_buffer* buffer) {
  return buffer->dst;
}

// Whether a caller's buffer position lies within it and its pointer is
// usable for the bytes between.
template <typename Buffer>
bool BufferIsSound(const Buffer* buffer) {
  return buffer != nullptr && buffer->pos <= buffer->size &&
         (buffer->size == buffer->pos || BufferData(buffer) != nullptr);
}

}  // namespace kx9::lib
