// SPDX-License-Identifier: MIT
// Fast-forward through periodic stretches: the tokens that the loop can send
// without searching, because they are known to repeat.
//
// Why. Let W be the dictionary size, and let a stretch of the window repeat
// itself with a period p (window[i] == window[i + p] over the stretch). At a
// position q the search reads the candidates from q - W + 1 to q - 2 and the
// bytes up to q + kMaxMatch. Call q deep in the stretch when all of
// [q - W + 1, q + kMaxMatch) lies in it and the index reaches back as far
// (indexStart <= q - W + 1). Deep in a stretch, the candidate p bytes back
// agrees in kMaxMatch bytes, so every token is a match of kMaxMatch bytes
// (taken at once, no look-ahead), and its offset depends only on q mod p:
// what the search at q sees is what it saw at q - p, shifted by p.
//
//  - With p <= kMaxMatch, and p the smallest period of the stretch, the
//    offset does not depend on q at all. The kMaxMatch bytes at q hold a whole
//    period, so a candidate q - d agrees in all of them only if the pattern
//    equals itself rotated by d, that is, only if p divides d; the farthest
//    such candidate lies p * floor((W - 1) / p) back, whatever q is. One
//    searched token deep in the stretch gives the offset of all the others.
//  - With a longer p the offset can change with q mod p (when two of the
//    pattern's kMaxMatch-byte windows are equal). But the token starts
//    advance by kMaxMatch, so the tokens repeat every L = lcm(p, kMaxMatch)
//    bytes: the token at q is the one at q - L. Once L / kMaxMatch tokens in a
//    row, searched deep in the stretch, have had the same offset, every later
//    token deep in it has that offset too.
//
// Which period. After a searched match of kMaxMatch bytes from d bytes back,
// the window repeats with period d over [q - d, q + kMaxMatch). The stretch
// takes the smallest divisor p of d for which that range repeats with period
// p, and reaches back from there as far as the repetition goes (not below
// indexStart). When the stretch is deep enough, that p is the smallest period
// of everything the search reads (a smaller one would, by the theorem of
// Fine and Wilf, make a smaller divisor of d pass the same test).
//
// Entry conditions, all checked at every token sent without a search: the
// stretch is known and confirmed (one token for p <= kMaxMatch, L /
// kMaxMatch tokens otherwise), the position is deep in it, its bytes up to
// position + kMaxMatch have been checked to repeat (they are checked as the
// loop advances, a token's worth at a time), and in the input's last chunk
// position + kMaxMatch <= codingEnd, so that no match is clipped and no byte
// past the input is read. Being deep needs the index to reach a whole
// dictionary back: from the second chunk on it does (but for the second
// chunk's first kHoldBack - 1 positions with the 4096-byte dictionary); in the
// first chunk only from offset 2 * W + kHoldBack - 1 on.
//
// State. The loop keeps it in workArea.stretch (window offsets, slid with
// the window); it is only a record of what was checked, so clearing it
// (ForgetStretch) at any token start changes no token, only how soon the
// next one is known. A caller that sets up a work area itself, as the
// threaded compression does for each segment, clears it and has the index
// match the window (indexStale 0).
//
// Chunks without an index. When every token of a chunk is known before the
// chunk is coded, the loop skips entering the chunk's offsets and sliding the
// index, and marks the index stale; the first search after that builds it
// anew over the whole history (fast_forward.cpp's caller, compress_loop.cpp).
#pragma once

#include <cstdint>

#include "engine/work_area.h"

namespace kx9 {

// No stretch known.
void ForgetStretch(EngineWorkArea& workArea);

// Moves the stretch down with the window by kChunkSize.
void SlideStretch(EngineWorkArea& workArea);

// Tells the fast-forward that the loop sent a searched match of kMaxMatch
// bytes at `position` with `offset`, unclipped. Requires: the index was
// built for the chunk (indexStart set), and the bytes up to position +
// kMaxMatch are input.
void NoteLongMatch(EngineWorkArea& workArea, uint32_t position, uint32_t offset);

// Whether the token at `position` is known without a search; if so it is a
// match of kMaxMatch bytes with `offset`. `limit` is how far the token may
// reach: codingEnd in the input's last chunk, else the end of the bytes read.
bool KnownToken(EngineWorkArea& workArea, uint32_t position, uint32_t limit, uint32_t& offset);

// Whether every token from `position` (a token start) up to `codingEnd` is
// known, in a chunk that is not the input's last: then the chunk needs no
// index. Requires: indexStart set for the chunk; the bytes up to codingEnd +
// kHoldBack are input.
bool KnownThroughChunk(EngineWorkArea& workArea, uint32_t position, uint32_t codingEnd);

}  // namespace kx9
