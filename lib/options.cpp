// SPDX-License-Identifier: MIT
// kx9_options grows by appending fields. A caller states in struct_size which
// layout it was compiled with; fields past that size take their defaults, so
// a program built against an older header keeps working with a newer
// library, and a size larger than this library knows is refused.
#include "lib/options.h"

#include <cstddef>
#include <cstring>

#include "format/limits.h"
#include "lib/encoder.h"

namespace kx9::lib {
namespace {

// The first layout: struct_size, dictionary_size and level.
constexpr size_t kFirstLayoutSize = offsetof(kx9_options, level) + sizeof(int);

}  // namespace

bool ResolveOptions(const kx9_options* options, Settings& settings) {
  kx9_options chosen = KX9_OPTIONS_DEFAULT;
  if (options != nullptr) {
    if (options->struct_size < kFirstLayoutSize || options->struct_size > sizeof(kx9_options)) {
      return false;
    }
    std::memcpy(&chosen, options, options->struct_size);
  }
  if (!IsEncoderLevel(chosen.level)) {
    return false;
  }
  if (chosen.workers > KX9_MAX_WORKERS) {
    return false;
  }
  settings.level = chosen.level;
  settings.workers = chosen.workers == 0 ? 1 : chosen.workers;
  settings.dictionarySize =
      chosen.dictionary_size == 0 ? format::kDictionary4K : chosen.dictionary_size;
  return format::IsDictionarySize(settings.dictionarySize);
}

}  // namespace kx9::lib
