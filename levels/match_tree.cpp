// SPDX-License-Identifier: MIT
#include "levels/match_tree.h"

#include "format/bytes.h"

namespace kx9::levels {

uint32_t FindAndInsert(const MatchTree& tree, const uint8_t* window, uint32_t c, uint32_t root,
                       uint32_t keyLength, uint32_t reach, uint32_t depthLimit, uint32_t longest,
                       MatchStep* steps) {
  uint16_t* const less = tree.less;
  uint16_t* const more = tree.more;
  uint32_t node = tree.roots[root];
  tree.roots[root] = static_cast<uint16_t>(c);
  // Where the next node found before (after) c in byte order is linked, and
  // how many bytes the last such node shares with c.
  uint16_t* lessSlot = &less[c];
  uint16_t* moreSlot = &more[c];
  uint32_t lessLength = 0;
  uint32_t moreLength = 0;
  uint32_t count = 0;
  const uint8_t* const key = window + c;
  const uint32_t maxDepth = depthLimit == 0 ? UINT32_MAX : depthLimit;
  for (uint32_t depth = 0;; ++depth) {
    const uint32_t distance = c - node;  // a node of kNoNode is far out of reach
    if (distance - 1 >= reach || depth == maxDepth) {
      break;
    }
    const uint8_t* const candidate = window + node;
    uint32_t length = lessLength < moreLength ? lessLength : moreLength;
    length += format::AgreementPadded(candidate + length, key + length, keyLength - length);
    if (length > longest) {
      longest = length;
      if (steps != nullptr) {
        steps[count] = {length, distance};
      }
      ++count;
    }
    if (length == keyLength) {
      if (keyLength == format::kMaxMatchLength) {
        // The same key: c takes the node's place.
        *lessSlot = less[node];
        *moreSlot = more[node];
        return count;
      }
      // c's key is a prefix of the node's (c is nearer the end of the data):
      // it sorts first.
    } else if (candidate[length] < key[length]) {
      *lessSlot = static_cast<uint16_t>(node);
      lessSlot = &more[node];
      node = more[node];
      lessLength = length;
      continue;
    }
    *moreSlot = static_cast<uint16_t>(node);
    moreSlot = &less[node];
    node = less[node];
    moreLength = length;
  }
  *lessSlot = kNoNode;
  *moreSlot = kNoNode;
  return count;
}

}  // namespace kx9::levels
