// SPDX-License-Identifier: MIT
#include "quote.h"

#include <cstdint>

namespace kx9::cli {
namespace {

// The length of the printable UTF-8 character at the start of `text`, or 0
// when it starts with a control character, a byte that does not begin a
// well-formed character (an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut short), or a single quote.
size_t PrintableLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Requires a non-empty `text`; both callers stop at its end before they call.
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    return lead >= 0x20 && lead != 0x7f && lead != '\'' ? 1 : 0;
  }
  size_t length = 0;
  uint32_t code = 0;
  uint32_t least = 0;
  // 0xc0 and 0xc1 could only begin overlong forms, and 0xf5 and up only values past U+10FFFF, so
  // those leads fall through to the 0, as do stray continuation bytes (0x80 to 0xbf).
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return 0;
    }
    code = code << 6 | (byte(i) & 0x3f);
  }
  // `least` rejects overlong forms that the lead byte lets through: 0xe0 0x80 0xaf gives 0x2f,
  // below 0x800.
  const bool wellFormed = code >= least && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
  const bool c1Control = code >= 0x80 && code <= 0x9f;
  return wellFormed && !c1Control ? length : 0;
}

void AppendEscaped(std::string& out, uint8_t byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      // Always three octal digits: 0x1b gives 0, 3 and 3, so \033.
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + (byte >> 3 & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

// Splits the text into runs and joins them without spaces, which a shell reads as one word: a,
// newline, b becomes 'a'$'\n''b'.
std::string Quoted(std::string_view text) {
  enum class Part { kNone, kPlain, kEscaped };
  Part open = Part::kNone;
  std::string out;
  const auto close = [&] {
    if (open != Part::kNone) {
      out += '\'';
    }
    open = Part::kNone;
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = PrintableLength(text.substr(i));
    if (length > 0) {
      if (open != Part::kPlain) {
        close();
        out += '\'';
        open = Part::kPlain;
      }
      out.append(text.substr(i, length));
      i += length;
    } else if (text[i] == '\'') {
      // Nothing can be escaped inside '...', so the quote stands between runs; a printable
      // character after it opens a new one.
      close();
      out += "\\'";
      ++i;
    } else {
      if (open != Part::kEscaped) {
        close();
        out += "$'";
        open = Part::kEscaped;
      }
      // One byte at a time: after a bad lead byte the next is tested afresh, so valid text behind
      // it stays readable.
      AppendEscaped(out, static_cast<uint8_t>(text[i]));
      ++i;
    }
  }
  close();
  // `out` is empty here only for empty text, which QuoteName() returns bare without coming here.
  return out.empty() ? "''" : out;
}

}  // namespace

std::string QuoteName(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = PrintableLength(text.substr(i));
    if (length == 0) {
      return Quoted(text);
    }
    i += length;
  }
  return std::string(text);
}

std::string QuoteWord(std::string_view text) {
  return Quoted(text);
}

}  // namespace kx9::cli
