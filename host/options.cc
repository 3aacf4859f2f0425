#include "options.h"

#include <array>
#include <set>
#include <string_view>
#include <utility>

namespace host {
namespace {

template <class E, size_t N>
bool parse_word(std::string_view word, const std::array<std::pair<const char*, E>, N>& words,
                E& out) {
  for (const auto& [name, value] : words) {
    if (word == name) {
      out = value;
      return true;
    }
  }
  return false;
}

constexpr std::array<std::pair<const char*, DeviceOptions::Clock>, 2> kClocks{
    {{"real", DeviceOptions::Clock::real}, {"sim", DeviceOptions::Clock::sim}}};
constexpr std::array<std::pair<const char*, DeviceOptions::Power>, 4> kPowers{
    {{"sim", DeviceOptions::Power::sim},
     {"upower", DeviceOptions::Power::upower},
     {"sysfs", DeviceOptions::Power::sysfs},
     {"auto", DeviceOptions::Power::autodetect}}};
constexpr std::array<std::pair<const char*, DeviceOptions::Actions>, 3> kActions{
    {{"sim", DeviceOptions::Actions::sim},
     {"logind", DeviceOptions::Actions::logind},
     {"none", DeviceOptions::Actions::none}}};
constexpr std::array<std::pair<const char*, DeviceOptions::Sleep>, 4> kSleeps{
    {{"suspend", DeviceOptions::Sleep::suspend},
     {"hibernate", DeviceOptions::Sleep::hibernate},
     {"hybrid-sleep", DeviceOptions::Sleep::hybrid_sleep},
     {"suspend-then-hibernate", DeviceOptions::Sleep::suspend_then_hibernate}}};
constexpr std::array<std::pair<const char*, DeviceOptions::Screen>, 2> kScreens{
    {{"qvga", DeviceOptions::Screen::qvga}, {"vga", DeviceOptions::Screen::vga}}};
constexpr std::array<std::pair<const char*, DeviceOptions::Display>, 3> kDisplays{
    {{"sdl", DeviceOptions::Display::sdl},
     {"headless", DeviceOptions::Display::headless},
     {"web", DeviceOptions::Display::web}}};

template <class E, size_t N>
const char* word_of(E value, const std::array<std::pair<const char*, E>, N>& words) {
  for (const auto& [name, v] : words)
    if (v == value) return name;
  return "?";
}

}  // namespace

const char* usage_line() {
  return "usage: kestrune [--device-dir DIR] [--screen qvga|vga] [--power sim|upower|sysfs|auto] "
         "[--power-supply DIR] [--actions sim|logind|none] "
         "[--sleep suspend|hibernate|hybrid-sleep|suspend-then-hibernate] [--allow-reboot] "
         "[--clock real|sim] [--display sdl|headless|web] [--console PATH]";
}

const char* to_string(DeviceOptions::Clock v) { return word_of(v, kClocks); }
const char* to_string(DeviceOptions::Power v) { return word_of(v, kPowers); }
const char* to_string(DeviceOptions::Actions v) { return word_of(v, kActions); }
const char* to_string(DeviceOptions::Sleep v) { return word_of(v, kSleeps); }
const char* to_string(DeviceOptions::Screen v) { return word_of(v, kScreens); }
const char* to_string(DeviceOptions::Display v) { return word_of(v, kDisplays); }

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  DeviceOptions& o = parsed.options;
  std::set<std::string> seen;
  auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      continue;
    }
    if (name.rfind("--", 0) != 0) return fail("unexpected argument '" + name + "'");
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    if (name == "--allow-reboot") {
      if (has_value) return fail("--allow-reboot takes no value");
      if (!seen.insert(name).second) return fail(name + " given twice");
      o.allow_reboot = true;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      value = args[++i];
    }
    if (!seen.insert(name).second) return fail(name + " given twice");
    bool good = true;
    if (name == "--device-dir") {
      good = !value.empty();
      o.device_dir = value;
    } else if (name == "--console") {
      good = !value.empty();
      o.console = value;
    } else if (name == "--clock") {
      good = parse_word(value, kClocks, o.clock);
    } else if (name == "--power") {
      good = parse_word(value, kPowers, o.power);
    } else if (name == "--power-supply") {
      good = !value.empty();
      o.power_supply_root = value;
    } else if (name == "--sleep") {
      good = parse_word(value, kSleeps, o.sleep);
    } else if (name == "--actions") {
      good = parse_word(value, kActions, o.actions);
    } else if (name == "--screen") {
      good = parse_word(value, kScreens, o.screen);
    } else if (name == "--display") {
      DeviceOptions::Display display{};
      good = parse_word(value, kDisplays, display);
      o.display = display;
    } else {
      return fail("unknown option " + name);
    }
    if (!good) return fail("bad value '" + value + "' for " + name);
  }
  return parsed;
}

}  // namespace host
