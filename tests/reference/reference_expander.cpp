// SPDX-License-Identifier: MIT
// The library's expansion calls on the reference decoder, as lib/expander.cpp
// had them before the fast decoder.
#include "tests/reference/reference_expander.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/results.h"

namespace kx9::reference {
namespace {

using expand::ExpandError;
using expand::ExpandState;
using expand::ExpandStatus;
using lib::ErrorResult;

// Runs the reference decoder as a stream and adapts its statuses, errors and counters to the kx9
// types. Begin must come first; ExpandStream then alternates between feeding input to the decoder
// and draining its pending output into the caller's buffer, advancing both positions. Expand makes
// one complete pass through that same path and closes the expander afterwards. Report reads the
// decoder state that these calls leave behind.
kx9_error ErrorOf(ExpandError error) {
  switch (error) {
    case ExpandError::kNone:
      return KX9_OK;
    case ExpandError::kBadLiteralMode:
      return KX9_ERROR_BAD_HEADER;
    case ExpandError::kBadDictionaryCode:
      return KX9_ERROR_BAD_DICTIONARY;
    case ExpandError::kTruncated:
      return KX9_ERROR_TRUNCATED;
    case ExpandError::kDistanceBeforeStart:
      return KX9_ERROR_DISTANCE_BEFORE_START;
    case ExpandError::kNonZeroPadding:
      return KX9_ERROR_NONZERO_PADDING;
    case ExpandError::kTrailingBytes:
      return KX9_ERROR_TRAILING_BYTES;
    case ExpandError::kWriteRefused:
      break;
  }
  return KX9_ERROR_STAGE;
}

// Moves as much as fits and returns what stays pending: with 100 bytes waiting and room for 30, it
// copies 30 and returns 70.
size_t Drain(ExpandState& state, kx9_out_buffer& out) {
  const auto pending = expand::PendingOutput(state);
  const size_t copied = std::min(pending.size(), out.size - out.pos);
  if (copied != 0) {
    std::memcpy(static_cast<uint8_t*>(out.dst) + out.pos, pending.data(), copied);
    out.pos += copied;
    expand::TakeOutput(state, copied);
  }
  return pending.size() - copied;
}

}  // namespace

void Begin(Expander& expander) {
  expand::BeginExpand(expander.state);
  expander.open = true;
}

size_t ExpandStream(Expander& e, kx9_out_buffer& out, kx9_in_buffer& in, kx9_end_directive end) {
  if (!e.open) {
    return ErrorResult(KX9_ERROR_STAGE);
  }
  const auto* src = static_cast<const uint8_t*>(in.src);
  for (;;) {
    size_t consumed = 0;
    const ExpandStatus status =
        expand::ExpandSome(e.state, src + in.pos, in.size - in.pos, end == KX9_FINISH, consumed);
    in.pos += consumed;
    // Draining comes before the status is examined, so bytes decoded ahead of a fault still reach
    // the caller.
    const size_t pending = Drain(e.state, out);
    switch (status) {
      case ExpandStatus::kNeedOutput:
        if (pending != 0) {
          return pending;
        }
        break;
      case ExpandStatus::kNeedInput:
        // The 1 keeps an unfinished stream distinct from a finished one, which returns 0 once
        // drained.
        return pending != 0 ? pending : 1;
      case ExpandStatus::kDone:
        return pending;
      case ExpandStatus::kFault:
        return ErrorResult(ErrorOf(e.state.error));
    }
  }
}

kx9_report Report(const Expander& e) {
  const expand::ExpandResult result = expand::ExpandReport(e.state);
  kx9_report report{};
  report.error = ErrorOf(result.error);
  report.stream_offset = result.streamBytes;
  report.data_bytes = result.dataBytes;
  report.dictionary_size = result.dictionarySize;
  return report;
}

size_t Expand(Expander& e, const void* src, size_t size, void* dst, size_t capacity,
              kx9_report* report) {
  Begin(e);
  kx9_in_buffer in{src, size, 0};
  kx9_out_buffer out{dst, capacity, 0};
  size_t result = ExpandStream(e, out, in, KX9_FINISH);
  // Error results occupy the top of the size_t range; anything below is a pending count, and a
  // nonzero one means output was left over.
  if (result < size_t{0} - lib::kMaxErrorCode) {
    result = result == 0 ? out.pos : ErrorResult(KX9_ERROR_DST_TOO_SMALL);
  }
  if (report != nullptr) {
    *report = Report(e);
    // The decoder's state does not record a full destination, so that error is put in by hand.
    if (result == ErrorResult(KX9_ERROR_DST_TOO_SMALL)) {
      report->error = KX9_ERROR_DST_TOO_SMALL;
    }
  }
  e.open = false;
  return result;
}

}  // namespace kx9::reference
