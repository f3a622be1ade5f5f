// SPDX-License-Identifier: MIT
// How the tool shows names in its messages: plain names as they are, any
// other quoted so that a POSIX shell reads the name back, on one line and
// with no byte that a terminal obeys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/quote.h"

namespace {

using kx9::cli::QuoteName;
using kx9::cli::QuoteWord;

struct Case {
  const char* what;
  std::string name;
  std::string shown;
};

const Case kCases[] = {
    {"plain", "file.txt", "file.txt"},
    {"spaces and punctuation", "my file (2).kx9", "my file (2).kx9"},
    {"a folder", "dir/sub/f", "dir/sub/f"},
    {"UTF-8 letters", "\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
    {"a four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"a double quote", "say \"hi\"", "say \"hi\""},
    {"a dollar sign", "$HOME", "$HOME"},
    {"a newline", "a\nb", "'a'$'\\n''b'"},
    {"a forged message", "x.kx9: stream decodes\nkx9: y.kx9\x1b[31m",
     "'x.kx9: stream decodes'$'\\n''kx9: y.kx9'$'\\033''[31m'"},
    {"a leading newline", "\nb", "$'\\n''b'"},
    {"a trailing tab", "a\t", "'a'$'\\t'"},
    {"control bytes in a row", "\r\x01\x7f", "$'\\r\\001\\177'"},
    {"escape alone", "\x1b", "$'\\033'"},
    {"a single quote", "it's", "'it'\\''s'"},
    {"only quotes", "''", "\\'\\'"},
    {"a quote beside a newline", "'\n'", "\\'$'\\n'\\'"},
    {"a quoted form, as plain text", "'a'$'\\n''b'", "\\''a'\\''$'\\''\\n'\\'\\''b'\\'"},
    {"invalid UTF-8: a lone continuation byte", "a\x80z", "'a'$'\\200''z'"},
    {"invalid UTF-8: a cut sequence", "a\xc3", "'a'$'\\303'"},
    {"invalid UTF-8: an overlong slash", "\xc0\xaf", "$'\\300\\257'"},
    {"invalid UTF-8: a surrogate", "\xed\xa0\x80", "$'\\355\\240\\200'"},
    {"invalid UTF-8: past U+10FFFF", "\xf4\x90\x80\x80", "$'\\364\\220\\200\\200'"},
    {"invalid UTF-8: 0xff", "\xff", "$'\\377'"},
    {"a C1 control (CSI)",
     "a\xc2\x9b"
     "31m",
     "'a'$'\\302\\233''31m'"},
    {"the last printable before C1", "\xc2\xa0", "\xc2\xa0"},
};

TEST(CliQuoteName, EachKindOfName) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string shown = QuoteName(c.name);
    EXPECT_EQ(shown, c.shown);
    // One line, and no byte below 0x20 or DEL, whatever the name.
    for (const char ch : shown) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << static_cast<int>(byte);
    }
  }
}

// The quoted forms are shell words: bash gives the name back from each, and
// a name that QuoteName() changes gets the form QuoteWord() gives.
TEST(CliQuoteName, BashReadsTheNameBack) {
  if (std::system("command -v bash >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "bash is not installed";
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.shown != c.name) {
      EXPECT_EQ(QuoteWord(c.name), c.shown);
    }
    // The script is printable, so the outer quoting is plain POSIX sh.
    const std::string command = "bash -c " + QuoteWord("printf %s " + QuoteWord(c.name));
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string back;
    char buffer[256];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      back.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(back, c.name);
  }
}

TEST(CliQuoteName, WordsAreAlwaysQuoted) {
  EXPECT_EQ(QuoteWord("512"), "'512'");
  EXPECT_EQ(QuoteWord(""), "''");
  EXPECT_EQ(QuoteWord("a\nb"), "'a'$'\\n''b'");
}

}  // namespace
