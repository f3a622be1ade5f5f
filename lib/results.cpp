// SPDX-License-Identifier: MIT
// The version and the error results.
#include "lib/results.h"

namespace {
using kx9::lib::ErrorResult;
using kx9::lib::kMaxErrorCode;
}  // namespace

extern "C" {

unsigned kx9_version_number(void) {
  return KX9_VERSION_NUMBER;
}

const char* kx9_version_string(void) {
  return KX9_VERSION_STRING;
}

// Errors take the top kMaxErrorCode values of size_t, as the unsigned subtraction wraps: the
// largest size_t value is 0 - 1 and reads as error code 1, while 0 is a count.
int kx9_is_error(size_t result) {
  return result >= size_t{0} - kMaxErrorCode ? 1 : 0;
}

// Negating a second time undoes ErrorResult, since 0 - (0 - e) is e in unsigned arithmetic. The
// range test comes first, so a count such as 5 gives KX9_OK and not a huge code.
kx9_error kx9_get_error(size_t result) {
  return kx9_is_error(result) ? static_cast<kx9_error>(size_t{0} - result) : KX9_OK;
}

const char* kx9_error_string(kx9_error error) {
  switch (error) {
    case KX9_OK:
      return "no error";
    case KX9_ERROR_BAD_OPTIONS:
      return "unsupported options (dictionary size or level)";
    case KX9_ERROR_BAD_ARGUMENT:
      return "a null pointer, a buffer position past its size, or too little memory";
    case KX9_ERROR_STAGE:
      return "call out of order for the stream in progress";
    case KX9_ERROR_DST_TOO_SMALL:
      return "the destination is too small";
    case KX9_ERROR_BAD_HEADER:
      return "header byte 0 is not 0";
    case KX9_ERROR_BAD_DICTIONARY:
      return "header byte 1 is not 4, 5 or 6: unknown dictionary size";
    case KX9_ERROR_TRUNCATED:
      return "the stream ends before its end symbol";
    case KX9_ERROR_DISTANCE_BEFORE_START:
      return "a match refers to bytes before the start of the data";
    case KX9_ERROR_NONZERO_PADDING:
      return "the padding bits after the end symbol are not all 0";
    case KX9_ERROR_TRAILING_BYTES:
      return "bytes follow the end of the stream";
    case KX9_ERROR_BEYOND_CONTEXT:
      return "the options ask for a higher level than the compressor was made for";
  }
  // Reached by a value without a case, such as an unnamed code that kx9_get_error casts.
  return "unknown error";
}

const char* kx9_result_string(size_t result) {
  return kx9_error_string(kx9_get_error(result));
}

}  // extern "C"

// A code above kMaxErrorCode would make kx9_is_error take the error for a count.
static_assert(ErrorResult(KX9_ERROR_BEYOND_CONTEXT) >= size_t{0} - kMaxErrorCode);
