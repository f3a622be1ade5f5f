// SPDX-License-Identifier: MIT
// The known streams: small inputs whose streams are pinned down, each with
// the tokens the stream carries and, where it is known byte for byte, the
// stream itself (otherwise its size, or only its tokens). They cover the
// header of each dictionary, the look-ahead rules, the 2-byte match rule,
// clipping at the end of the input, and the bytes an earlier call leaves in
// the work area.
//
// One table for every test that uses them: the examples test compresses each
// input and compares stream and tokens, the decoder test decodes each stream
// and rebuilds it with the test writer, and the Windows host test compresses
// each input through kx9_cmp.dll. Every stream is that of a work area that was
// zero before the `before` inputs (none for most) were compressed on it, one
// after another, with the same dictionary. Plain standard C++, so that the
// Windows host tests include it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "tests/support/stream_writer.h"
#include "tests/support/test_data.h"

namespace kx9::known {

using oracle::Lit;
using oracle::Match;
using oracle::Tokens;

struct KnownStream {
  const char* name;  // an identifier: letters and digits
  const char* what;  // what the case shows
  uint32_t dictionarySize;
  std::vector<Bytes> before;  // compressed just before on the same work area
  Bytes input;
  Tokens tokens;
  Bytes stream;           // byte for byte, where it is known
  size_t streamSize = 0;  // where only the size is known (otherwise stream.size())

  size_t Size() const { return stream.empty() ? streamSize : stream.size(); }
};

inline Tokens Literals(const Bytes& bytes) {
  Tokens out;
  for (uint8_t b : bytes) {
    out.push_back(Lit(b));
  }
  return out;
}

inline Tokens Join(std::initializer_list<Tokens> parts) {
  Tokens out;
  for (const Tokens& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// 61 62 63 51, `gap` bytes 70, 71, ..., then 62 63 64 65 52, 61 62 63 64 65.
// At the second 61 62 63 (offset 8 + gap) the next position offers one byte
// more: the 3-byte match stays while its offset is at most 128, otherwise
// the 61 goes as a literal and the next position's match (4, 5) is sent.
inline Bytes LongerByOne(unsigned gap) {
  const Bytes filler = gap == 0 ? Bytes{} : Range(0x70, 0x70 + gap - 1);
  return Concat({Hex("61 62 63 51"), filler, Hex("62 63 64 65 52 61 62 63 64 65")});
}
inline Tokens LongerByOneTokens(unsigned gap) {
  const Tokens head = Join(
      {Literals(Concat({Hex("61 62 63 51"), gap == 0 ? Bytes{} : Range(0x70, 0x70 + gap - 1)})),
       {Match(2, 2 + gap)},
       Literals(Hex("64 65 52"))});
  if (8 + gap <= 128) {
    return Join({head, {Match(3, 8 + gap), Match(2, 5)}});
  }
  return Join({head, {Lit(0x61), Match(4, 5)}});
}

// 51 7A, the filler, 51 7A 21: the second 51 7A has offset filler + 1, and
// a 2-byte match is sent only with an offset below 256.
inline Bytes TwoByteRule(const Bytes& filler) {
  return Concat({Hex("51 7A"), filler, Hex("51 7A 21")});
}
inline Tokens TwoByteRuleTokens(const Bytes& filler) {
  const uint32_t offset = static_cast<uint32_t>(filler.size()) + 1;
  if (offset < 256) {
    return Join({Literals(Concat({Hex("51 7A"), filler})), {Match(2, offset), Lit(0x21)}});
  }
  return Literals(TwoByteRule(filler));
}

// The run that ReusedWorkArea follows.
inline Bytes HistoryInput() {
  return Hex("61 61 61 61 61 61 62 61");
}

inline std::vector<KnownStream> KnownStreams() {
  const Bytes xyz = Hex("78 79 7A 78 79 7A");
  const Tokens xyzTokens = {Lit(0x78), Lit(0x79), Lit(0x7A), Match(3, 2)};
  const Bytes eightTwice = Concat({Range(0x61, 0x68), Hex("58"), Range(0x61, 0x68), Hex("59")});
  const Bytes sevenTwice = Concat({Range(0x61, 0x67), Hex("58"), Range(0x61, 0x67), Hex("59")});
  const Bytes longerByTwo = Concat(
      {Hex("61 62 63 51"), Range(0x70, 0x83), Hex("62 63 64 65 66 52"), Hex("61 62 63 64 65 66")});
  return {
      {"Empty1K", "empty input, 1024", 1024, {}, {}, {}, Hex("00 04 01 FF")},
      {"Empty2K", "empty input, 2048", 2048, {}, {}, {}, Hex("00 05 01 FF")},
      {"Empty4K", "empty input, 4096", 4096, {}, {}, {}, Hex("00 06 01 FF")},
      {"OneLiteral",
       "a single literal",
       1024,
       {},
       Hex("41"),
       {Lit(0x41)},
       Hex("00 04 82 02 FE 01")},
      {"FourEqualBytes",
       "four equal bytes: no match one byte back",
       1024,
       {},
       Hex("41 41 41 41"),
       {Lit(0x41), Lit(0x41), Match(2, 1)},
       Hex("00 04 82 04 ED 05 FC 03")},
      {"Repeat3Dict1K",
       "three bytes twice, 1024",
       1024,
       {},
       xyz,
       xyzTokens,
       Hex("00 04 F0 E4 D1 FB 12 F0 0F")},
      {"Repeat3Dict4K",
       "three bytes twice, 4096",
       4096,
       {},
       xyz,
       xyzTokens,
       Hex("00 06 F0 E4 D1 FB 42 C0 3F")},
      {"Repeat3Dict2K", "three bytes twice, 2048", 2048, {}, xyz, xyzTokens, {}},
      {"OverlappingMatch",
       "overlapping match, 4096",
       4096,
       {},
       Hex("41 42 41 42 41"),
       {Lit(0x41), Lit(0x42), Match(3, 1)},
       Hex("00 06 82 08 FD 20 E0 1F")},
      {"TenZeros",
       "ten zeros: the match at the third byte runs on into the zeros past the input and is "
       "clipped",
       1024,
       {},
       Bytes(10, 0x00),
       {Lit(0), Lit(0), Match(8, 1)},
       Hex("00 04 00 00 E4 23 E0 1F")},
      {"Match8",
       "an 8-byte match is taken without look-ahead",
       1024,
       {},
       eightTwice,
       Join({Literals(Concat({Range(0x61, 0x68), Hex("58")})), {Match(8, 8), Lit(0x59)}}),
       Hex("00 04 C2 88 19 43 A6 8C 99 33 68 B0 F2 28 2B E0 1F")},
      {"Match7",
       "a 7-byte match survives a look-ahead of 6",
       1024,
       {},
       sevenTwice,
       Join({Literals(Concat({Range(0x61, 0x67), Hex("58")})), {Match(7, 7), Lit(0x59)}}),
       Hex("00 04 C2 88 19 43 A6 8C 99 33 58 E5 93 15 F0 0F")},
      {"LongerByOneNear",
       "longer by one, from near",
       1024,
       {},
       LongerByOne(0),
       LongerByOneTokens(0),
       Hex("00 04 C2 88 19 13 B5 8B 4C 19 A9 8F DB 05 FC 03")},
      {"LongerByOneOffset128",
       "longer by one, offset 128 keeps the match",
       1024,
       {},
       LongerByOne(120),
       LongerByOneTokens(120),
       {}},
      {"LongerByOneOffset129",
       "longer by one, offset 129 gives way",
       1024,
       {},
       LongerByOne(121),
       LongerByOneTokens(121),
       {}},
      {"LongerByOneFar",
       "longer by one, from far (offset 148)",
       1024,
       {},
       LongerByOne(140),
       LongerByOneTokens(140),
       Hex("00 04 C2 88 19 13 05 4E 1C 39 73 E8 D4 B1 73 07 4F 1E 3D 7B F8 F4 F1 F3 07 50 20 41 83 "
           "08 15 32 74 08 51 22 45 8B 18 35 72 F4 08 52 24 49 93 28 55 B2 74 09 53 26 4D 9B 38 75 "
           "F2 F4 09 54 28 51 A3 48 95 32 75 0A 55 2A 55 AB 58 B5 72 F5 0A 56 2C 59 B3 68 D5 B2 75 "
           "0B 57 2E 5D BB 78 F5 F2 F5 0B 58 30 61 C3 88 15 33 76 0C 59 32 65 CB 98 35 73 F6 0C 5A "
           "34 69 D3 A8 55 B3 76 0D 5B 36 6D DB B8 75 F3 F6 0D 5C 38 71 E3 C8 95 33 77 0E 5D 3A 75 "
           "EB D8 B5 73 F7 0E 5E 3C 79 F3 E8 D5 B3 77 0F 5F 3E 7D FB 4B 11 99 32 52 C2 E6 0A F8 "
           "07"),
       174},
      {"LongerByTwo",
       "longer by two: two more bytes at the next position win",
       1024,
       {},
       longerByTwo,
       Join({Literals(Concat({Hex("61 62 63 51"), Range(0x70, 0x83)})),
             {Match(2, 22)},
             Literals(Hex("64 65 66 52")),
             {Lit(0x61), Match(5, 6)}}),
       Hex("00 04 C2 88 19 13 05 4E 1C 39 73 E8 D4 B1 73 07 4F 1E 3D 7B F8 F4 F1 F3 07 50 20 41 83 "
           "1B 45 A6 8C 19 29 61 BD 05 FC 03"),
       40},
      {"TwoByteOffset101",
       "2-byte rule: offset 101 is sent",
       1024,
       {},
       TwoByteRule(Range(0x80, 0xE3)),
       TwoByteRuleTokens(Range(0x80, 0xE3)),
       Hex("00 04 A2 E8 01 14 48 D0 20 42 85 0C 1D 42 94 48 D1 22 46 8D 1C 3D 82 14 49 D2 24 4A 95 "
           "2C 5D C2 94 49 D3 26 4E 9D 3C 7D 02 15 4A D4 28 52 A5 4C 9D 42 95 4A D5 2A 56 AD 5C BD "
           "82 15 4B D6 2C 5A B5 6C DD C2 95 4B D7 2E 5E BD 7C FD 02 16 4C D8 30 62 C5 8C 1D 43 96 "
           "4C D9 32 66 CD 9C 3D 83 16 4D DA 34 6A D5 AC 5D C3 96 4D DB 36 6E DD BC 7D 03 17 4E DC "
           "F8 F2 12 12 F0 0F")},
      {"TwoByteOffset255",
       "2-byte rule: offset 255 is sent",
       1024,
       {},
       TwoByteRule(Range(0x00, 0xFD)),
       TwoByteRuleTokens(Range(0x00, 0xFD)),
       {}},
      {"TwoByteOffset256",
       "2-byte rule: offset 256 is not",
       1024,
       {},
       TwoByteRule(Range(0x00, 0xFE)),
       TwoByteRuleTokens(Range(0x00, 0xFE)),
       {}},
      {"TwoByteOffset257",
       "2-byte rule: offset 257 is not",
       1024,
       {},
       TwoByteRule(Range(0x00, 0xFF)),
       TwoByteRuleTokens(Range(0x00, 0xFF)),
       Hex("00 04 A2 E8 01 10 40 C0 00 02 05 0C 1C 40 90 40 C1 02 06 0D 1C 3C 80 10 41 C2 04 0A 15 "
           "2C 5C C0 90 41 C3 06 0E 1D 3C 7C 00 11 42 C4 08 12 25 4C 9C 40 91 42 C5 0A 16 2D 5C BC "
           "80 11 43 C6 0C 1A 35 6C DC C0 91 43 C7 0E 1E 3D 7C FC 00 12 44 C8 10 22 45 8C 1C 41 92 "
           "44 C9 12 26 4D 9C 3C 81 12 45 CA 14 2A 55 AC 5C C1 92 45 CB 16 2E 5D BC 7C 01 13 46 CC "
           "18 32 65 CC 9C 41 93 46 CD 1A 36 6D DC BC 81 13 47 CE 1C 3A 75 EC DC C1 93 47 CF 1E 3E "
           "7D FC FC 01 14 48 D0 20 42 85 0C 1D 42 94 48 D1 22 46 8D 1C 3D 82 14 49 D2 24 4A 95 2C "
           "5D C2 94 49 D3 26 4E 9D 3C 7D 02 15 4A D4 28 52 A5 4C 9D 42 95 4A D5 2A 56 AD 5C BD 82 "
           "15 4B D6 2C 5A B5 6C DD C2 95 4B D7 2E 5E BD 7C FD 02 16 4C D8 30 62 C5 8C 1D 43 96 4C "
           "D9 32 66 CD 9C 3D 83 16 4D DA 34 6A D5 AC 5D C3 96 4D DB 36 6E DD BC 7D 03 17 4E DC 38 "
           "72 E5 CC 9D 43 97 4E DD 3A 76 ED DC BD 83 17 4F DE 3C 7A F5 EC DD C3 97 4F DF 3E 7E FD "
           "FC FD 8B A2 27 24 E0 1F"),
       298},
      {"TwoByteOffset256Dict4K",
       "2-byte rule, 4096: offset 256 is not",
       4096,
       {},
       TwoByteRule(Range(0x00, 0xFE)),
       TwoByteRuleTokens(Range(0x00, 0xFE)),
       {}},
      {"UnclippedLookAhead",
       "the look-ahead's match runs on through the zeros past the input, wins, and is clipped "
       "one position later",
       1024,
       {},
       Concat({Hex("61 62"), Bytes(6, 0x00), Hex("78 61 51 78 61 62")}),
       {Lit(0x61), Lit(0x62), Lit(0), Lit(0), Match(4, 1), Lit(0x78), Lit(0x61), Lit(0x51),
        Lit(0x78), Match(2, 11)},
       Hex("00 04 C2 88 01 00 30 07 3C 61 A2 E0 6D 1D F0 0F")},
      {"LastByteFilled",
       "a stream whose bits fill its last byte",
       1024,
       {},
       Range(0x01, 0x08),
       Literals(Range(0x01, 0x08)),
       {},
       13},
      {"FreshWorkArea",
       "fresh work area",
       1024,
       {},
       Hex("61 61 62 61 61"),
       {Lit(0x61), Lit(0x61), Lit(0x62), Match(2, 2)},
       Hex("00 04 C2 84 11 DB 0D F8 07")},
      {"History",
       "the run before ReusedWorkArea",
       1024,
       {},
       HistoryInput(),
       {Lit(0x61), Lit(0x61), Match(4, 1), Lit(0x62), Lit(0x61)},
       Hex("00 04 C2 84 CD 41 4C 58 C0 3F")},
      {"ReusedWorkArea",
       "the bytes 61 62 61 left past the input by the run before let the look-ahead at the "
       "fourth byte find 4 bytes at the fifth, clipped to 1: five literals",
       1024,
       {HistoryInput()},
       Hex("61 61 62 61 61"),
       Literals(Hex("61 61 62 61 61")),
       Hex("00 04 C2 84 11 13 26 2C E0 1F")},
  };
}

// The known stream named `name`; every caller names one that exists.
inline KnownStream Named(const char* name) {
  for (KnownStream& known : KnownStreams()) {
    if (std::string_view(known.name) == name) {
      return known;
    }
  }
  return {};
}

}  // namespace kx9::known
