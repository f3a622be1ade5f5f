// SPDX-License-Identifier: MIT
// Expansion through the library: the expander context, one-shot expansion
// and streaming, on the strict incremental decoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "expand/expand.h"
#include "kx9.h"
#include "lib/results.h"

namespace {

using kx9::expand::ExpandError;
using kx9::expand::ExpandState;
using kx9::expand::ExpandStatus;
using kx9::lib::ErrorResult;

}  // namespace

struct kx9_expander {
  ExpandState state;
  bool open;         // kx9_expand_begin() has started a stream
  void* allocation;  // what kx9_expander_create() allocated, or null
};

namespace {

constexpr size_t kAlignment = alignof(kx9_expander);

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
      break;  // only the callback decoder refuses output
  }
  return KX9_ERROR_STAGE;
}

// Writes as much pending data to `out` as it has room for; returns what is
// still pending.
size_t Drain(ExpandState& state, kx9_out_buffer& out) {
  const auto pending = kx9::expand::PendingOutput(state);
  const size_t copied = std::min(pending.size(), out.size - out.pos);
  if (copied != 0) {
    std::memcpy(static_cast<uint8_t*>(out.dst) + out.pos, pending.data(), copied);
    out.pos += copied;
    kx9::expand::TakeOutput(state, copied);
  }
  return pending.size() - copied;
}

void Report(const kx9_expander& e, kx9_report& report) {
  const kx9::expand::ExpandResult result = kx9::expand::ExpandReport(e.state);
  report.error = ErrorOf(result.error);
  report.stream_offset = result.streamBytes;
  report.data_bytes = result.dataBytes;
  report.dictionary_size = result.dictionarySize;
}

}  // namespace

extern "C" {

size_t kx9_expander_size(void) {
  return sizeof(kx9_expander) + kAlignment - 1;
}

kx9_expander* kx9_expander_init(void* memory, size_t size) {
  if (memory == nullptr || size < kx9_expander_size()) {
    return nullptr;
  }
  const auto address = reinterpret_cast<uintptr_t>(memory);
  void* const aligned = reinterpret_cast<void*>((address + kAlignment - 1) & ~(kAlignment - 1));
  auto* e = new (aligned) kx9_expander;
  e->open = false;
  e->allocation = nullptr;
  kx9::expand::BeginExpand(e->state);
  return e;
}

kx9_expander* kx9_expander_create(void) {
  void* const memory = std::malloc(kx9_expander_size());
  kx9_expander* const e = kx9_expander_init(memory, kx9_expander_size());
  if (e != nullptr) {
    e->allocation = memory;
  }
  return e;
}

void kx9_expander_free(kx9_expander* expander) {
  if (expander != nullptr && expander->allocation != nullptr) {
    std::free(expander->allocation);
  }
}

size_t kx9_expand_begin(kx9_expander* expander) {
  if (expander == nullptr) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9::expand::BeginExpand(expander->state);
  expander->open = true;
  return 0;
}

size_t kx9_expand_stream(kx9_expander* expander, kx9_out_buffer* out, kx9_in_buffer* in,
                         kx9_end_directive end) {
  if (expander == nullptr || !kx9::lib::BufferIsSound(out) || !kx9::lib::BufferIsSound(in) ||
      (end != KX9_CONTINUE && end != KX9_FINISH && end != KX9_FLUSH)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_expander& e = *expander;
  if (!e.open) {
    return ErrorResult(KX9_ERROR_STAGE);
  }
  const auto* src = static_cast<const uint8_t*>(in->src);
  for (;;) {
    size_t consumed = 0;
    const ExpandStatus status = kx9::expand::ExpandSome(e.state, src + in->pos, in->size - in->pos,
                                                        end == KX9_FINISH, consumed);
    in->pos += consumed;
    const size_t pending = Drain(e.state, *out);
    switch (status) {
      case ExpandStatus::kNeedOutput:
        if (pending != 0) {
          return pending;
        }
        break;  // all out: the decoder has room again
      case ExpandStatus::kNeedInput:
        return pending != 0 ? pending : 1;
      case ExpandStatus::kDone:
        return pending;
      case ExpandStatus::kFault:
        return ErrorResult(ErrorOf(e.state.error));
    }
  }
}

void kx9_expander_report(const kx9_expander* expander, kx9_report* report) {
  if (expander != nullptr && report != nullptr) {
    Report(*expander, *report);
  }
}

size_t kx9_expand(kx9_expander* expander, const void* src, size_t size, void* dst, size_t capacity,
                  kx9_report* report) {
  if (expander == nullptr || (src == nullptr && size != 0) || (dst == nullptr && capacity != 0)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_expand_begin(expander);
  // Straight into `dst`. When the data does not fit, the stream runs again
  // through the decoder's own buffer, which tells exactly where decoding
  // stops for want of room and what the report then says.
  const ExpandStatus status =
      kx9::expand::ExpandInto(expander->state, static_cast<const uint8_t*>(src), size,
                              static_cast<uint8_t*>(dst), capacity);
  size_t result = 0;
  if (status == ExpandStatus::kNeedOutput) {
    kx9_expand_begin(expander);
    kx9_in_buffer in{src, size, 0};
    kx9_out_buffer out{dst, capacity, 0};
    result = kx9_expand_stream(expander, &out, &in, KX9_FINISH);
    if (!kx9_is_error(result)) {
      // With all the input given, a stream that is not complete waits for
      // room that `dst` does not have.
      result = result == 0 ? out.pos : ErrorResult(KX9_ERROR_DST_TOO_SMALL);
    }
  } else {
    result = status == ExpandStatus::kDone ? static_cast<size_t>(expander->state.produced)
                                           : ErrorResult(ErrorOf(expander->state.error));
  }
  if (report != nullptr) {
    Report(*expander, *report);
    if (kx9_get_error(result) == KX9_ERROR_DST_TOO_SMALL) {
      report->error = KX9_ERROR_DST_TOO_SMALL;
    }
  }
  expander->open = false;
  return result;
}

size_t kx9_expanded_size(kx9_expander* expander, const void* src, size_t size, kx9_report* report) {
  if (expander == nullptr || (src == nullptr && size != 0)) {
    return ErrorResult(KX9_ERROR_BAD_ARGUMENT);
  }
  kx9_expand_begin(expander);
  ExpandState& state = expander->state;
  // The decoder's own buffer is the only destination: each span of data is
  // taken, unread, as soon as it fills, so the history it keeps is all the
  // memory the count needs.
  const auto* input = static_cast<const uint8_t*>(src);
  size_t pos = 0;
  ExpandStatus status;
  do {
    size_t consumed = 0;
    status = kx9::expand::ExpandSome(state, input + pos, size - pos, true, consumed);
    pos += consumed;
    kx9::expand::TakeOutput(state, kx9::expand::PendingOutput(state).size());
  } while (status == ExpandStatus::kNeedOutput);
  size_t result = 0;
  if (status == ExpandStatus::kDone) {
    result = state.produced < uint64_t{SIZE_MAX} - kx9::lib::kMaxErrorCode
                 ? static_cast<size_t>(state.produced)
                 : ErrorResult(KX9_ERROR_DST_TOO_SMALL);
  } else {
    // With all the input given, the decoder ends or finds a fault.
    result = ErrorResult(ErrorOf(state.error));
  }
  if (report != nullptr) {
    Report(*expander, *report);
    if (kx9_get_error(result) == KX9_ERROR_DST_TOO_SMALL) {
      report->error = KX9_ERROR_DST_TOO_SMALL;
    }
  }
  expander->open = false;
  return result;
}

}  // extern "C"
