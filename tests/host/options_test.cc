#include "options.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using O = DeviceOptions;

TEST(Options, DefaultsWhenNothingIsGiven) {
  const ParsedOptions p = parse_options({});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.device_dir, "");
  EXPECT_EQ(p.options.clock, O::Clock::real);
  EXPECT_EQ(p.options.power, O::Power::sim);
  EXPECT_EQ(p.options.actions, O::Actions::sim);
  EXPECT_EQ(p.options.screen, O::Screen::qvga);
  EXPECT_FALSE(p.options.display.has_value());
  EXPECT_EQ(p.options.console, "");
}

TEST(Options, EveryOptionInBothSpellings) {
  const ParsedOptions p = parse_options({"--device-dir", "/tmp/d", "--clock=sim", "--power",
                                         "sysfs", "--actions=none", "--screen", "vga",
                                         "--display=web", "--console", "/tmp/c.sock"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.device_dir, "/tmp/d");
  EXPECT_EQ(p.options.clock, O::Clock::sim);
  EXPECT_EQ(p.options.power, O::Power::sysfs);
  EXPECT_EQ(p.options.actions, O::Actions::none);
  EXPECT_EQ(p.options.screen, O::Screen::vga);
  EXPECT_EQ(p.options.display, O::Display::web);
  EXPECT_EQ(p.options.console, "/tmp/c.sock");
  EXPECT_EQ(parse_options({"--actions", "logind"}).options.actions, O::Actions::logind);
  EXPECT_EQ(parse_options({"--display", "headless"}).options.display, O::Display::headless);
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
      {{"--clock"}, "--clock needs a value"},
      {{"--clock", "fast"}, "bad value 'fast' for --clock"},
      {{"--clock=SIM"}, "bad value 'SIM' for --clock"},
      {{"--power", ""}, "bad value '' for --power"},
      {{"--actions", "reboot"}, "bad value 'reboot' for --actions"},
      {{"--screen", "hd"}, "bad value 'hd' for --screen"},
      {{"--display", "x11"}, "bad value 'x11' for --display"},
      {{"--device-dir="}, "bad value '' for --device-dir"},
      {{"--clock", "sim", "--clock", "real"}, "--clock given twice"},
      {{"somewhere"}, "unexpected argument 'somewhere'"},
      {{"-c", "sim"}, "unexpected argument '-c'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(parse_options(c.args).error, c.error);
  }
}

TEST(Options, UsageIsOneLine) {
  EXPECT_EQ(std::string(usage_line()).find('\n'), std::string::npos);
  EXPECT_TRUE(parse_options({"--help"}).help);
}

}  // namespace
}  // namespace host
