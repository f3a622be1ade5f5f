// SPDX-License-Identifier: MIT
// Helpers of the native test programs: the byte helpers and generators of
// test_data.h, and what needs the library's internals.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/work_area.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/test_data.h"

namespace kx9 {

// The number in environment variable `name`, or `fallback` when it is unset
// or empty: for test settings such as seeds and round counts.
inline uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0'
             ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10))
             : fallback;
}

// Puts the library's work area back in its state at load time. Only for
// programs linked with the static library.
inline void ZeroSharedWorkArea() {
  std::memset(&SharedWorkArea(), 0, sizeof(EngineWorkArea));
}

}  // namespace kx9
