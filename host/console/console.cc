#include "console.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "console_line.h"
#include "device.h"
#include "kernel/clock.h"

namespace host {
namespace {

// The furthest one `clock advance` moves: a year of device time.
constexpr uint64_t kMaxAdvanceMs = 366ull * 24 * 3600 * 1000;

ConsoleReply done(std::vector<std::string> lines = {}) {
  ConsoleReply reply;
  reply.lines = std::move(lines);
  return reply;
}

std::string format_local(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

// "YYYY-MM-DD" and "HH:MM:SS", exactly so.
std::optional<SYSTEMTIME> parse_local(const std::string& date, const std::string& time) {
  const auto digits = [](const std::string& s, size_t at, size_t n) -> std::optional<WORD> {
    auto v = parse_unsigned(std::string_view(s).substr(at, n), 0, 9999);
    if (!v) return std::nullopt;
    return static_cast<WORD>(*v);
  };
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
  const auto y = digits(date, 0, 4), mo = digits(date, 5, 2), d = digits(date, 8, 2);
  const auto h = digits(time, 0, 2), mi = digits(time, 3, 2), s = digits(time, 6, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  SYSTEMTIME t{};
  t.wYear = *y;
  t.wMonth = *mo;
  t.wDay = *d;
  t.wHour = *h;
  t.wMinute = *mi;
  t.wSecond = *s;
  if (!kernel::valid_system_time(t)) return std::nullopt;
  return t;
}

// A decimal with an optional leading '-', within [min, max].
std::optional<int64_t> parse_signed(std::string_view word, int64_t min, int64_t max) {
  const bool negative = !word.empty() && word[0] == '-';
  if (negative) word.remove_prefix(1);
  const auto magnitude = parse_unsigned(word, 0, static_cast<uint64_t>(INT64_MAX));
  if (!magnitude) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

// The text after the first word of the line.
std::string_view after_first_word(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}

}  // namespace

std::vector<std::string> Console::help_lines() {
  return {
      "help                                  this list",
      "power                                 every status field, one \"Name value\" a line",
      "power ac 0|1|2|255                    AC line: offline, online, backup, unknown",
      "power percent N                       battery percent, 0..100 or 255 (unknown)",
      "power current MA                      battery current, negative while charging",
      "power voltage MV                      battery voltage",
      "power capacity MAH                    battery capacity",
      "power backup-percent N                backup battery percent",
      "power backup-voltage MV               backup battery voltage",
      "device stubborn 0|1                   1: the power-off key does not bring the device down",
      "device off                            press the power-off key",
      "device wake                           wake a suspended device",
      "device reset                          reset: the program restarts on this device",
      "device events                         suspend/wake/reset history with device times",
      "clock now                             device ticks and local time",
      "clock set YYYY-MM-DD HH:MM:SS         set the local time",
      "clock advance MS                      move simulated time forward",
      "settle                                wait until every device thread is idle",
      "registry get PATH                     one value, e.g. HKCU\\Software\\Tarnwick\\Kestrune\\Threshold",
      "registry set PATH VALUE               dword:00000007, \"text\", hex:01,02",
      "registry delete PATH                  a value, or a key with its subtree",
      "registry dump                         the whole registry file",
      "storage list                          the root volume and every storage card",
      "storage card add NAME TOTAL_KB FREE_KB",
      "storage card remove NAME",
      "windows                               one line a window: handle class \"title\" rect visible|hidden [topmost]",
      "text HANDLE                           a window's text",
      "tap X Y                               stylus down and up at a screen point",
      "hold X Y [MS]                         a hold (as a right click); with MS, the stylus held down MS device ms",
      "key NAME [ctrl]                       a key press: a-z, 0-9, enter, escape, tab, space, left...",
      "press \"TEXT\" [in \"TITLE\"]            click the visible button with that text",
      "screenshot /PATH.png                  the screen as a PNG file (absolute path)",
      "theme taskbar-colour RRGGBB           the taskbar's colour",
      "guest find-window [class C] [title T] what a second program start asks: a window's handle",
      "guest foreground HANDLE               ... and to bring it forward",
      "quit                                  end the device",
  };
}

ConsoleReply Console::execute(std::string_view line) {
  std::string error;
  auto words = split_words(line, error);
  if (!words) return ConsoleReply::failure(error);
  if (words->empty()) return ConsoleReply::failure("empty command");
  try {
    return run(*words, after_first_word(line));
  } catch (const std::exception& e) {
    return ConsoleReply::failure(std::string("internal error: ") + e.what());
  }
}

ConsoleReply Console::run(const std::vector<std::string>& words, std::string_view rest) {
  const std::string& command = words[0];
  if (command == "help") {
    if (words.size() != 1) return ConsoleReply::failure("usage: help");
    return done(help_lines());
  }
  if (command == "quit") {
    if (words.size() != 1) return ConsoleReply::failure("usage: quit");
    ConsoleReply reply;
    reply.after = ConsoleReply::After::quit;
    return reply;
  }
  if (command == "power") return power(words);
  if (command == "device") return device(words);
  if (command == "clock") return clock(words);
  if (command == "settle") return settle(words);
  if (command == "registry") return registry(rest);
  if (command == "storage") return storage(words);
  if (command == "windows") return windows(words);
  if (command == "text") return text(words);
  if (command == "tap") return tap(words);
  if (command == "hold") return hold(words);
  if (command == "key") return key(words);
  if (command == "press") return press(words);
  if (command == "screenshot") return screenshot(words);
  if (command == "theme") return theme(words);
  if (command == "guest") return guest(words);
  return ConsoleReply::failure("unknown command '" + command + "' (try help)");
}

ConsoleReply Console::power(const std::vector<std::string>& words) {
  if (words.size() == 1) return done(power::status_lines(device_.power_source().read()));
  if (words.size() != 3) return ConsoleReply::failure("usage: power [FIELD VALUE] (see help)");
  const std::string& field = words[1];
  const std::string& word = words[2];
  power::SimulatedSource* sim = device_.simulated_power();

  bool known = true;
  std::optional<bool> accepted;  // nullopt: the number did not parse
  const auto as_byte = [&](auto set) {
    if (auto v = parse_unsigned(word, 0, 255)) accepted = set(static_cast<BYTE>(*v));
  };
  const auto as_dword = [&](auto set) {
    if (auto v = parse_unsigned(word, 0, UINT32_MAX)) accepted = set(static_cast<DWORD>(*v));
  };
  if (!sim && (field == "ac" || field == "percent" || field == "current" || field == "voltage" ||
               field == "capacity" || field == "backup-percent" || field == "backup-voltage"))
    return ConsoleReply::failure("power " + field + ": the power source is not simulated");
  if (field == "ac") {
    as_byte([&](BYTE v) { return sim->set_ac(v); });
  } else if (field == "percent") {
    as_byte([&](BYTE v) { return sim->set_percent(v); });
  } else if (field == "current") {
    if (auto v = parse_signed(word, INT32_MIN, INT32_MAX))
      accepted = sim->set_current(static_cast<LONG>(*v));
  } else if (field == "voltage") {
    as_dword([&](DWORD v) { return sim->set_voltage(v); });
  } else if (field == "capacity") {
    as_dword([&](DWORD v) { return sim->set_capacity(v); });
  } else if (field == "backup-percent") {
    as_byte([&](BYTE v) { return sim->set_backup_percent(v); });
  } else if (field == "backup-voltage") {
    as_dword([&](DWORD v) { return sim->set_backup_voltage(v); });
  } else {
    known = false;
  }
  if (!known) return ConsoleReply::failure("unknown power field '" + field + "' (see help)");
  if (!accepted) return ConsoleReply::failure("power " + field + ": '" + word + "' is not a number in range");
  if (!*accepted) return ConsoleReply::failure("power " + field + ": " + word + " is out of range");
  return done();
}

ConsoleReply Console::device(const std::vector<std::string>& words) {
  power::Actions& actions = device_.actions();
  const std::string sub = words.size() > 1 ? words[1] : "";
  if (sub == "stubborn" && words.size() == 3) {
    auto v = parse_unsigned(words[2], 0, 1);
    if (!v) return ConsoleReply::failure("usage: device stubborn 0|1");
    actions.set_stubborn(*v == 1);
    return done();
  }
  if (sub == "off" && words.size() == 2) {
    // The power-off key, as the program presses it; the console's thread
    // is not held while the device is down.
    actions.power_key(0);
    return done();
  }
  if (sub == "wake" && words.size() == 2) {
    if (!actions.wake()) return ConsoleReply::failure("the device is not suspended");
    return done();
  }
  if (sub == "events" && words.size() == 2) return done(device_.event_lines());
  if (sub == "reset" && words.size() == 2) {
    // The same request the program makes with IOCTL_HAL_REBOOT. A reset
    // that happens unwinds its caller; here the caller is the console,
    // which answers and lets the host restart.
    try {
      const DWORD error = actions.reset();
      return ConsoleReply::failure("reset refused (error " + std::to_string(error) + ")");
    } catch (const kernel::ThreadHalted&) {
      return done();
    }
  }
  return ConsoleReply::failure("usage: device stubborn 0|1 | off | wake | reset | events");
}

ConsoleReply Console::clock(const std::vector<std::string>& words) {
  kernel::Clock& clock = device_.clock();
  const bool simulated = clock.mode() == kernel::Clock::Mode::simulated;
  const std::string sub = words.size() > 1 ? words[1] : "";
  if (sub == "now" && words.size() == 2) {
    return done({"ticks " + std::to_string(clock.now()), "local " + format_local(clock.local_time()),
                 std::string("mode ") + (simulated ? "sim" : "real")});
  }
  if (sub == "set" && words.size() == 4) {
    auto time = parse_local(words[2], words[3]);
    if (!time) return ConsoleReply::failure("usage: clock set YYYY-MM-DD HH:MM:SS (a real date)");
    clock.set_local_time(*time);
    return done();
  }
  if (sub == "advance" && words.size() == 3) {
    auto ms = parse_unsigned(words[2], 0, kMaxAdvanceMs);
    if (!ms) return ConsoleReply::failure("clock advance: MS must be 0.." + std::to_string(kMaxAdvanceMs));
    if (!simulated) return ConsoleReply::failure("clock advance: the clock is real (start with --clock sim)");
    if (!clock.advance(*ms, settle_limit_)) return ConsoleReply::failure("clock advance: the device did not settle");
    return done();
  }
  return ConsoleReply::failure("usage: clock now | set YYYY-MM-DD HH:MM:SS | advance MS");
}

ConsoleReply Console::settle(const std::vector<std::string>& words) {
  if (words.size() != 1) return ConsoleReply::failure("usage: settle");
  if (!device_.clock().settle(settle_limit_)) return ConsoleReply::failure("the device did not settle");
  return done();
}

ConsoleReply Console::registry(std::string_view rest) {
  registry::Reply reply = device_.registry().command(rest);
  if (!reply.ok) return ConsoleReply::failure(reply.error);
  return done(std::move(reply.lines));
}

ConsoleReply Console::storage(const std::vector<std::string>& words) {
  const std::vector<std::string> arguments(words.begin() + 1, words.end());
  storage::ConsoleReply reply = storage::console_command(device_.storage(), arguments);
  if (!reply.error.empty()) return ConsoleReply::failure(reply.error);
  return done(std::move(reply.lines));
}

}  // namespace host
