/*
 * Runs command lines through parse_options and compares the options or the refusal that comes
 * back. Good lines go through parsed(), which hands over the options to look into; bad ones go
 * through refusal(), which reduces the result to its error line, or through a table that compares
 * whole errors. The last test takes the usage line apart and feeds its entries back to the parser,
 * so usage, help and parser are held to one another. One test changes the working directory, which
 * the whole process shares, and must put it back.
 */
#include "options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error_line.h"
#include "support/temp_folder.h"

namespace host {
namespace {

using O = DeviceOptions;
using test_support::error_line;

// What a good command line asks for (a refusal fails the test).
ParsedOptions parsed(const std::vector<std::string>& args) {
  kernel::Result<ParsedOptions> result = parse_options(args);
  // EXPECT, since a gtest ASSERT cannot be used in a function that returns a value. After a
  // refusal the caller goes on with default options, so its own checks may fail too; the refusal's
  // message is the one to read first.
  EXPECT_TRUE(result) << result.error().message();
  return result ? *result : ParsedOptions{};
}

// The line that refuses a command line, or "" when it is good.
std::string refusal(const std::vector<std::string>& args) {
  return error_line(parse_options(args));
}

TEST(Options, DefaultsWhenNothingIsGiven) {
  const ParsedOptions p = parsed({});
  EXPECT_EQ(p.options.device_dir, "");
  EXPECT_EQ(p.options.clock, O::Clock::real);
  EXPECT_EQ(p.options.power, O::Power::sim);
  EXPECT_EQ(p.options.actions, O::Actions::sim);
  EXPECT_EQ(p.options.screen, O::Screen::qvga);
  // No display is a state of its own, apart from every named one, so the field is an optional and
  // not an enum with a default.
  EXPECT_FALSE(p.options.display.has_value());
  EXPECT_EQ(p.options.console, "");
  EXPECT_EQ(p.options.storage, O::Storage::sim);
}

TEST(Options, EveryOptionInBothSpellings) {
  // The two spellings, "--name value" and "--name=value", are mixed in one line. The clock, power,
  // actions and screen given here differ from the defaults checked above, so an option that was
  // parsed but dropped would show.
  const ParsedOptions p = parsed({"--device-dir", "/tmp/d", "--clock=sim", "--power", "sysfs",
                                  "--actions=none", "--screen", "vga", "--display=tray",
                                  "--console", "/tmp/c.sock", "--power-supply", "/tmp/ps"});
  EXPECT_EQ(p.options.device_dir, "/tmp/d");
  EXPECT_EQ(p.options.clock, O::Clock::sim);
  EXPECT_EQ(p.options.power, O::Power::sysfs);
  EXPECT_EQ(p.options.actions, O::Actions::none);
  EXPECT_EQ(p.options.screen, O::Screen::vga);
  EXPECT_EQ(p.options.display, O::Display::tray);
  EXPECT_EQ(p.options.console, "/tmp/c.sock");
  EXPECT_EQ(p.options.power_supply_root, "/tmp/ps");
  EXPECT_EQ(parsed({"--actions", "logind"}).options.actions, O::Actions::logind);
  EXPECT_EQ(parsed({"--display", "sdl"}).options.display, O::Display::sdl);
  // Any unambiguous start of a name is the option.
  EXPECT_EQ(parsed({"--scr", "vga"}).options.screen, O::Screen::vga);
  EXPECT_FALSE(parsed({}).help);
  EXPECT_TRUE(parsed({"-h"}).help);
  EXPECT_TRUE(parsed({"--help"}).help);
  EXPECT_TRUE(parsed({"--version"}).version);
}

TEST(Options, TheLaptopOptions) {
  const ParsedOptions p = parsed(
      {"--power", "upower", "--sleep=hybrid-sleep", "--allow-reboot", "--power-supply", "/tmp/ps"});
  EXPECT_EQ(p.options.power, O::Power::upower);
  EXPECT_EQ(p.options.sleep, O::Sleep::hybrid_sleep);
  EXPECT_TRUE(p.options.allow_reboot);
  EXPECT_EQ(p.options.power_supply_root, "/tmp/ps");
  // "auto" is a C++ keyword, so the enumerator cannot have the spelling of the value.
  EXPECT_EQ(parsed({"--power=auto"}).options.power, O::Power::autodetect);
  EXPECT_EQ(parsed({"--storage", "host"}).options.storage, O::Storage::host);
  EXPECT_TRUE(parsed({"--background"}).options.background);
  EXPECT_FALSE(parsed({}).options.background);
  EXPECT_EQ(refusal({"--background=yes"}), "--background takes no value");
  EXPECT_EQ(refusal({"--storage", "card"}), "bad value 'card' for --storage");
  EXPECT_EQ(parsed({}).options.sleep, O::Sleep::suspend);
  EXPECT_FALSE(parsed({}).options.allow_reboot);
  EXPECT_EQ(parsed({"--sleep", "suspend-then-hibernate"}).options.sleep,
            O::Sleep::suspend_then_hibernate);
  EXPECT_EQ(refusal({"--sleep", "nap"}), "bad value 'nap' for --sleep");
  EXPECT_EQ(refusal({"--allow-reboot=yes"}), "--allow-reboot takes no value");
  // A repeated flag is refused even though the second one would change nothing.
  EXPECT_EQ(refusal({"--allow-reboot", "--allow-reboot"}), "--allow-reboot given twice");
  // --help names each of them.
  for (const char* name :
       {"--power sim|upower|sysfs|auto", "--power-supply DIR", "--sleep ", "--allow-reboot"})
    EXPECT_NE(std::string(usage_line()).find(name), std::string::npos) << name;
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
      {{"--frobnicate=1"}, "unknown option --frobnicate"},
      {{"-c", "sim"}, "unknown option -c"},
      {{"--clock"}, "--clock needs a value"},
      {{"--clock", "fast"}, "bad value 'fast' for --clock"},
      {{"--clock=SIM"}, "bad value 'SIM' for --clock"},
      {{"--power", ""}, "bad value '' for --power"},
      {{"--actions", "reboot"}, "bad value 'reboot' for --actions"},
      {{"--screen", "hd"}, "bad value 'hd' for --screen"},
      {{"--display", "x11"}, "bad value 'x11' for --display"},
      {{"--display", "web"}, "bad value 'web' for --display"},
      {{"--device-dir="}, "bad value '' for --device-dir"},
      {{"--clock", "sim", "--clock", "real"}, "--clock given twice"},
      {{"--clock", "sim", "--cl=real"}, "--clock given twice"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--d", "x"}, "ambiguous option --d (--device-dir, --display)"},
      {{"somewhere"}, "unexpected argument 'somewhere'"},
      {{"--clock", "sim", "somewhere", "--screen", "vga"}, "unexpected argument 'somewhere'"},
      {{"--", "--clock"}, "unexpected argument '--clock'"},
      // What the command line gave is quoted escaped and cut: a terminal
      // escape neither retitles nor recolours the terminal the line reaches.
      {{"--clock", "\x1b]0;owned\x07"}, "bad value '\\x1B]0;owned\\x07' for --clock"},
      {{"--\x1b[31mred"}, "unknown option --\\x1B[31mred"},
      {{"--d\r", "x"}, "unknown option --d\\r"},
      {{"-\x1b"}, "unknown option -\\x1B"},
      {{"some\nwhere"}, "unexpected argument 'some\\nwhere'"},
      {{"--screen", std::string(1000, 'x')},
       "bad value '" + std::string(160, 'x') + "... (840 more bytes)' for --screen"},
      // The console socket is named in the readiness line: one line.
      {{"--console", "/tmp/a\nb.sock"},
       "bad value '/tmp/a\\nb.sock' for --console: the path holds a control character"},
      {{"--power-supply=/sys/\xC2\x85"},
       "bad value '/sys/\\u{85}' for --power-supply: the path holds a control character"},
  };
  for (const auto& c : cases) {
    // The first argument labels the row in a failure, so a row needs at least one.
    SCOPED_TRACE(c.args[0]);
    const kernel::Result<ParsedOptions> result = parse_options(c.args);
    // error() is read next, so an accepted line ends the test here and the rows after it do not
    // run.
    ASSERT_FALSE(result);
    // Compares the error code along with the text.
    EXPECT_EQ(result.error(), kernel::Error(ERROR_INVALID_PARAMETER, c.error));
  }
}

// A relative console path lies in the working directory, which the
// readiness line names too.
TEST(Options, ARelativePathInAWorkingDirectoryOfTwoLinesIsRefused) {
  test_support::TempFolder temp;
  const std::string folder = temp.path() + "/two\nlines";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::vector<char> before(4096);
  // Kept for the way back: later tests in this process would otherwise start in a folder that is
  // removed when `temp` goes.
  ASSERT_NE(getcwd(before.data(), before.size()), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const std::string relative = refusal({"--console", "c.sock"});
  // Parsed while still in the two-line folder: an absolute path does not depend on the working
  // directory, so it is accepted.
  const std::string absolute = refusal({"--console", temp.path() + "/c.sock"});
  // Back before the results are compared and before `temp` removes the folder.
  ASSERT_EQ(chdir(before.data()), 0);
  EXPECT_EQ(relative,
            "bad value 'c.sock' for --console: the working directory holds a control character");
  EXPECT_EQ(absolute, "");
}

// The usage line and --help come from the one table: every option the
// usage names has a described line in --help, and the parser takes it.
TEST(Options, UsageAndHelpNameEveryOptionTheParserTakes) {
  const std::string usage = usage_line();
  EXPECT_EQ(usage.find('\n'), std::string::npos);
  const std::string help = help_text();
  // rfind from position 0 can match only at the very start, so this says that help begins with the
  // usage line.
  EXPECT_EQ(help.rfind(usage + "\n", 0), 0u);
  int options = 0;
  for (size_t at = usage.find("[--"); at != std::string::npos; at = usage.find("[--", at + 1)) {
    // The text between the brackets: "[--power sim|upower|sysfs|auto]" gives "--power
    // sim|upower|sysfs|auto".
    const std::string entry = usage.substr(at + 1, usage.find(']', at) - at - 1);
    SCOPED_TRACE(entry);
    ++options;
    // The search starts past the usage line that opens the help; from 0 it would find the entry
    // there and prove nothing about the descriptions.
    const size_t line = help.find(entry, usage.size());
    ASSERT_NE(line, std::string::npos);
    // The entry must end here, so one that is merely the start of a longer entry does not count.
    EXPECT_TRUE(help[line + entry.size()] == ' ' || help[line + entry.size()] == '\n');
    // A description follows, beside the name or, for a long one, below it.
    EXPECT_NE(help[help.find_first_not_of(" \n", line + entry.size())], '-');
    // A flag has no space: find gives npos, and substr then takes the whole entry as the name.
    const size_t space = entry.find(' ');
    const std::string name = entry.substr(0, space);
    std::vector<std::string> args{name};
    if (space != std::string::npos) {
      const std::string value = entry.substr(space + 1);
      // The first alternative stands for the rest: "sim|upower|sysfs|auto" gives "sim". A value
      // without a bar is taken whole, and the placeholders DIR and PATH are then replaced by a
      // path.
      args.push_back(value.substr(0, value.find('|')));
      if (value == "DIR" || value == "PATH") args.back() = "/tmp/x";
    }
    EXPECT_EQ(refusal(args), "");
  }
  // Without the exact count, a usage line with no "[--" would pass with the loop never entered. An
  // option added to or taken from the usage changes this number.
  EXPECT_EQ(options, 14);
}

}  // namespace
}  // namespace host
