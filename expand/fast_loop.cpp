// SPDX-License-Identifier: MIT
// The fast loop, built for any processor and, on x86, once more for
// processors with BMI2 and SSSE3, and the choice between the two.
#include "expand/fast_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "expand/decode_tables.h"
#include "format/bytes.h"
#include "format/limits.h"

// The BMI2 builds work on a 64-bit bit buffer with 64-bit bit extracts, which
// exist on x86-64 only; a 32-bit x86 build keeps the generic loop.
#if defined(__x86_64__) && defined(__GNUC__)
#define KX9_HAVE_BMI2_LOOP 1
#include <immintrin.h>
#else
#define KX9_HAVE_BMI2_LOOP 0
#endif

namespace kx9::expand {
namespace {

// For the short distances 2 to 7: the byte indexes that repeat the first
// `distance` bytes over 16, and the whole periods in 16 bytes.
constexpr std::array<std::array<uint8_t, 16>, 8> MakePatterns() {
  std::array<std::array<uint8_t, 16>, 8> patterns{};
  for (unsigned d = 1; d < patterns.size(); ++d) {
    for (unsigned k = 0; k < 16; ++k) {
      patterns[d][k] = static_cast<uint8_t>(k % d);
    }
  }
  return patterns;
}
[[maybe_unused]] alignas(16) constexpr auto kPatterns = MakePatterns();
[[maybe_unused]] constexpr std::array<uint8_t, 8> kPatternSteps = {0, 16, 16, 15, 16, 15, 12, 14};
// The smallest whole number of periods of at least 8 bytes.
[[maybe_unused]] constexpr std::array<uint8_t, 8> kWidePeriods = {0, 8, 8, 9, 8, 10, 12, 14};

// The literals of a run of `bits` bits, a multiple of 9 up to 54: bits / 9
// by a multiply and a shift, which leaves a register free that a table's
// address would hold.
constexpr uint32_t LiteralsOfRun(uint32_t bits) {
  return (bits * 57) >> 9;
}
constexpr bool LiteralsOfRunIsExact() {
  for (uint32_t bits = 0; bits <= 9 * kFastLiteralsPerRound; ++bits) {
    if (bits % 9 == 0 && LiteralsOfRun(bits) != bits / 9) {
      return false;
    }
  }
  return true;
}
static_assert(LiteralsOfRunIsExact());

constexpr bool ShortDistanceTablesAgree() {
  for (unsigned d = 1; d < 8; ++d) {
    if (kPatternSteps[d] != 16 - 16 % d || kPatternSteps[d] % d != 0 || kWidePeriods[d] % d != 0 ||
        kWidePeriods[d] < 8 || kWidePeriods[d] >= 8 + d) {
      return false;
    }
  }
  return true;
}
static_assert(ShortDistanceTablesAgree());

namespace generic {
#define KX9_FAST_INLINE [[gnu::always_inline]] inline
#define KX9_FAST_ENTRY
#define KX9_FAST_SSSE3 0
#define KX9_FAST_BMI2 0
#define KX9_FAST_PEXT 0
#include "expand/fast_loop_body.h"
#undef KX9_FAST_INLINE
#undef KX9_FAST_ENTRY
#undef KX9_FAST_SSSE3
#undef KX9_FAST_BMI2
#undef KX9_FAST_PEXT
}  // namespace generic

#if KX9_HAVE_BMI2_LOOP
namespace bmi2 {
#define KX9_FAST_INLINE [[gnu::always_inline, gnu::target("bmi,bmi2,ssse3")]] inline
#define KX9_FAST_ENTRY [[gnu::target("bmi,bmi2,ssse3")]]
#define KX9_FAST_SSSE3 1
#define KX9_FAST_BMI2 1
#define KX9_FAST_PEXT 0
#include "expand/fast_loop_body.h"
#undef KX9_FAST_INLINE
#undef KX9_FAST_ENTRY
#undef KX9_FAST_SSSE3
#undef KX9_FAST_BMI2
#undef KX9_FAST_PEXT
}  // namespace bmi2

// The same with the literals' bytes gathered by one bit extract, where that
// instruction is fast.
namespace bmi2_pext {
#define KX9_FAST_INLINE [[gnu::always_inline, gnu::target("bmi,bmi2,ssse3")]] inline
#define KX9_FAST_ENTRY [[gnu::target("bmi,bmi2,ssse3")]]
#define KX9_FAST_SSSE3 1
#define KX9_FAST_BMI2 1
#define KX9_FAST_PEXT 1
#include "expand/fast_loop_body.h"
#undef KX9_FAST_INLINE
#undef KX9_FAST_ENTRY
#undef KX9_FAST_SSSE3
#undef KX9_FAST_BMI2
#undef KX9_FAST_PEXT
}  // namespace bmi2_pext
#endif

using LoopFn = void (*)(FastCursor&);

bool ProcessorHasBmi2() {
#if KX9_HAVE_BMI2_LOOP
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

// AMD's families 15h and 17h (up to Zen 2) run the bit extract in microcode,
// tens to hundreds of cycles for the literals' mask.
bool ProcessorHasFastPext() {
#if KX9_HAVE_BMI2_LOOP
  return ProcessorHasBmi2() && !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
#else
  return false;
#endif
}

LoopFn LoopOf(FastLoopKind kind) {
#if KX9_HAVE_BMI2_LOOP
  switch (kind) {
    case FastLoopKind::kGeneric:
      break;
    case FastLoopKind::kBmi2:
      return bmi2::FastLoop;
    case FastLoopKind::kBmi2Pext:
      return bmi2_pext::FastLoop;
  }
#else
  (void)kind;
#endif
  return generic::FastLoop;
}

// The best loop of the processor, unless KX9_EXPAND_LOOP says otherwise.
LoopFn DefaultLoop() {
  const char* const choice = std::getenv("KX9_EXPAND_LOOP");
  if (choice != nullptr && std::strcmp(choice, "generic") == 0) {
    return LoopOf(FastLoopKind::kGeneric);
  }
  if (choice != nullptr && std::strcmp(choice, "bmi2") == 0 && ProcessorHasBmi2()) {
    return LoopOf(FastLoopKind::kBmi2);
  }
  return LoopOf(ProcessorHasFastPext() ? FastLoopKind::kBmi2Pext
                : ProcessorHasBmi2()   ? FastLoopKind::kBmi2
                                       : FastLoopKind::kGeneric);
}

// Set at the first use; every value it can take is a correct loop, so
// threads that race to set it agree on the outcome.
std::atomic<LoopFn> selectedLoop{nullptr};

LoopFn CurrentLoop() {
  LoopFn loop = selectedLoop.load(std::memory_order_relaxed);
  if (loop == nullptr) [[unlikely]] {
    loop = DefaultLoop();
    selectedLoop.store(loop, std::memory_order_relaxed);
  }
  return loop;
}

}  // namespace

void RunFastLoop(FastCursor& cursor) {
  CurrentLoop()(cursor);
}

bool FastLoopAvailable(FastLoopKind kind) {
  // Where the extract is slow the loop that uses it is still correct, and
  // the tests run it.
  return kind == FastLoopKind::kGeneric || ProcessorHasBmi2();
}

FastLoopKind SelectedFastLoop() {
  const LoopFn loop = CurrentLoop();
  for (FastLoopKind kind : {FastLoopKind::kBmi2, FastLoopKind::kBmi2Pext}) {
    if (FastLoopAvailable(kind) && loop == LoopOf(kind)) {
      return kind;
    }
  }
  return FastLoopKind::kGeneric;
}

bool SelectFastLoop(FastLoopKind kind) {
  if (!FastLoopAvailable(kind)) {
    return false;
  }
  selectedLoop.store(LoopOf(kind), std::memory_order_relaxed);
  return true;
}

}  // namespace kx9::expand
