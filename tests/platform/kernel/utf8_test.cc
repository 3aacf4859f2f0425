/*
 * Converts text between wide strings and UTF-8 through two pairs of functions: the strict pair
 * returns false on malformed input, the lenient pair puts U+FFFD in its place. On well-formed text
 * both pairs agree.
 */
#include <gtest/gtest.h>

#include "kernel/utf8.h"

namespace {

TEST(Utf8, WellFormedTextRoundTrips) {
  const std::wstring texts[] = {L"", L"Kestrune", L"caf\u00e9 \u20ac", L"\U0001F50B 57%"};
  for (const std::wstring& text : texts) {
    std::string utf8;
    ASSERT_TRUE(kernel::utf8_from_wide(text, &utf8));
    std::wstring back;
    ASSERT_TRUE(kernel::wide_from_utf8(utf8, &back));
    EXPECT_EQ(back, text);
    EXPECT_EQ(kernel::narrow(text), utf8);
    EXPECT_EQ(kernel::widen(utf8), text);
  }
}

// In these rows each refused byte becomes one U+FFFD, so the three bytes of a surrogate give
// three, and the sound "a" before a cut-off sequence is kept.
TEST(Utf8, MalformedBytesAreRefusedOrReplaced) {
  struct Case {
    const char* bytes;
    const wchar_t* lenient;
  } cases[] = {
      {"\x80", L"\uFFFD"},  // a stray continuation byte
      {"a\xC3", L"a\uFFFD"},  // cut short
      {"\xC0\xAF", L"\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF", L"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::wstring wide;
    EXPECT_FALSE(kernel::wide_from_utf8(c.bytes, &wide)) << c.bytes;
    EXPECT_EQ(kernel::widen(c.bytes), c.lenient) << c.bytes;
  }
}

TEST(Utf8, WideValuesThatAreNoCharacterAreRefusedOrReplaced) {
  // 0xD800 is a surrogate and 0x110000 is one past the last code point; holding the latter takes a
  // wchar_t wider than 16 bits.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
  for (wchar_t c : bad) {
    std::string utf8;
    EXPECT_FALSE(kernel::utf8_from_wide(std::wstring(1, c), &utf8));
    EXPECT_EQ(kernel::narrow(std::wstring(1, c)), "\xEF\xBF\xBD");
  }
}

}  // namespace
