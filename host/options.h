// The device options of the `kestrune` command line: what device the program
// runs on. The program itself takes no command line.
//
// One table in options.cc lists every option: the parser, the usage line
// and --help are made from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"

namespace host {

struct DeviceOptions {
  enum class Clock { real, sim };
  enum class Power { sim, upower, sysfs, autodetect };
  enum class Actions { sim, logind, none };
  enum class Sleep { suspend, hibernate, hybrid_sleep, suspend_then_hibernate };
  enum class Screen { qvga, vga };
  enum class Display { sdl, headless, tray };
  enum class Storage { sim, host };

  std::string device_dir;  // empty: the default folder (default_device_dir)
  Clock clock = Clock::real;
  Power power = Power::sim;
  Actions actions = Actions::sim;
  Screen screen = Screen::qvga;
  // Absent: chosen at start from whether a display is present.
  std::optional<Display> display;
  std::string console;  // empty: <device folder>/console.sock
  std::string power_supply_root = "/sys/class/power_supply";  // for --power sysfs
  Sleep sleep = Sleep::suspend;  // what logind does for the power-off key
  bool allow_reboot = false;  // with logind, the soft reset may reboot this computer
  Storage storage = Storage::sim;  // a handheld's memory and store, or this computer's
  // Started with the desktop session: the device window stays out of sight
  // until the user or a prompt asks for it, and a second start is quiet.
  bool background = false;
};

// What a good command line asks for.
struct ParsedOptions {
  DeviceOptions options;
  bool help = false;  // --help: print help_text() and exit 0
  bool version = false;  // --version: print the program's version and exit 0
};

// Parses the arguments after the program name with getopt_long: `--name
// value`, `--name=value`, or any unambiguous start of a name; every option
// at most once; no arguments besides options. A bad command line fails with
// ERROR_INVALID_PARAMETER and the one line to print ("bad value 'fast' for
// --clock"). Uses getopt's global state, so one thread at a time (main,
// tests).
kernel::Result<ParsedOptions> parse_options(const std::vector<std::string>& args);

// One line naming every option, for stderr after a bad command line.
std::string usage_line();

// The usage line and every option with its description, for --help.
std::string help_text();

// The --actions word of `value`: the name power::make_actions takes.
const char* to_string(DeviceOptions::Actions value);

}  // namespace host
