#include "console/console_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "carried_state.h"
#include "support/error_line.h"

namespace host {
namespace {

std::string split_text(std::string_view line) {
  auto words = split_words(line);
  if (!words) {
    EXPECT_EQ(words.error().code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return "error: " + words.error().message();
  }
  std::string out;
  for (const auto& w : *words) out += "[" + w.text + "]";
  return out;
}

TEST(ConsoleLine, SplitsWordsAndQuotes) {
  const struct {
    std::string_view line;
    const char* words;
  } cases[] = {
      {"power percent 5", "[power][percent][5]"},
      {"  power \t percent  ", "[power][percent]"},
      {"", ""},
      {"registry get HKCU\\Software\\X\\Y", "[registry][get][HKCU\\Software\\X\\Y]"},
      {"storage card add \"Storage Card\" 10 5", "[storage][card][add][Storage Card][10][5]"},
      {"say \"a \\\"b\\\" \\\\ \\n\"", "[say][a \"b\" \\ \\n]"},
      {"say \"\"", "[say][]"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B",
       "[caf\xC3\xA9][\xE2\x82\xAC][\xF0\x9F\x94\x8B]"},
      {"say \"open", "error: unterminated quote"},
      {"say \"a\"b", "error: text right after a closing quote"},
      {std::string_view("a\0b", 3), "error: control character in line"},
      {"a\x1b[2J", "error: control character in line"},
      {"a\x7f", "error: control character in line"},
      {"bad \xC3", "error: line is not UTF-8 text"},
      {"bad \xC0\xAF", "error: line is not UTF-8 text"},  // overlong '/'
      {"bad \xED\xA0\x80", "error: line is not UTF-8 text"},  // surrogate
      {"bad \xF4\x90\x80\x80", "error: line is not UTF-8 text"},  // past U+10FFFF
      {"bad \xFF", "error: line is not UTF-8 text"},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text(c.line), c.words) << c.line;
}

// Every form of UTF-8 that is not the one shortest encoding of a scalar
// value is refused in a line, and escaped byte by byte in a reply; the
// values at each boundary pass.
TEST(ConsoleLine, OnlyShortestFormsOfScalarValuesAreUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"\x7F", false},  // DEL: valid UTF-8, refused as a control character
      {"\xC2\x80", true},  // U+0080, the first two-byte value
      {"\xC0\x80", false},  // U+0000 in two bytes
      {"\xC1\xBF", false},  // U+007F in two bytes
      {"\xDF\xBF", true},  // U+07FF
      {"\xE0\xA0\x80", true},  // U+0800, the first three-byte value
      {"\xE0\x80\x80", false},  // U+0000 in three bytes
      {"\xE0\x9F\xBF", false},  // U+07FF in three bytes
      {"\xED\x9F\xBF", true},  // U+D7FF, the last before the surrogates
      {"\xED\xA0\x80", false},  // U+D800, a surrogate
      {"\xED\xBF\xBF", false},  // U+DFFF, a surrogate
      {"\xEE\x80\x80", true},  // U+E000, the first after them
      {"\xEF\xBF\xBF", true},  // U+FFFF
      {"\xF0\x90\x80\x80", true},  // U+10000, the first four-byte value
      {"\xF0\x80\x80\x80", false},  // U+0000 in four bytes
      {"\xF0\x8F\xBF\xBF", false},  // U+FFFF in four bytes
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last value
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},  // a lead byte past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // a five-byte form
      {"\xF8\x90\x80\x80", false},  // a lead byte of no form, before three more
      {"\xC3\xC3", false},  // a lead byte where a continuation must be
      {"\x80", false},  // a continuation byte alone
      {"\xE2\x82", false},  // cut short
      {"\xE2\x28\xA1", false},  // a lead byte without its continuation
  };
  for (const auto& c : cases) {
    const auto words = split_words("say " + c.bytes);
    const std::string hex = ::testing::PrintToString(c.bytes);
    if (c.valid) {
      ASSERT_TRUE(words) << hex << ": " << words.error().message();
      EXPECT_EQ(words->back().text, c.bytes) << hex;
      // In a reply it is one character (U+0080, a C1 control, as \u{80}).
      EXPECT_EQ(reply_line(c.bytes, false).find("\\x"), std::string::npos) << hex;
    } else {
      EXPECT_FALSE(words) << hex;
      // Nothing of it reaches a reply raw.
      const std::string sent = reply_line(c.bytes, false);
      EXPECT_EQ(sent.find_first_of("\x7F\x80\xC0\xC1\xE0\xED\xF0\xF4\xF5\xF8"), std::string::npos)
          << hex << " sent as " << sent;
    }
  }
}

// A character cut short by the end of the line is not completed by
// whatever lies past it.
TEST(ConsoleLine, ALineEndsWhereItsViewEnds) {
  const std::string euro_after = "say \xE2\x82\xAC";
  EXPECT_EQ(split_text(std::string_view(euro_after).substr(0, euro_after.size() - 1)),
            "error: line is not UTF-8 text");
}

// Each word keeps how the line wrote it, quotes and escapes included.
TEST(ConsoleLine, WordsKeepTheirRawText) {
  const auto words = split_words(" set\t\"a \\\"b\\\\\" x ");
  ASSERT_TRUE(words) << words.error().message();
  ASSERT_EQ(words->size(), 3u);
  EXPECT_EQ((*words)[1].text, "a \"b\\");
  EXPECT_EQ((*words)[1].raw, "\"a \\\"b\\\\\"");
  EXPECT_EQ((*words)[2].raw, "x");
}

// Both limits are inclusive and leading zeros are accepted. 18446744073709551616 is one past the
// 64-bit maximum: wrapped round it would be 0, which is within 0 to 10, so the case catches a
// missing overflow check.
TEST(ConsoleLine, NumbersAreStrict) {
  EXPECT_EQ(parse_unsigned("0", 0, 10), 0u);
  EXPECT_EQ(parse_unsigned("007", 0, 10), 7u);
  EXPECT_EQ(parse_unsigned("18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
  for (const char* bad : {"", "-1", "+1", "1x", " 1", "1 ", "0x10", "11", "1.5",
                          "18446744073709551616", "99999999999999999999999"})
    EXPECT_FALSE(parse_unsigned(bad, 0, 10).has_value()) << bad;
  EXPECT_FALSE(parse_unsigned("4", 5, 10).has_value());
}

TEST(ConsoleLine, QuotedValuesReadBack) {
  for (const std::string value :
       {"plain", "two words", "", "say \"hi\"", "back\\slash x", "OK", "ERROR"}) {
    auto words = split_words("x " + quote_word(value));
    ASSERT_TRUE(words) << words.error().message();
    ASSERT_EQ(words->size(), 2u) << quote_word(value);
    EXPECT_EQ((*words)[1].text, value);
  }
  EXPECT_EQ(quote_word("a\nb\x01"), "\"a\\nb\\x01\"");
  // A window text such as a button's "OK" must not end the reply early.
  for (const char* status : {"OK", "ERR", "ERROR x"})
    EXPECT_EQ(quote_word(status).front(), '"') << status;
  EXPECT_EQ(quote_word("OKAY"), "OKAY");
}

// Whatever a reply's values hold, a line ends only where the reply ends it.
TEST(ConsoleLine, ReplyLinesAreFramingSafe) {
  // With last set, the line is the reply's own status and keeps its OK or ERR; otherwise the first
  // letter is escaped, O becoming \x4F. Line breaks inside the text are escaped in both cases.
  const struct {
    std::string_view line;
    bool last;
    const char* sent;
  } cases[] = {
      {"plain text\twith a tab", false, "plain text\twith a tab"},
      {"a\nb\rc", false, "a\\nb\\rc"},
      {"del\x7f esc\x1b nul", false, "del\\x7F esc\\x1B nul"},
      {std::string_view("nul\0!", 5), false, "nul\\x00!"},
      {"bad \xff\xc3", false, "bad \\xFF\\xC3"},
      {"nel \xC2\x85 ls \xE2\x80\xA8 ps \xE2\x80\xA9", false,
       "nel \\u{85} ls \\u{2028} ps \\u{2029}"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B", false,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B"},
      {"OK", false, "\\x4FK"},
      {"ERR not the end", false, "\\x45RR not the end"},
      {"OKAY", false, "OKAY"},
      {"OK", true, "OK"},
      {"ERR cannot write /a\nb", true, "ERR cannot write /a\\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_line(c.line, c.last), c.sent) << c.line;
}

TEST(CarriedState, RoundTripsAndRefusesJunk) {
  CarriedState state;
  state.device_ms = 123456789012ull;
  state.local_ms = -42;
  state.listen_fd = 3;
  state.events = {"20000 2026-01-04 00:00:20.000 suspend", "", "100% \x01 done"};
  state.battery = CarriedBattery{900, 1, 5, -300, 4150, 255, 2900};
  state.stubborn = true;
  state.memory = storage::MemoryFigures{64u << 20, 1};
  state.root_limit_bytes = UINT64_MAX;
  // Lines waiting, one of them too long, a line begun, replies unsent; and
  // a client inside an over-long line that has ended its input.
  state.clients = {
      {5, {{{"clock now", false}, {"", true}, {"", false}}, "pow", false}, "OK\n", false},
      {6, {{}, "", true}, std::string("\0\xff ok", 6), true}};
  const std::string text = encode(state);
  EXPECT_EQ(text.find_first_of("\n\r\t"), std::string::npos);
  EXPECT_EQ(decode(text), state);
  EXPECT_EQ(decode(encode(CarriedState{})), CarriedState{});
  // The header, an event, no battery, not stubborn, no memory, no root
  // limit, then clients.
  const std::string head = "4 0 0 3 1 e 0 0 0 0 ";
  EXPECT_TRUE(decode(head + "0").has_value());
  EXPECT_TRUE(decode(head + "1 5 0 1 - % 0 %").has_value());
  for (const std::string& junk : std::vector<std::string>{
           "", "3 0 0 3 0 0 0", "4 x 0 3 1 e 0 0 0 0 0", "4 0 0 3 1 %G1 0 0 0 0 0",
           "4 0 0 3 1 e 1 900 0 0 0", "4 0 0 3 1 e 0 2 0 0 0", "4 0 0 3 1 e 0 0 1 5 0 0",
           "4 0 0 3 1 e 0 0 0 1 0", "4 0 0 3 1 e 1 1 256 5 0 0 0 0 0 0 0 0", head, head + "0 extra",
           head + "1 5 0 1 x % 0 %", head + "1 5 2 0 % 0 %", head + "1 5 0 0 % 0"})
    EXPECT_FALSE(decode(junk).has_value()) << junk;
}

// The hand-over across a reset: what one run leaves the next takes once;
// a variable that names anything else, or a sealed file of other text, is
// a failure the start goes on without, and is taken all the same.
TEST(CarriedState, TheNextRunTakesItOnceAndRefusesAStrayVariable) {
  unsetenv(kCarriedStateVariable);
  const auto nothing = take_from_previous_run();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  CarriedState state;
  state.device_ms = 42;
  state.events = {"20000 2026-01-04 00:00:20.000 suspend"};
  ASSERT_EQ(test_support::error_line(leave_for_next_run(state)), "");
  const auto taken = take_from_previous_run();
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(*taken, state);
  EXPECT_EQ(std::getenv(kCarriedStateVariable), nullptr);

  const kernel::Error stray(ERROR_INVALID_HANDLE, "KESTRUNE_RESET_STATE names no reset state");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  for (const std::string& value :
       std::vector<std::string>{"junk", "-1", "99999", std::to_string(pipe_fds[0])}) {
    SCOPED_TRACE(value);
    setenv(kCarriedStateVariable, value.c_str(), 1);
    const auto refused = take_from_previous_run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), stray);
    EXPECT_EQ(std::getenv(kCarriedStateVariable), nullptr);
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  const int sealed = memfd_create("kestrune-test-state", MFD_ALLOW_SEALING);
  ASSERT_GE(sealed, 0);
  ASSERT_EQ(write(sealed, "junk", 4), 4);
  ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
  setenv(kCarriedStateVariable, std::to_string(sealed).c_str(), 1);
  const auto unparsed = take_from_previous_run();
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error(), kernel::Error(ERROR_INVALID_DATA, "the reset state does not parse"));
  EXPECT_EQ(fcntl(sealed, F_GETFD), -1) << "the file is closed";
}

}  // namespace
}  // namespace host
