/*
 * Checks how the words after a console command's name are matched to its declared parameters,
 * checked by type, and turned into values or a single error message. Most cases go through read(),
 * which splits a line, passes the words to read_arguments and flattens the outcome to a string, so
 * success and failure compare the same way. The form_of text is checked first, since usage errors
 * repeat it. The last test calls read_arguments directly to see the decoded numbers, which read()
 * leaves out.
 */
#include "console/console_arguments.h"

#include <gtest/gtest.h>

#include "device/user.h"

namespace host {
namespace {

// Source of the coordinate limits below: a width of 240 allows X 0..239, and a height of 320
// allows Y 0..319.
constexpr ScreenSize kScreen{240, 320};

// What the dispatcher makes of `line` (the words after a row's name) for
// `params`: each value given as "[word]" ("[]" for a flag, "-" for one left
// out), or the message for the mistake.
std::string read(const Params& params, std::string_view line) {
  const auto words = split_words(line);
  // The prefix keeps a splitting failure apart from an argument error; no expected string here has
  // it, so a line that fails to split fails its case.
  if (!words) return "split: " + words.error().message();
  const auto values = read_arguments("cmd", params, *words, kScreen);
  if (!values) {
    // Checked here so that each refused line also verifies the error code, while the cases compare
    // only the message.
    EXPECT_EQ(values.error().code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return values.error().message();
  }
  std::string out;
  // An entry of type none ends the list. Values sit at their parameter's index, not in typed
  // order, so `title "a b" class c` comes out as "[c][a b]".
  for (size_t i = 0; i < params.size() && params[i].type != ArgType::none; ++i) {
    const ArgValue& v = (*values)[i];
    out += v.given ? "[" + v.word + "]" : "-";
  }
  return out;
}

TEST(ConsoleArguments, FormsAsHelpShowsThem) {
  EXPECT_EQ(form_of("settle", {}), "settle");
  EXPECT_EQ(form_of("hold", {of("X", ArgType::screen_x), of("Y", ArgType::screen_y),
                             optional(number("MS", 0, 60000))}),
            "hold X Y [MS]");
  EXPECT_EQ(form_of("key", {of("NAME", ArgType::key), flag("ctrl")}), "key NAME [ctrl]");
  EXPECT_EQ(form_of("find", {keyed("class", of("C", ArgType::text)),
                             keyed("title", of("T", ArgType::text))}),
            "find [class C] [title T]");
}

// Positional parameters in order; a last optional one, keyed pairs and
// flags after them in any order, each once; every other shape is the row's
// usage.
TEST(ConsoleArguments, WordsGoToTheirParameters) {
  const Params hold{of("X", ArgType::screen_x), of("Y", ArgType::screen_y),
                    optional(number("MS", 0, 60000))};
  const Params find{keyed("class", of("C", ArgType::text)), keyed("title", of("T", ArgType::text))};
  const Params key{of("NAME", ArgType::key), flag("ctrl")};
  const Params press{of("TEXT", ArgType::text), keyed("in", of("TITLE", ArgType::text))};
  // Position wins over keywords: in "in in in" the first word is TEXT, the second the keyword and
  // the third TITLE. "Go in" is refused because the keyword has no value after it.
  const struct {
    const Params& params;
    std::string_view line;
    std::string want;
  } cases[] = {
      {hold, "1 2", "[1][2]-"},
      {hold, "1 2 3", "[1][2][3]"},
      {hold, "1", "usage: cmd X Y [MS]"},
      {hold, "1 2 3 4", "usage: cmd X Y [MS]"},
      {find, "", "--"},
      {find, "title \"a b\" class c", "[c][a b]"},
      {find, "class c", "[c]-"},
      {find, "class a class b", "usage: cmd [class C] [title T]"},
      {find, "class", "usage: cmd [class C] [title T]"},
      {find, "name x", "usage: cmd [class C] [title T]"},
      {key, "a", "[a]-"},
      {key, "a ctrl", "[a][]"},
      {key, "ctrl", "[ctrl]-"},  // the name comes first, whatever it is
      {key, "a ctrl ctrl", "usage: cmd NAME [ctrl]"},
      {key, "a shift", "usage: cmd NAME [ctrl]"},
      {press, "in", "[in]-"},
      {press, "in in in", "[in][in]"},
      {press, "Go in", "usage: cmd TEXT [in TITLE]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.params, c.line), c.want) << c.line;
}

// Each type takes what it says and nothing else; what it refuses gets the
// one message form.
TEST(ConsoleArguments, ValuesAreCheckedByType) {
  const auto one = [](Param p, std::string_view word) { return read({p}, word); };
  // The last argument is one extra value allowed outside the range, so 255 passes while 254 and
  // 256 do not.
  const Param percent = number("N", 0, 100, 255);
  EXPECT_EQ(one(percent, "0"), "[0]");
  EXPECT_EQ(one(percent, "100"), "[100]");
  EXPECT_EQ(one(percent, "255"), "[255]");
  // The quotes let the empty string arrive as a word; without them there would be no word at all,
  // and the answer would be the usage line.
  for (const char* bad : {"101", "254", "256", "-1", "+1", "1.0", "0x5", "5x", ""})
    EXPECT_EQ(one(percent, std::string("\"") + bad + "\""),
              std::string("cmd: N must be 0..100 or 255, not '") + bad + "'")
        << bad;
  // Both ends of the 32-bit range pass and one step beyond each fails. The twenty-digit number
  // exceeds 64 bits too, so overflow must be refused, not wrapped.
  const Param current = number("MA", INT32_MIN, INT32_MAX);
  EXPECT_EQ(one(current, "-2147483648"), "[-2147483648]");
  EXPECT_EQ(one(current, "2147483647"), "[2147483647]");
  EXPECT_EQ(one(current, "-0"), "[-0]");
  for (const char* bad : {"-2147483649", "2147483648", "--1", "-", "99999999999999999999"})
    EXPECT_EQ(one(current, bad),
              std::string("cmd: MA must be -2147483648..2147483647, not '") + bad + "'");
  // 0x1000c and 65548 are the same number in both notations. Zero is refused in either, as is
  // 2^64, one more than 64 bits hold.
  const Param handle = of("HANDLE", ArgType::handle);
  EXPECT_EQ(one(handle, "0x1000c"), "[0x1000c]");
  EXPECT_EQ(one(handle, "65548"), "[65548]");
  for (const char* bad : {"0", "0x0", "0x", "0x10000000000000000", "x10", "-4"})
    EXPECT_EQ(one(handle, bad), std::string("cmd: HANDLE must be a window handle (0x and "
                                            "hexadecimal digits, or a decimal), not '") +
                                    bad + "'");
  EXPECT_EQ(one(of("X", ArgType::screen_x), "239"), "[239]");
  EXPECT_EQ(one(of("X", ArgType::screen_x), "240"), "cmd: X must be 0..239, not '240'");
  EXPECT_EQ(one(of("Y", ArgType::screen_y), "319"), "[319]");
  EXPECT_EQ(one(of("Y", ArgType::screen_y), "320"), "cmd: Y must be 0..319, not '320'");
  // 2028 is a leap year and 2026 is not, so February 29 passes only in the former. Month and day
  // need two digits each.
  const Param date = of("DATE", ArgType::date);
  for (const char* good : {"2026-01-31", "2028-02-29", "1601-01-01"})
    EXPECT_EQ(one(date, good), std::string("[") + good + "]");
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-04-31", "2026-1-01", "2026/01/01",
                          "20260101", "2026-01-01x"})
    EXPECT_EQ(one(date, bad), std::string("cmd: DATE must be a real date, not '") + bad + "'");
  const Param time = of("TIME", ArgType::time);
  EXPECT_EQ(one(time, "23:59:59"), "[23:59:59]");
  for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "1:00:00", "12-00-00"})
    EXPECT_EQ(one(time, bad), std::string("cmd: TIME must be a time of day, not '") + bad + "'");
  // The extension matches in either case, and a bare "/.png" is enough.
  const Param png = of("/PATH.png", ArgType::png_path);
  EXPECT_EQ(one(png, "/a/shot.PNG"), "[/a/shot.PNG]");
  EXPECT_EQ(one(png, "/.png"), "[/.png]");
  for (const char* bad : {"shot.png", "/a/shot.pn", "/a/shot.png.txt", ".png"})
    EXPECT_EQ(
        one(png, bad),
        std::string("cmd: /PATH.png must be an absolute path ending in .png, not '") + bad + "'");
  // "0x1234" has the right length but fails on the x: a prefix is not accepted.
  const Param colour = of("RRGGBB", ArgType::colour);
  EXPECT_EQ(one(colour, "1a2B3c"), "[1a2B3c]");
  for (const char* bad : {"12345", "1234567", "12345g", "0x1234"})
    EXPECT_EQ(one(colour, bad),
              std::string("cmd: RRGGBB must be six hexadecimal digits, not '") + bad + "'");
  // A notation keeps the word as written; text takes it as meant.
  EXPECT_EQ(read({of("T", ArgType::text), of("V", ArgType::notation)}, "\"a \\\"b\" \"x\\\\y\""),
            "[a \"b][\"x\\\\y\"]");
}

// The values a handler reads.
TEST(ConsoleArguments, NumbersAndKeysAreRead) {
  const auto words = split_words("-12 0xff enter 00ff80");
  ASSERT_TRUE(words);
  const auto values =
      read_arguments("cmd", {number("A", -20, 20), of("H", ArgType::handle), of("K", ArgType::key)},
                     {(*words)[0], (*words)[1], (*words)[2]}, kScreen);
  // An assertion, not an expectation, because the lines below dereference the result.
  ASSERT_TRUE(values) << values.error().message();
  // A number parameter is read from signed_number; the handle, key and colour are read from the
  // unsigned number.
  EXPECT_EQ((*values)[0].signed_number, -12);
  EXPECT_EQ((*values)[1].number, 0xffu);
  EXPECT_EQ((*values)[2].number, static_cast<uint64_t>(VK_RETURN));
  const auto colour = read_arguments("cmd", {of("C", ArgType::colour)}, {(*words)[3]}, kScreen);
  ASSERT_TRUE(colour);
  // Red stays in the high byte, as typed; a COLORREF of the same colour would be 0x80ff00.
  EXPECT_EQ((*colour)[0].number, 0x00ff80u);
}

}  // namespace
}  // namespace host
