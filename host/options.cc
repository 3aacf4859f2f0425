#include "options.h"

#include <getopt.h>

#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "device_folder.h"
#include "kernel/line_text.h"

namespace host {
namespace {

// The word tables of the enum options. The array's type carries both the enum and the length, so
// the two lookups below deduce them and a table cannot be searched for another option's enum.
template <class E, size_t N>
using Words = std::array<std::pair<const char*, E>, N>;

// Matches the whole word, case included: "vga" gives Screen::vga, while "VGA" or "vg" gives false.
// On false, `out` keeps what it held.
template <class E, size_t N>
bool parse_word(std::string_view word, const Words<E, N>& words, E& out) {
  for (const auto& [name, value] : words) {
    if (word == name) {
      out = value;
      return true;
    }
  }
  return false;
}

// The way back from value to word. The "?" is reached only by a value that has no entry in the
// table, so a new enumerator needs its word there too.
template <class E, size_t N>
const char* word_of(E value, const Words<E, N>& words) {
  for (const auto& [name, v] : words)
    if (v == value) return name;
  return "?";
}

constexpr Words<DeviceOptions::Clock, 2> kClocks{
    {{"real", DeviceOptions::Clock::real}, {"sim", DeviceOptions::Clock::sim}}};
constexpr Words<DeviceOptions::Power, 4> kPowers{{{"sim", DeviceOptions::Power::sim},
                                                  {"upower", DeviceOptions::Power::upower},
                                                  {"sysfs", DeviceOptions::Power::sysfs},
                                                  {"auto", DeviceOptions::Power::autodetect}}};
constexpr Words<DeviceOptions::Actions, 3> kActions{{{"sim", DeviceOptions::Actions::sim},
                                                     {"logind", DeviceOptions::Actions::logind},
                                                     {"none", DeviceOptions::Actions::none}}};
constexpr Words<DeviceOptions::Sleep, 4> kSleeps{
    {{"suspend", DeviceOptions::Sleep::suspend},
     {"hibernate", DeviceOptions::Sleep::hibernate},
     {"hybrid-sleep", DeviceOptions::Sleep::hybrid_sleep},
     {"suspend-then-hibernate", DeviceOptions::Sleep::suspend_then_hibernate}}};
constexpr Words<DeviceOptions::Screen, 2> kScreens{
    {{"qvga", DeviceOptions::Screen::qvga}, {"vga", DeviceOptions::Screen::vga}}};
constexpr Words<DeviceOptions::Storage, 2> kStorages{
    {{"sim", DeviceOptions::Storage::sim}, {"host", DeviceOptions::Storage::host}}};
constexpr Words<DeviceOptions::Display, 3> kDisplays{
    {{"sdl", DeviceOptions::Display::sdl},
     {"tray", DeviceOptions::Display::tray},
     {"headless", DeviceOptions::Display::headless}}};

// A command line the parser does not take: the line that says why.
kernel::Error refused(std::string line) {
  return kernel::Error(ERROR_INVALID_PARAMETER, std::move(line));
}

// One option: its name, the value it takes (null for a flag), what it does
// (a '\n' starts a continuation line in --help), and how it is stored,
// failing for a value it does not take.
struct Option {
  const char* name;
  char short_name;  // 0: none
  const char* value;
  const char* help;
  kernel::Status (*set)(ParsedOptions& parsed, const Option& option, const char* value);
};

std::string dashed(const Option& option) { return std::string("--") + option.name; }

// "bad value 'VALUE' for --NAME", then why when there is more to say.
kernel::Error bad_value(const Option& option, std::string_view value, std::string_view why = {}) {
  std::string line = "bad value '" + kernel::excerpt(value) + "' for " + dashed(option);
  if (!why.empty()) line += ": " + std::string(why);
  return refused(std::move(line));
}

template <class E, size_t N>
kernel::Status set_word(const Option& option, const char* value, const Words<E, N>& words, E& out) {
  if (!parse_word(value, words, out)) return bad_value(option, value);
  return {};
}

kernel::Status set_flag(bool& out) {
  out = true;
  return {};
}

kernel::Status set_text(const Option& option, const char* value, std::string& out) {
  if (*value == '\0') return bad_value(option, value);
  out = value;
  return {};
}

// A path the device names in lines that others read line by line (the
// readiness line names the console socket): refused when it holds a control
// character, as given or in the working directory it is relative to. The
// refusal says which, since the second is not seen in the value.
kernel::Status set_path(const Option& option, const char* value, std::string& out) {
  if (kernel::Status set = set_text(option, value, out); !set) return set;
  const char* where = kernel::has_control_character(out)                  ? "the path"
                      : kernel::has_control_character(absolute_path(out)) ? "the working directory"
                                                                          : nullptr;
  if (where == nullptr) return {};
  return bad_value(option, out, std::string(where) + " holds a control character");
}

const Option kOptions[] = {
    {"device-dir", 0, "DIR",
     "device folder: registry.reg, root/ (the device file system),\n"
     "cards.txt (storage cards), console.sock; created with mode 0700\n"
     "(default $XDG_STATE_HOME/kestrune, else ~/.local/state/kestrune)",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_text(o, v, p.options.device_dir);
     }},
    {"screen", 0, "qvga|vga",
     "240x320 at 96 dpi with a 26 px taskbar (default), or 480x640\n"
     "at 192 dpi with a 52 px taskbar",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_word(o, v, kScreens, p.options.screen);
     }},
    {"power", 0, "sim|upower|sysfs|auto",
     "simulated battery (default), or this computer's: UPower's\n"
     "display device, the power_supply folder, or auto (UPower,\n"
     "and sysfs while UPower does not run)",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_word(o, v, kPowers, p.options.power);
     }},
    {"power-supply", 0, "DIR",
     "the power_supply folder --power sysfs and auto read\n"
     "(default /sys/class/power_supply)",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_path(o, v, p.options.power_supply_root);
     }},
    {"actions", 0, "sim|logind|none",
     "what suspend and reset do: sim (default; reset\n"
     "restarts on the same folder), logind (really suspends this\n"
     "computer, and reboots it only when allowed), none (recorded only)",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_word(o, v, kActions, p.options.actions);
     }},
    {"sleep", 0, "suspend|hibernate|hybrid-sleep|suspend-then-hibernate",
     "with --actions logind, what the power-off key does\n"
     "(default suspend)",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_word(o, v, kSleeps, p.options.sleep);
     }},
    {"allow-reboot", 0, nullptr,
     "with --actions logind, the program's soft reset may reboot\n"
     "this computer (refused without it)",
     [](ParsedOptions& p, const Option&, const char*) { return set_flag(p.options.allow_reboot); }},
    {"storage", 0, "sim|host",
     "a handheld's memory and store, 64 MB each (default;\n"
     "settable from the console), or this computer's",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_word(o, v, kStorages, p.options.storage);
     }},
    {"clock", 0, "real|sim", "real (default), or sim: time moves only by 'clock advance'",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_word(o, v, kClocks, p.options.clock);
     }},
    {"display", 0, "sdl|tray|headless",
     "default sdl when a display is present, else headless;\n"
     "tray: the indicator in the desktop panel's tray",
     [](ParsedOptions& p, const Option& o, const char* v) {
       DeviceOptions::Display display{};
       kernel::Status set = set_word(o, v, kDisplays, display);
       if (set) p.options.display = display;
       return set;
     }},
    {"background", 0, nullptr,
     "started with the desktop session (as the autostart entry does):\n"
     "--display tray keeps the window hidden even with no panel's tray,\n"
     "and a start on a running device's folder brings nothing forward",
     [](ParsedOptions& p, const Option&, const char*) { return set_flag(p.options.background); }},
    {"console", 0, "PATH", "console socket (default DIR/console.sock, mode 0600)",
     [](ParsedOptions& p, const Option& o, const char* v) {
       return set_path(o, v, p.options.console);
     }},
    {"help", 'h', nullptr, "print this help and exit",
     [](ParsedOptions& p, const Option&, const char*) { return set_flag(p.help); }},
    {"version", 0, nullptr, "print the program's version and exit",
     [](ParsedOptions& p, const Option&, const char*) { return set_flag(p.version); }},
};
constexpr size_t kOptionCount = std::size(kOptions);

// getopt_long hands a long option back as this plus its index in kOptions.
constexpr int kLongBase = 256;

// The text column where --help starts the descriptions.
constexpr size_t kHelpColumn = 23;

// "--d": the options that name starts, when more than one.
std::string ambiguity(std::string_view typed) {
  // Collects the matching names first and drops them if there is just one or none. For "s" the
  // result is "--screen, --sleep, --storage"; for "xyz" it is empty, which refusal takes to mean
  // an unknown option.
  std::string names;
  int count = 0;
  for (const Option& option : kOptions) {
    if (std::string_view(option.name).starts_with(typed)) {
      names += (count++ ? ", --" : "--") + std::string(option.name);
    }
  }
  return count > 1 ? names : std::string();
}

// "-x" may be any byte the command line held.
std::string unknown_short_option(int code) {
  return "unknown option -" + kernel::excerpt(std::string(1, static_cast<char>(code)));
}

// The message for getopt's '?' or ':' at the current position.
std::string refusal(int result, std::span<char*> argv) {
  const int code = optopt;
  if (code >= kLongBase) {
    const Option& option = kOptions[code - kLongBase];
    return dashed(option) + (result == ':' ? " needs a value" : " takes no value");
  }
  if (code != 0) return unknown_short_option(code);
  // An unknown or ambiguous long option; getopt has stepped past it.
  std::string_view typed = argv[static_cast<size_t>(optind) - 1];
  typed = typed.substr(0, typed.find('='));
  typed.remove_prefix(2);
  if (const std::string names = ambiguity(typed); !names.empty())
    return "ambiguous option --" + kernel::excerpt(typed) + " (" + names + ")";
  return "unknown option --" + kernel::excerpt(typed);
}

}  // namespace

std::string usage_line() {
  std::string line = "usage: kestrune";
  for (const Option& option : kOptions) {
    line += " [" + dashed(option);
    if (option.value) line += std::string(" ") + option.value;
    line += "]";
  }
  return line;
}

std::string help_text() {
  std::string text = usage_line() +
                     "\n\nThe device the program runs on; the program itself takes no command "
                     "line.\nOptions take --name value or --name=value.\n\n";
  for (const Option& option : kOptions) {
    // The left part is padded to the help column if at least two spaces fit. "  --screen qvga|vga"
    // is 19 characters and gets 4 spaces; "  --display sdl|tray|headless" is 29, so its
    // description starts on the next line.
    std::string left = "  ";
    if (option.short_name) left += std::string("-") + option.short_name + ", ";
    left += dashed(option);
    if (option.value) left += std::string(" ") + option.value;
    // A name too long for the column gets its description on the lines below.
    left += left.size() + 1 < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ')
                                          : "\n" + std::string(kHelpColumn, ' ');
    std::string_view help = option.help;
    for (size_t line = 0;; ++line) {
      // On the last line `end` is npos and substr takes all that is left. The loop must break
      // before remove_prefix, since npos + 1 wraps to 0 and the same line would be added forever.
      const size_t end = help.find('\n');
      text += (line == 0 ? left : std::string(kHelpColumn, ' '));
      text += help.substr(0, end);
      text += '\n';
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
    }
  }
  return text;
}

const char* to_string(DeviceOptions::Actions v) { return word_of(v, kActions); }

kernel::Result<ParsedOptions> parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  // getopt wants a C argv it may write to; the strings stay ours.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back("kestrune");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  std::vector<option> long_options;
  // '+': stop at the first argument that is not an option (it is refused
  // below); ':': report a missing value as ':', and print nothing.
  std::string short_options = "+:";
  for (size_t i = 0; i < kOptionCount; ++i) {
    const Option& o = kOptions[i];
    long_options.push_back({o.name, o.value ? required_argument : no_argument, nullptr,
                            kLongBase + static_cast<int>(i)});
    if (o.short_name) short_options += o.short_name;
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  bool seen[kOptionCount] = {};
  optind = 0;  // 0, not 1: glibc then starts afresh, for a second parse
  opterr = 0;
  for (;;) {
    const int result =
        getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    if (result == -1) break;
    if (result == '?' || result == ':') return refused(refusal(result, argv));
    size_t index = kOptionCount;
    if (result >= kLongBase) {
      index = static_cast<size_t>(result - kLongBase);
    } else {
      for (size_t i = 0; i < kOptionCount; ++i)
        if (kOptions[i].short_name == result) index = i;
    }
    if (index >= kOptionCount)  // a short option the table does not have
      return refused(unknown_short_option(result));
    const Option& o = kOptions[index];
    if (seen[index]) return refused(dashed(o) + " given twice");
    seen[index] = true;
    const char* value = o.value ? optarg : "";
    if (kernel::Status set = o.set(parsed, o, value); !set) return set.error();
  }
  if (optind < argc)
    return refused("unexpected argument '" + kernel::excerpt(words[static_cast<size_t>(optind)]) +
                   "'");
  return parsed;
}

}  // namespace host
