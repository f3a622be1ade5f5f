// SPDX-License-Identifier: MIT
// File names and other words from outside, as messages may show them: a
// name could hold a newline that starts a forged message, or an escape
// sequence that the terminal obeys.
#pragma once

#include <string>
#include <string_view>

namespace kx9::cli {

// `text` as it is when every character in it is printable UTF-8 and none is
// a single quote; otherwise quoted the way a POSIX shell reads it back:
// printable runs inside '...', a single quote as \', and control bytes
// (C0, DEL, C1) and bytes that are not UTF-8 as $'\n', $'\t', $'\033',
// $'\377'. So a name shows on one line, moves no cursor, and no name that
// is shown as it is can look like a quoted one (those always hold a quote).
std::string QuoteName(std::string_view text);

// Always quoted, also when `text` is plain: for words in a sentence, such
// as "not 'abc'".
std::string QuoteWord(std::string_view text);

}  // namespace kx9::cli
