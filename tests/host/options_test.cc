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

TEST(Options, TheLaptopOptions) {
  const ParsedOptions p = parse_options({"--power", "upower", "--sleep=hybrid-sleep",
                                         "--allow-reboot", "--power-supply", "/tmp/ps"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.power, O::Power::upower);
  EXPECT_EQ(p.options.sleep, O::Sleep::hybrid_sleep);
  EXPECT_TRUE(p.options.allow_reboot);
  EXPECT_EQ(p.options.power_supply_root, "/tmp/ps");
  EXPECT_EQ(parse_options({"--power=auto"}).options.power, O::Power::autodetect);
  EXPECT_EQ(parse_options({}).options.sleep, O::Sleep::suspend);
  EXPECT_FALSE(parse_options({}).options.allow_reboot);
  EXPECT_EQ(parse_options({"--sleep", "suspend-then-hibernate"}).options.sleep,
            O::Sleep::suspend_then_hibernate);
  EXPECT_EQ(parse_options({"--sleep", "nap"}).error, "bad value 'nap' for --sleep");
  EXPECT_EQ(parse_options({"--allow-reboot=yes"}).error, "--allow-reboot takes no value");
  EXPECT_EQ(parse_options({"--allow-reboot", "--allow-reboot"}).error, "--allow-reboot given twice");
  // --help names each of them.
  for (const char* name : {"--power sim|upower|sysfs|auto", "--power-supply DIR", "--sleep ",
                           "--allow-reboot"})
    EXPECT_NE(std::string(usage_line()).find(name), std::string::npos) << name;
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
