// SPDX-License-Identifier: MIT
// The shortest-path levels' match finder: a binary tree of the window's
// positions, ordered by the bytes that follow them, one tree per hash of
// three bytes.
//
// Every search is also an insertion: the new position becomes the tree's
// root, and the walk down from the old root splits the tree into the
// positions whose bytes sort before the new one's and those that sort after,
// which become its two subtrees. A parent is therefore always newer than its
// children, and so the walk meets positions nearest first. It meets every
// position p for which no position between p and the new one in byte order
// is newer than p; the positions that share at least L bytes with the new
// one lie together in byte order, so the nearest of them is among those met,
// for every L. Recording each position met that matches longer than all
// nearer ones gives, for every length, the nearest match that carries it:
// what a shortest-path parse over the format's codes needs, as a distance
// code never costs less for a farther offset.
//
// Two things keep the walk short. Each comparison starts from the shorter of
// the two matches of the walk's bounds, which every position further down
// shares. And the key of a position is its next kMaxMatchLength bytes (fewer
// at the end of the data): a new position whose key equals an older one's
// replaces it, as the older can never give a longer match and is farther.
// So a run or a short period holds one node per distinct key rather than one
// per position.
//
// A node out of reach of the dictionary ends the walk: its subtree is older
// still. A depth limit makes the walk cheaper and the tree lossy; without
// one the steps are exact.
#pragma once

#include <cstdint>

#include "format/limits.h"

namespace kx9::levels {

// Window indexes fit 16 bits; this one is none.
inline constexpr uint16_t kNoNode = 0xFFFF;

struct MatchStep {
  uint32_t length;
  uint32_t distance;
};

// Lengths grow by at least 1 from step to step, from 3 to kMaxMatchLength.
inline constexpr uint32_t kMaxSteps = format::kMaxMatchLength - 2;

// The tree's links, by window index, and its roots, by hash. Requires: the
// window has fewer than kNoNode indexes.
struct MatchTree {
  uint16_t* roots;  // kTreeRoots
  uint16_t* less;   // per window index: the subtree of keys that sort before
  uint16_t* more;   // ... and after
};

inline constexpr uint32_t kTreeHashBits = 15;
// One set of roots for positions by their three bytes, one for positions in
// runs by their byte and the run's length from them.
inline constexpr uint32_t kTreeRoots = 2u << kTreeHashBits;

// Inserts window index `c`, whose key is its next `keyLength` bytes (3 to
// kMaxMatchLength, all in `window`), and which may reach `reach` bytes
// back, into the tree whose root is roots[root]. Writes the steps longer
// than `longest` (each longer than the one before, at the nearest distance
// that carries it) to `steps`, unless it is null, and returns their count.
// `depthLimit` caps the positions compared (0: no cap). Requires: the
// positions in the tree are before c, and room for 8 bytes past the key in
// `window`.
uint32_t FindAndInsert(const MatchTree& tree, const uint8_t* window, uint32_t c, uint32_t root,
                       uint32_t keyLength, uint32_t reach, uint32_t depthLimit, uint32_t longest,
                       MatchStep* steps);

}  // namespace kx9::levels
