// SPDX-License-Identifier: MIT
#include "tests/support/expand_comparison.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "expand/expand.h"
#include "kx9.h"
#include "tests/reference/reference_expander.h"

namespace kx9::comparison {
namespace {

namespace ref = kx9::reference;
using Bytes = std::vector<uint8_t>;

// Fills both destinations before a call, so that a byte a decoder never touched is alike on both
// sides and a stray write shows up as a difference.
constexpr uint8_t kPoison = 0xA5;

// The library's expander, made once and used for every stream, so that no
// state may leak from one stream into the next unnoticed.
kx9_expander* Expander() {
  static kx9_expander* const expander = kx9_expander_create();
  return expander;
}

// Unlike the shared expander, the reference starts fresh for each comparison, so state left over
// from an earlier stream can only be on the library's side.
std::unique_ptr<ref::Expander> NewReference() {
  return std::make_unique<ref::Expander>();
}

std::string Describe(const kx9_report& r) {
  std::ostringstream text;
  text << "{error " << r.error << ", offset " << r.stream_offset << ", data " << r.data_bytes
       << ", dictionary " << r.dictionary_size << "}";
  return text.str();
}

bool SameReport(const kx9_report& a, const kx9_report& b) {
  return a.error == b.error && a.stream_offset == b.stream_offset && a.data_bytes == b.data_bytes &&
         a.dictionary_size == b.dictionary_size;
}

// Piece sizes: 1 to 16 bytes most of the time, now and then up to 5000 or
// more, and sometimes none.
size_t Piece(std::mt19937_64& rng, bool mayBeZero) {
  // Of the 32 picks, 0 gives none if that is allowed, those below 20 give 1 to 16 bytes, 20 to 29
  // up to 5000, and 30 and 31 up to 70000. CompareStreaming sizes its output buffers by that
  // largest value.
  const unsigned pick = rng() % 32;
  if (mayBeZero && pick == 0) {
    return 0;
  }
  if (pick < 20) {
    return 1 + rng() % 16;
  }
  if (pick < 30) {
    return 1 + rng() % 5000;
  }
  return 1 + rng() % 70000;
}

// The reference's data and result through its callbacks.
struct ReferenceRun {
  ref::expand::ExpandResult result;
  Bytes data;
  std::vector<size_t> writes;
};

// Both decoders run through the same two callbacks with a CallbackIo of their own, so a difference
// in data or writes comes from the decoders and not from how they are fed.
struct CallbackIo {
  std::span<const uint8_t> stream;
  size_t pos = 0;
  std::mt19937_64* rng = nullptr;  // random read sizes, or all at once
  Bytes data;
  std::vector<size_t> writes;
};

size_t ReadPiece(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<CallbackIo*>(param);
  // A read of 0 bytes has to mean the end of the stream, so the random size is at least 1. The
  // generator is drawn from on every read, even at the end, so equal seeds give equal sizes only
  // while both decoders make the same sequence of reads.
  const size_t want = io.rng != nullptr ? std::max<size_t>(1, Piece(*io.rng, false)) : capacity;
  const size_t n = std::min({capacity, want, io.stream.size() - io.pos});
  if (n != 0) {
    std::memcpy(buffer, io.stream.data() + io.pos, n);
    io.pos += n;
  }
  return n;
}

bool WritePiece(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<CallbackIo*>(param);
  io.data.insert(io.data.end(), data, data + size);
  io.writes.push_back(size);
  return true;
}

// With a null `rng` each read fills the capacity as far as the stream lasts; CompareAll uses that
// to learn the size of the data.
ReferenceRun RunReference(std::span<const uint8_t> stream, std::mt19937_64* rng) {
  CallbackIo io;
  io.stream = stream;
  io.rng = rng;
  ReferenceRun run;
  run.result = ref::expand::ExpandStream(ReadPiece, WritePiece, &io);
  run.data = std::move(io.data);
  run.writes = std::move(io.writes);
  return run;
}

}  // namespace

std::string CompareOneShot(std::span<const uint8_t> stream, size_t capacity) {
  constexpr size_t kGuard = 64;
  // The guard bytes lie past the capacity the decoders are told about. They also keep the buffer
  // from being empty at a capacity of 0, so the destination pointer is still a real one.
  Bytes got(capacity + kGuard, kPoison);
  Bytes want(capacity + kGuard, kPoison);
  kx9_report gotReport{};
  kx9_report wantReport{};
  const size_t gotResult =
      kx9_expand(Expander(), stream.data(), stream.size(), got.data(), capacity, &gotReport);
  const auto reference = NewReference();
  const size_t wantResult =
      ref::Expand(*reference, stream.data(), stream.size(), want.data(), capacity, &wantReport);
  std::ostringstream text;
  text << "one-shot into " << capacity << " bytes: ";
  if (gotResult != wantResult) {
    text << "result " << gotResult << " instead of " << wantResult;
    return text.str();
  }
  if (!SameReport(gotReport, wantReport)) {
    text << "report " << Describe(gotReport) << " instead of " << Describe(wantReport);
    return text.str();
  }
  // The reports are equal by now, so this length holds for both buffers. Bytes from here up to the
  // capacity are not compared and may differ.
  const size_t data = static_cast<size_t>(wantReport.data_bytes);
  const auto mismatch =
      std::mismatch(got.begin(), got.begin() + static_cast<ptrdiff_t>(data), want.begin());
  if (mismatch.first != got.begin() + static_cast<ptrdiff_t>(data)) {
    text << "data differs at byte " << (mismatch.first - got.begin());
    return text.str();
  }
  // Only the library's guard is checked; the reference's buffer serves for its data alone.
  for (size_t i = capacity; i < got.size(); ++i) {
    if (got[i] != kPoison) {
      text << "byte " << i << " past the capacity was written";
      return text.str();
    }
  }
  // The expander's report after the call is the reference's too.
  kx9_report after{};
  kx9_expander_report(Expander(), &after);
  const kx9_report wantAfter = ref::Report(*reference);
  if (!SameReport(after, wantAfter)) {
    text << "kx9_expander_report " << Describe(after) << " instead of " << Describe(wantAfter);
    return text.str();
  }
  return {};
}

std::string CompareStreaming(std::span<const uint8_t> stream, uint64_t seed) {
  std::mt19937_64 rng(seed);
  kx9_expander* const e = Expander();
  const auto reference = NewReference();
  // The shared expander still holds whatever the last stream left in it, so it must be begun anew
  // before the first call.
  kx9_expand_begin(e);
  ref::Begin(*reference);
  // Piece gives at most 70000, so every `outSize` below fits these buffers.
  Bytes got(70000);
  Bytes want(70000);
  size_t used = 0;  // stream bytes taken so far
  bool faulted = false;
  // The limit turns a decoder that stops making progress into a reported difference instead of a
  // test that hangs.
  for (unsigned call = 0; call < 10000000; ++call) {
    const size_t inSize = std::min(Piece(rng, true), stream.size() - used);
    const size_t outSize = Piece(rng, true);
    // True when this piece reaches the end of the stream, which may happen in several calls: with
    // 3 bytes left and only 2 of them used, the next call offers the last one again. Three times
    // in four such a call says KX9_FINISH; otherwise the decoder has to cope with the end not
    // being announced yet.
    const bool last = used + inSize == stream.size();
    const kx9_end_directive end = last && rng() % 4 != 0 ? KX9_FINISH : KX9_CONTINUE;
    kx9_in_buffer gotIn = {stream.data() + used, inSize, 0};
    // Copied before either decoder runs, so both start at position 0 of the same bytes and advance
    // a `pos` of their own.
    kx9_in_buffer wantIn = gotIn;
    std::fill(got.begin(), got.begin() + static_cast<ptrdiff_t>(outSize), kPoison);
    std::fill(want.begin(), want.begin() + static_cast<ptrdiff_t>(outSize), kPoison);
    kx9_out_buffer gotOut = {got.data(), outSize, 0};
    kx9_out_buffer wantOut = {want.data(), outSize, 0};
    const size_t gotResult = kx9_expand_stream(e, &gotOut, &gotIn, end);
    const size_t wantResult = ref::ExpandStream(*reference, wantOut, wantIn, end);
    std::ostringstream text;
    text << "streaming call " << call << " (in " << inSize << " from " << used << ", out "
         << outSize << (end == KX9_FINISH ? ", finish" : "") << "): ";
    if (gotResult != wantResult || gotIn.pos != wantIn.pos || gotOut.pos != wantOut.pos) {
      text << "result " << gotResult << ", in.pos " << gotIn.pos << ", out.pos " << gotOut.pos
           << " instead of " << wantResult << ", " << wantIn.pos << ", " << wantOut.pos;
      return text.str();
    }
    // Compares the whole `outSize`, not just the part up to out.pos: thanks to the poison, a byte
    // that only one decoder wrote beyond its reported output is caught too.
    if (!std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(outSize), want.begin())) {
      text << "the bytes written differ";
      return text.str();
    }
    kx9_report gotReport{};
    kx9_expander_report(e, &gotReport);
    const kx9_report wantReport = ref::Report(*reference);
    if (!SameReport(gotReport, wantReport)) {
      text << "report " << Describe(gotReport) << " instead of " << Describe(wantReport);
      return text.str();
    }
    // Advances by what was consumed, not by what was offered, so unused bytes are offered again in
    // the next call.
    used += gotIn.pos;
    if (kx9_is_error(gotResult)) {
      // The calls after a fault still drain the data before it; stop once
      // one writes nothing with room to spare.
      if (faulted && gotOut.pos == 0 && outSize > 0) {
        return {};
      }
      // The first faulting call never ends the loop, even if it wrote nothing, so at least one
      // call after the fault is compared as well.
      faulted = true;
      continue;
    }
    // A result of 0 from a KX9_CONTINUE call, or with stream bytes left, is not taken as the end;
    // the loop goes on and both decoders must keep agreeing.
    if (gotResult == 0 && end == KX9_FINISH && used == stream.size()) {
      return {};
    }
  }
  return "streaming never ended";
}

std::string CompareSteps(std::span<const uint8_t> stream, uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto got = std::make_unique<expand::ExpandState>();
  auto want = std::make_unique<ref::expand::ExpandState>();
  expand::BeginExpand(*got);
  ref::expand::BeginExpand(*want);
  size_t used = 0;
  size_t checkedOut = 0;  // the buffer's data compared so far
  for (unsigned call = 0; call < 10000000; ++call) {
    const size_t size = std::min(Piece(rng, true), stream.size() - used);
    const bool ended = used + size == stream.size() && rng() % 4 != 0;
    size_t gotUsed = 0;
    size_t wantUsed = 0;
    // The two decoders have separate enum types, so statuses, errors and phases are compared as
    // integers, which needs their enumerators to be numbered alike.
    const auto gotStatus =
        static_cast<int>(expand::ExpandSome(*got, stream.data() + used, size, ended, gotUsed));
    const auto wantStatus = static_cast<int>(
        ref::expand::ExpandSome(*want, stream.data() + used, size, ended, wantUsed));
    std::ostringstream text;
    text << "step " << call << " (" << size << " bytes from " << used << (ended ? ", ended" : "")
         << "): ";
    if (gotStatus != wantStatus || gotUsed != wantUsed) {
      text << "status " << gotStatus << " using " << gotUsed << " instead of " << wantStatus
           << " using " << wantUsed;
      return text.str();
    }
    const expand::ExpandResult a = expand::ExpandReport(*got);
    const ref::expand::ExpandResult b = ref::expand::ExpandReport(*want);
    if (static_cast<int>(a.error) != static_cast<int>(b.error) || a.streamBytes != b.streamBytes ||
        a.dataBytes != b.dataBytes || a.dictionarySize != b.dictionarySize) {
      text << "report differs";
      return text.str();
    }
    const expand::ExpandState& g = *got;
    const ref::expand::ExpandState& w = *want;
    // Comparing the inner state as well finds a divergence at the step where it arises, even if
    // the output is still the same.
    if (static_cast<int>(g.phase) != static_cast<int>(w.phase) || g.bits != w.bits ||
        g.bitCount != w.bitCount || g.streamIn != w.streamIn || g.streamBytes != w.streamBytes ||
        g.outPos != w.outPos || g.outTaken != w.outTaken || g.produced != w.produced ||
        g.taken != w.taken || g.distLowBits != w.distLowBits) {
      text << "state differs: bits " << g.bits << "/" << w.bits << ", count " << g.bitCount << "/"
           << w.bitCount << ", in " << g.streamIn << "/" << w.streamIn << ", outPos " << g.outPos
           << "/" << w.outPos << ", produced " << g.produced << "/" << w.produced;
      return text.str();
    }
    // The data new since the last step, or all of it after a slide.
    const size_t from = g.outPos >= checkedOut ? checkedOut : 0;
    // With 3000 bytes compared so far and `outPos` at 3100, this checks bytes 3000 to 3099; had
    // `outPos` dropped to 1200, it would check 0 to 1199.
    if (!std::equal(g.out + from, g.out + g.outPos, w.out + from)) {
      text << "the buffer's data differs";
      return text.str();
    }
    checkedOut = g.outPos;
    used += gotUsed;
    const auto pending = expand::PendingOutput(*got);
    if (gotStatus == static_cast<int>(expand::ExpandStatus::kDone) ||
        gotStatus == static_cast<int>(expand::ExpandStatus::kFault)) {
      // A fault ends the comparison at once, but kDone only counts when the end of the input was
      // announced; before that, more steps follow.
      if (ended || gotStatus == static_cast<int>(expand::ExpandStatus::kFault)) {
        return {};
      }
    }
    // Take all, part or none of the pending output.
    const unsigned pick = rng() % 8;
    // Everything for picks 0 to 4, a random part for 5 and 6, nothing for 7. The + 1 lets the
    // random part be the whole and keeps the divisor from being 0 when nothing is pending.
    const size_t take = pick < 5 ? pending.size() : pick < 7 ? rng() % (pending.size() + 1) : 0;
    expand::TakeOutput(*got, take);
    // The size came from the library's pending output alone, but it suits the reference too, since
    // their output positions were just found equal.
    ref::expand::TakeOutput(*want, take);
  }
  return "steps never ended";
}

std::string CompareCallbacks(std::span<const uint8_t> stream, uint64_t seed) {
  // The decoders run one after the other, so each needs its own generator from the same seed; a
  // shared one would give the second run different read sizes.
  std::mt19937_64 rngA(seed);
  std::mt19937_64 rngB(seed);
  CallbackIo io;
  io.stream = stream;
  io.rng = &rngA;
  const expand::ExpandResult got = expand::ExpandStream(ReadPiece, WritePiece, &io);
  const ReferenceRun want = RunReference(stream, &rngB);
  if (static_cast<int>(got.error) != static_cast<int>(want.result.error) ||
      got.streamBytes != want.result.streamBytes || got.dataBytes != want.result.dataBytes ||
      got.dictionarySize != want.result.dictionarySize) {
    return "callbacks: the result differs";
  }
  if (io.data != want.data) {
    return "callbacks: the data differs";
  }
  // The same data cut into different writes counts as a difference too.
  if (io.writes != want.writes) {
    return "callbacks: the writes differ";
  }
  return {};
}

std::string CompareAll(std::span<const uint8_t> stream, uint64_t seed) {
  const ReferenceRun whole = RunReference(stream, nullptr);
  // For a stream that faults, this is the size of the data written before the fault, so the
  // capacities below still lie around where the output ends.
  const size_t n = whole.data.size();
  std::mt19937_64 rng(seed);
  // Small sizes repeat some entries, which does no harm: no data gives 0, 1, 0, 0, 0, 1, 600, 5000
  // and a random 0 or 1. The test for n > 0 keeps n - 1 from wrapping round to a huge capacity.
  const size_t capacities[] = {0,
                               1,
                               n / 2,
                               n > 0 ? n - 1 : 0,
                               n,
                               n + 1,
                               n + 600,
                               n + 5000,
                               static_cast<size_t>(rng() % (n + 2))};
  for (size_t capacity : capacities) {
    if (std::string difference = CompareOneShot(stream, capacity); !difference.empty()) {
      return difference;
    }
  }
  // Each later check gets a seed of its own, drawn in this fixed order after the random capacity.
  // Adding a draw or moving one changes what a given `seed` tests from there on.
  if (std::string difference = CompareStreaming(stream, rng()); !difference.empty()) {
    return difference;
  }
  if (std::string difference = CompareSteps(stream, rng()); !difference.empty()) {
    return difference;
  }
  return CompareCallbacks(stream, rng());
}

}  // namespace kx9::comparison
