// SPDX-License-Identifier: MIT
// A whole stream from memory into a vector, through the decoder's callback
// interface: the tests' way to expand.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "expand/expand.h"

namespace kx9::expand {

// Decodes `stream` into `data` (replaced). After a fault `data` holds the
// data decoded before it.
ExpandResult ExpandBuffer(std::span<const uint8_t> stream, std::vector<uint8_t>& data);

}  // namespace kx9::expand
