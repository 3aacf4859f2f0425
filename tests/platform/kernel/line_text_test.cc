// Quoting outside text in one line: nothing that ends a line or drives a
// terminal gets through, and a runaway quote is cut, saying how much.
#include "kernel/line_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LineText, WhatCouldEndTheLineOrDriveATerminalIsEscaped) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"plain \\path\\ with a\ttab", "plain \\path\\ with a\ttab"},
      {"a\nb\rc", "a\\nb\\rc"},
      // A window title and a colour, as a hostile file would carry them.
      {"\x1b]0;owned\x07\x1b[31mred", "\\x1B]0;owned\\x07\\x1B[31mred"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
      {"bad \xff\xc3", "bad \\xFF\\xC3"},
      {"\xC0\xAF overlong \xED\xA0\x80 surrogate", "\\xC0\\xAF overlong \\xED\\xA0\\x80 surrogate"},
      {"csi \xC2\x9B"
       "31m nel \xC2\x85 ls \xE2\x80\xA8 ps \xE2\x80\xA9",
       "csi \\u{9B}31m nel \\u{85} ls \\u{2028} ps \\u{2029}"},
      {"caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x94\x8B",
       "caf\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x94\x8B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kernel::one_line(c.text), c.shown) << c.text;
    EXPECT_EQ(kernel::excerpt(c.text), c.shown) << c.text;
  }
}

// A path holding any control character is refused where a line names it;
// bytes that are not UTF-8 are no characters (a Latin-1 home folder stays).
TEST(LineText, ControlCharactersAreFoundWhereverTheyAre) {
  for (const char* text : {"/a\nb", "\r", "/tab\there", "\x1b[31m", "del\x7f", "\xC2\x85nel",
                           "\xC2\x9B", "ls\xE2\x80\xA8", "ps\xE2\x80\xA9", "bad\xff then \x01"})
    EXPECT_TRUE(kernel::has_control_character(text)) << kernel::one_line(text);
  for (const char* text : {"", "/home/caf\xC3\xA9/kestrune", "/home/caf\xE9",
                           "\xC2\xA0 \xE2\x80\xAF", "\xF0\x9F\x94\x8B", "\xC2"})
    EXPECT_FALSE(kernel::has_control_character(text)) << kernel::one_line(text);
}

TEST(LineText, ALongQuoteIsCutWhereACharacterStartsAndSaysWhatWasCut) {
  EXPECT_EQ(kernel::excerpt(std::string(200000, 'a')),
            std::string(kernel::kExcerptBytes, 'a') + "... (" +
                std::to_string(200000 - kernel::kExcerptBytes) + " more bytes)");
  // A quote shows 160 bytes at most.
  EXPECT_EQ(kernel::excerpt(std::string(160, 'b')), std::string(160, 'b'));
  EXPECT_EQ(kernel::excerpt(std::string(161, 'b')), std::string(160, 'b') + "... (1 more bytes)");
  EXPECT_EQ(kernel::excerpt("abcd", 4), "abcd");
  EXPECT_EQ(kernel::excerpt("abcde", 4), "abcd... (1 more bytes)");
  // A battery emoji across the limit goes whole, never in part.
  for (size_t limit : {2, 3, 4}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(kernel::excerpt("a\xF0\x9F\x94\x8B", limit), "a... (4 more bytes)");
  }
  EXPECT_EQ(kernel::excerpt("a\xF0\x9F\x94\x8B!", 5), "a\xF0\x9F\x94\x8B... (1 more bytes)");
  // What is kept is escaped as ever: an escape cut in two is not sent raw.
  EXPECT_EQ(kernel::excerpt("\x1b[31m" + std::string(300, 'x'), 3), "\\x1B[3... (302 more bytes)");
}

}  // namespace
