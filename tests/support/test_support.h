// SPDX-License-Identifier: MIT
// Helpers of the native test programs: the byte helpers, generators and
// settings of test_data.h, and what needs the library's internals.
#pragma once

#include <cstring>

#include "engine/work_area.h"
#include "module/shared_work_area.h"
#include "module/transfer.h"
#include "tests/support/test_data.h"

namespace kx9 {

// Puts the library's work area back in its state at load time. Only for
// programs linked with the static library.
inline void ZeroSharedWorkArea() {
  std::memset(&SharedWorkArea(), 0, sizeof(EngineWorkArea));
}

}  // namespace kx9
