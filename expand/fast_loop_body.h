// SPDX-License-Identifier: MIT
// The fast loop's body, included once for each build of it by fast_loop.cpp
// (so no include guard), inside that build's namespace. The includer defines
// KX9_FAST_INLINE (the helpers' attributes), KX9_FAST_ENTRY (the loop's) and
// KX9_FAST_SSSE3 (1 where byte shuffles may be used).

// --- Match copies -------------------------------------------------------------
//
// Each copy stores whole words and may write up to kFastCopySlack bytes past
// the match; every word it loads lies wholly in data already written.

KX9_FAST_INLINE void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t word;
  std::memcpy(&word, src, 8);
  std::memcpy(dst, &word, 8);
}

KX9_FAST_INLINE void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t block[16];
  std::memcpy(block, src, 16);
  std::memcpy(dst, block, 16);
}

// Appends `length` bytes copied from `distance` bytes back (1 to 4096; 2 to
// 518 bytes).
KX9_FAST_INLINE void CopyMatch(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  uint8_t* const end = dst + length;
  // Most matches are short: their first 32 bytes go without a test.
  if (distance >= 16) [[likely]] {
    Copy16(dst, src);
    Copy16(dst + 16, src + 16);
    dst += 32;
    src += 32;
    while (dst < end) {
      Copy16(dst, src);
      dst += 16;
      src += 16;
    }
    return;
  }
  if (distance >= 8) {
    Copy8(dst, src);
    Copy8(dst + 8, src + 8);
    Copy8(dst + 16, src + 16);
    Copy8(dst + 24, src + 24);
    dst += 32;
    src += 32;
    while (dst < end) {
      Copy8(dst, src);
      dst += 8;
      src += 8;
    }
    return;
  }
  if (distance == 1) {
    const uint64_t word = uint64_t{src[0]} * 0x0101010101010101u;
    do {
      std::memcpy(dst, &word, 8);
      std::memcpy(dst + 8, &word, 8);
      dst += 16;
    } while (dst < end);
    return;
  }
#if KX9_FAST_SSSE3
  // The first `distance` bytes repeated over 16 bytes, stored every whole
  // number of periods.
  const __m128i pattern = _mm_shuffle_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPatterns[distance].data())));
  const size_t step = kPatternSteps[distance];
  do {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), pattern);
    dst += step;
  } while (dst < end);
#else
  // Eight bytes one at a time; from there on the bytes a whole number of
  // periods back, at least 8, repeat the pattern, so words can follow.
  for (size_t i = 0; i < 8; ++i) {
    dst[i] = src[i];
  }
  src = dst + 8 - kWidePeriods[distance];
  dst += 8;
  while (dst < end) {
    Copy8(dst, src);
    dst += 8;
    src += 8;
  }
#endif
}

// --- The loop -----------------------------------------------------------------

// The low `n & 0xFF` bits of `bits` (n & 0xFF below 64).
KX9_FAST_INLINE uint64_t LowBits(uint64_t bits, uint32_t n) {
#if KX9_FAST_BMI2
  return _bzhi_u64(bits, n);
#else
  return bits & ((uint64_t{1} << (n & 63)) - 1);
#endif
}

// `bits` shifted right by `n & 63`: one instruction.
KX9_FAST_INLINE uint64_t Drop(uint64_t bits, uint64_t n) {
  return bits >> (n & 63);
}

// The part of a field's value that its entry leaves to the stream bits
// from the field's start: by its bit count with BMI2, by its mask without.
KX9_FAST_INLINE uint32_t FieldPart(uint64_t bits, uint64_t entry) {
#if KX9_FAST_BMI2
  return static_cast<uint32_t>(Drop(LowBits(bits, static_cast<uint32_t>(entry)), entry >> 8));
#else
  return static_cast<uint32_t>(Drop(bits, entry >> 8) & FieldMask(entry));
#endif
}

KX9_FAST_ENTRY void FastLoop(FastCursor& c) {
  const uint8_t* in = c.in;
  uint8_t* out = c.out;
  if (static_cast<size_t>(c.inEnd - in) < kFastInputMargin || out > c.outLimit) {
    return;
  }
  // Two refills a round.
  const uint8_t* const inLimit = c.inEnd - kFastInputMargin;
  // The flag bits of six literals in a row.
  constexpr uint64_t kLiteralFlags = 0x0000201008040201u;
  static_assert(9 * kFastLiteralsPerRound < 64);
  const uint8_t* const outLimit = c.outLimit;
  // A match may reach back to `floor`: the start of the data, or a
  // dictionary before it once the history in front covers that.
  const uintptr_t start = reinterpret_cast<uintptr_t>(c.outStart);
  const uintptr_t floor =
      c.reachBeyond ? (start > format::kMaxDictionary ? start - format::kMaxDictionary : 0) : start;
  const FastDistPair& distPair = kFastDistPairs[c.distLowBits];
  uint64_t bits = c.bits;
  uint32_t bitCount = c.bitCount;
  // The bits of the last symbol decoded, 0 when the loop stops before one.
  unsigned lastBits = 0;

  for (;;) {
    // 56 to 63 bits. The bits above the count are the stream's next ones,
    // or 0, so loading them again changes nothing.
    bits |= format::LoadLittleEndian64(in) << (bitCount & 63);
    in += ((bitCount & 63) ^ 63) >> 3;
    bitCount |= 56;

    // The literals before the first match flag among the next six symbol
    // starts (bits 0, 9, ..., 45), without a branch each: all six bytes are
    // stored, and the output moves past the literals only.
    const uint32_t runBits = static_cast<uint32_t>(
        std::countr_zero((bits & kLiteralFlags) | (uint64_t{1} << (9 * kFastLiteralsPerRound))));
#if KX9_FAST_PEXT
    {
      const uint64_t word = _pext_u64(bits, 0x003FDFEFF7FBFDFEu);
      std::memcpy(out, &word, 8);
    }
#else
    {
      // Literal k's byte lies at bits 9k + 1 to 9k + 8 and moves k + 1
      // bits down: by 1, then by 2, then by 4 for the k that have those
      // bits, after the flag at bit 0 has gone.
      uint64_t word = bits >> 1;
      word = (word & 0x00000FF003FC00FFu) | ((word >> 1) & 0x000FF003FC00FF00u);
      word = (word & 0x000FFFF00000FFFFu) | ((word >> 2) & 0x00000000FFFF0000u);
      word = (word & 0x00000000FFFFFFFFu) | ((word >> 4) & 0x0000FFFF00000000u);
      std::memcpy(out, &word, 8);
    }
#endif
    bits >>= runBits;
    bitCount -= runBits;
    out += LiteralsOfRun(runBits);
    if (runBits == 9 * kFastLiteralsPerRound) {
      lastBits = 9;
      if (in > inLimit || out > outLimit) {
        break;
      }
      continue;
    }
    // A match. Its first 8 bits were among the round's, at most bit 53, so
    // its length entry is looked up before the refill, which only sets bits
    // above the count: the lookup need not wait for it.
    const uint64_t len = kFastLengthTable[bits & 0xFF];
    static_assert(9 * (kFastLiteralsPerRound - 1) + kLengthTableBits <= 56);
    // Again 56 bits or more, for the rest of the match.
    bits |= format::LoadLittleEndian64(in) << (bitCount & 63);
    in += ((bitCount & 63) ^ 63) >> 3;
    bitCount |= 56;

    const uint32_t length = LengthBase(len) + FieldPart(bits, len);
    const uint64_t rest = Drop(bits, len);
    const uint64_t dist = (distPair.data() + DistPairHalf(len))[rest & 0xFF];
    const uint32_t offset = DistHigh(dist) + FieldPart(rest, dist);
    if (length > format::kMaxMatchLength || offset >= reinterpret_cast<uintptr_t>(out) - floor)
        [[unlikely]] {
      // The end symbol, or a distance before the start: the careful
      // decoder reads it again.
      lastBits = 0;
      break;
    }
    bits = Drop(rest, dist);
    // Only the count's low 6 bits matter until the loop ends.
    bitCount -= static_cast<uint32_t>(len);
    bitCount -= static_cast<uint32_t>(dist);
    CopyMatch(out, offset + 1, length);
    out += length;
    lastBits = FieldBits(len) + FieldBits(dist);
    if (in > inLimit || out > outLimit) {
      break;
    }
  }

  bitCount &= 63;
  // One refill at the start of the last symbol would have taken whole bytes
  // up to 63 bits past its first bit; `in` has not moved since then, so at
  // most that many are held now.
  const unsigned held = bitCount + lastBits;
  const size_t more = std::min<size_t>((63 - held) >> 3, static_cast<size_t>(c.inEnd - in));
  for (size_t i = 0; i < more; ++i) {
    bits |= uint64_t{in[i]} << (bitCount + 8 * i);
  }
  in += more;
  bitCount += static_cast<unsigned>(8 * more);
  c.bits = bits & ((uint64_t{1} << bitCount) - 1);
  c.bitCount = bitCount;
  c.in = in;
  c.out = out;
}
