/*
 * Converts text between wide strings and UTF-8 and checks that bad input is met in two ways. The
 * strict calls, utf8_from_wide and wide_from_utf8, return false on malformed input and otherwise
 * fill the string passed by pointer. The lenient ones, narrow and widen, return a string in either
 * case, with U+FFFD in place of what is bad. On well-formed text both ways must agree.
 */
#include <gtest/gtest.h>

#include "kernel/utf8.h"

namespace {

TEST(Utf8, WellFormedTextRoundTrips) {
  const std::wstring texts[] = {L"", L"Kestrune", L"caf\u00e9 \u20ac", L"\U0001F50B 57%",
                                // The first and last character of each length.
                                L"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"};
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

TEST(Utf8, MalformedBytesAreRefusedOrReplaced) {
  // The lenient result holds one U+FFFD for each refused byte, not one for the whole sequence: the
  // four bytes F4 90 80 80 give four.
  struct Case {
    const char* bytes;
    const wchar_t* lenient;
  } cases[] = {
      {"\x80", L"\uFFFD"},  // a stray continuation byte
      {"a\xC3", L"a\uFFFD"},  // cut short
      {"\xC0\xAF", L"\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xED\xBF\xBF", L"\uFFFD\uFFFD\uFFFD"},  // the last surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF", L"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::wstring wide;
    EXPECT_FALSE(kernel::wide_from_utf8(c.bytes, &wide)) << c.bytes;
    EXPECT_EQ(kernel::widen(c.bytes), c.lenient) << c.bytes;
  }
}

// A sequence cut short by the end of the text is refused, whatever bytes
// follow in memory.
TEST(Utf8, ASequenceCutShortAtTheEndIsRefused) {
  const std::string whole = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8B";
  // These lengths end inside a character: 2 in the two-byte one, 4 and 5 in the three-byte one, 7
  // to 9 in the emoji. Lengths 1, 3 and 6 would end between characters.
  for (size_t cut : {2u, 4u, 5u, 7u, 8u, 9u}) {
    SCOPED_TRACE(cut);
    std::wstring wide;
    EXPECT_FALSE(kernel::wide_from_utf8(std::string_view(whole.data(), cut), &wide));
    EXPECT_EQ(kernel::widen(std::string_view(whole.data(), cut)).back(), L'\uFFFD');
  }
  std::wstring wide;
  EXPECT_TRUE(kernel::wide_from_utf8(whole, &wide));
  EXPECT_EQ(wide, L"a\u00E9\u20AC\U0001F50B");
}

TEST(Utf8, WideValuesThatAreNoCharacterAreRefusedOrReplaced) {
  // Made by casts, since a string literal may not name a surrogate or a value past U+10FFFF.
  const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                         static_cast<wchar_t>(0x110000)};
  for (wchar_t c : bad) {
    std::string utf8;
    EXPECT_FALSE(kernel::utf8_from_wide(std::wstring(1, c), &utf8));
    EXPECT_EQ(kernel::narrow(std::wstring(1, c)), "\xEF\xBF\xBD");
  }
  // Their neighbours are characters.
  EXPECT_EQ(kernel::narrow(L"\uD7FF\uE000\U0010FFFF"), "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF");
}

}  // namespace
