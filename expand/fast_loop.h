// SPDX-License-Identifier: MIT
// The decoder's fast loop: symbols decoded with the bit buffer, the count
// and both positions in registers, while the input and the output have
// margins that make every per-field check unneeded.
//
// The loop refills its 64-bit buffer with one unaligned 8-byte load that
// leaves 56 to 63 bits, decodes up to six literals from one refill and a
// match with one lookup for its length field and one for its distance code
// and low bits, and copies matches by words. It stops at a margin, or before
// a symbol it does not handle (the end symbol, or a match that reaches before
// the start of the data); the careful decoder of expand.cpp then takes over,
// so every fault and report comes from one place.
//
// On its way out the loop leaves the cursor as the careful decoder would
// have it after the same symbols: bits above the count are 0, and the input
// position is where one refill at the start of the last symbol would have
// left it (whole bytes up to 63 bits past that symbol's first bit, or the
// end of the input), so the stream bytes taken by each call do not depend on
// which loop decoded a symbol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx9::expand {

// Output the loop may write past the end of a match: its copies store whole
// words, the first 32 bytes of every match at once.
inline constexpr size_t kFastCopySlack = 32;
// The loop decodes up to this many literals, or fewer and one match, between
// two checks of its margins.
inline constexpr size_t kFastLiteralsPerRound = 6;
// Input the loop needs before each round: two 8-byte loads, the second up to
// 7 bytes after the first.
inline constexpr size_t kFastInputMargin = 15;

struct FastCursor {
  uint64_t bits;      // next stream bits, the next one in bit 0; 0 above bitCount
  unsigned bitCount;  // 0 to 63
  const uint8_t* in;  // next input byte
  const uint8_t* inEnd;
  uint8_t* out;  // end of the data
  // The first byte of the data in the buffer. A match may reach back to it,
  // or, when `reachBeyond` is set, any distance (the history in front of the
  // buffer already covers the dictionary).
  const uint8_t* outStart;
  bool reachBeyond;
  // Rounds start only while `out` is at most this: the round's symbols may
  // start up to kFastLiteralsPerRound - 1 bytes further and each match may
  // write kFastCopySlack bytes past its end.
  const uint8_t* outLimit;
  unsigned distLowBits;  // 4, 5 or 6
};

// Decodes symbols from the cursor and advances it. Does nothing unless
// inEnd - in >= kFastInputMargin and out <= outLimit.
void RunFastLoop(FastCursor& cursor);

// --- Which loop -----------------------------------------------------------------
//
// The loop is built three times: for any x86-64 (or other) processor; for
// processors with BMI2 and SSSE3 (shifts by a register, masks and bit counts
// in one instruction, byte shuffles for the copies of short distances); and
// the same with the literals' bytes gathered by one bit extract, for those
// processors on which that instruction is fast. The first use chooses by
// what the processor has. The environment variable KX9_EXPAND_LOOP=generic
// (or bmi2) keeps the generic loop (or the one without the extract); the
// tests select each loop in turn.

enum class FastLoopKind { kGeneric, kBmi2, kBmi2Pext };

// Whether this build and processor have the loop.
bool FastLoopAvailable(FastLoopKind kind);
// The loop in use.
FastLoopKind SelectedFastLoop();
// Uses `kind` from now on; false (and no change) when it is not available.
bool SelectFastLoop(FastLoopKind kind);

}  // namespace kx9::expand
