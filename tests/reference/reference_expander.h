// SPDX-License-Identifier: MIT
// The library's expansion calls as they were before the fast decoder, on the
// reference decoder (reference_expand.h): kx9_expand_begin, kx9_expand_stream,
// kx9_expand and kx9_expander_report, step for step, with the same results,
// reports and buffer positions. kx9_expand here runs through the streaming
// call into the decoder's own buffer, as the library once did; the tests
// check the library's direct one-shot path and its streaming against it.
#pragma once

#include <cstddef>

#include "kx9.h"
#include "tests/reference/reference_expand.h"

namespace kx9::reference {

struct Expander {
  expand::ExpandState state;
  bool open = false;  // Begin() has started a stream
};

// kx9_expand_begin.
void Begin(Expander& expander);

// kx9_expand_stream, without the argument checks.
size_t ExpandStream(Expander& expander, kx9_out_buffer& out, kx9_in_buffer& in,
                    kx9_end_directive end);

// kx9_expand, without the argument checks; `report` may be null.
size_t Expand(Expander& expander, const void* src, size_t size, void* dst, size_t capacity,
              kx9_report* report);

// kx9_expander_report.
kx9_report Report(const Expander& expander);

}  // namespace kx9::reference
