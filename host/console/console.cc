#include "console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stop_token>
#include <utility>

#include "console_line.h"
#include "device.h"
#include "kernel/clock.h"
#include "storage/storage.h"

namespace host {
namespace {

// The furthest one `clock advance` moves: a year of device time.
constexpr uint64_t kMaxAdvanceMs = 366ull * 24 * 3600 * 1000;

std::string format_local(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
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
  const int64_t value =
      negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

// The words of a command's name: "storage card add" -> 3.
std::vector<std::string_view> name_words(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    const size_t space = name.find(' ');
    out.push_back(name.substr(0, space));
    name.remove_prefix(space == std::string_view::npos ? name.size() : space + 1);
  }
  return out;
}

std::string form_of(const Console::Command& c) {
  std::string form(c.name);
  if (!c.arguments.empty()) form += " " + std::string(c.arguments);
  return form;
}

}  // namespace

std::span<const Console::Command> Console::commands() {
  using C = Console;
  constexpr CommandKind read = CommandKind::read, change = CommandKind::change;
  static constexpr Command kCommands[] = {
      {"help", "", "this list", read, &C::help},
      {"power", "", "every status field, one \"Name value\" a line", read, &C::power_status},
      {"power ac", "0|1|2|255", "AC line: offline, online, backup, unknown", change,
       &C::power_field},
      {"power percent", "N", "battery percent, 0..100 or 255 (unknown)", change, &C::power_field},
      {"power current", "MA", "battery current, negative while charging", change, &C::power_field},
      {"power voltage", "MV", "battery voltage", change, &C::power_field},
      {"power capacity", "MAH", "battery capacity", change, &C::power_field},
      {"power backup-percent", "N", "backup battery percent", change, &C::power_field},
      {"power backup-voltage", "MV", "backup battery voltage", change, &C::power_field},
      {"device stubborn", "0|1", "1: the power-off key does not bring the device down", change,
       &C::device_stubborn},
      {"device off", "", "press the power-off key", change, &C::device_off},
      {"device wake", "", "wake a suspended device", change, &C::device_wake},
      {"device reset", "", "reset: the program restarts on this device", change, &C::device_reset},
      {"device events", "", "suspend/wake/reset history with device times", read,
       &C::device_events},
      {"clock now", "", "device ticks and local time", read, &C::clock_now},
      {"clock set", "YYYY-MM-DD HH:MM:SS", "set the local time", change, &C::clock_set},
      {"clock advance", "MS", "move simulated time forward", change, &C::clock_advance},
      {"settle", "", "wait until every device thread is idle", change, &C::settle},
      {"registry get", "PATH", "one value, e.g. HKCU\\Software\\Tarnwick\\Kestrune\\Threshold",
       read, &C::registry_get},
      {"registry set", "PATH VALUE", "dword:00000007, \"text\", hex:01,02", change,
       &C::registry_set},
      {"registry delete", "PATH", "a value, or a key with its subtree", change,
       &C::registry_delete},
      {"registry dump", "", "the whole registry, as its file writes it", read, &C::registry_dump},
      {"storage list", "", "the root volume and every storage card", read, &C::storage_list},
      {"storage card add", "NAME TOTAL_KB FREE_KB", "", change, &C::storage_card_add},
      {"storage card remove", "NAME", "", change, &C::storage_card_remove},
      {"storage memory", "TOTAL_KB FREE_KB", "the memory the device reports (--storage sim)",
       change, &C::storage_memory},
      {"storage root", "TOTAL_KB", "the store's size; its free space is what its files leave",
       change, &C::storage_root},
      {"windows", "", "one line a window: handle class \"title\" rect visible|hidden [topmost]",
       read, &C::windows},
      {"text", "HANDLE", "a window's text", read, &C::text},
      {"tap", "X Y", "stylus down and up at a screen point", change, &C::tap},
      {"hold", "X Y [MS]", "a hold (as a right click); with MS, the stylus held down MS device ms",
       change, &C::hold},
      {"key", "NAME [ctrl]", "a key press: a-z, 0-9, enter, escape, tab, space, left...", change,
       &C::key},
      {"press", "\"TEXT\" [in \"TITLE\"]", "click the visible button with that text", change,
       &C::press},
      {"screenshot", "/PATH.png", "the screen as a PNG file (absolute path)", read, &C::screenshot},
      {"theme taskbar-colour", "RRGGBB", "the taskbar's colour", change, &C::theme},
      {"guest find-window", "[class C] [title T]",
       "what a second program start asks: a window's handle", read, &C::guest_find_window},
      {"guest foreground", "HANDLE", "... and to bring it forward", read, &C::guest_foreground},
      {"quit", "", "end the device", read, &C::quit},
  };
  return kCommands;
}

std::vector<std::string> Console::help_lines() {
  // The help texts start in one column, past the longest usual form.
  constexpr size_t kHelpColumn = 38;
  std::vector<std::string> lines;
  for (const Command& c : commands()) {
    std::string line = form_of(c);
    if (!c.help.empty()) {
      line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
      line += c.help;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

ConsoleReply Console::usage_of(std::string_view group) {
  std::string usage = "usage: " + std::string(group);
  const char* separator = " ";
  for (const Command& c : commands()) {
    const std::string form = form_of(c);
    if (name_words(c.name)[0] != group) continue;
    usage += separator + form.substr(std::min(form.size(), group.size() + 1));
    separator = " | ";
  }
  return ConsoleReply::failure(usage);
}

namespace {

// The row whose name is the longest run of the first words; null when
// none (then *group says whether the first word starts any row's name).
const Console::Command* find_row(const std::vector<ConsoleWord>& words, size_t* name_words_used,
                                 bool* group) {
  const Console::Command* found = nullptr;
  *name_words_used = 0;
  *group = false;
  for (const Console::Command& c : Console::commands()) {
    const std::vector<std::string_view> name = name_words(c.name);
    if (name[0] != words[0].text) continue;
    *group = true;
    if (name.size() > words.size() || name.size() <= *name_words_used) continue;
    if (std::equal(name.begin(), name.end(), words.begin(),
                   [](std::string_view n, const ConsoleWord& w) { return n == w.text; })) {
      found = &c;
      *name_words_used = name.size();
    }
  }
  return found;
}

}  // namespace

CommandKind Console::kind_of(std::string_view line) {
  std::string error;
  const auto words = split_words(line, error);
  size_t used = 0;
  bool group = false;
  const Command* row = words && !words->empty() ? find_row(*words, &used, &group) : nullptr;
  return row ? row->kind : CommandKind::read;
}

ConsoleReply Console::execute(std::string_view line, const Cancellation& cancel) {
  std::string error;
  auto words = split_words(line, error);
  if (!words) return ConsoleReply::failure(error);
  if (words->empty()) return ConsoleReply::failure("empty command");
  size_t found_words = 0;
  bool group = false;
  const Command* found = find_row(*words, &found_words, &group);
  if (!found && group) return usage_of((*words)[0].text);
  if (!found) return ConsoleReply::failure("unknown command '" + (*words)[0].text + "' (try help)");
  Arguments arguments{found->name, {}, {}, cancel};
  for (size_t i = found_words; i < words->size(); ++i) {
    arguments.words.push_back(std::move((*words)[i].text));
    arguments.raw.push_back((*words)[i].raw);
  }
  try {
    return (this->*found->run)(arguments);
  } catch (const kernel::ThreadHalted&) {
    return ConsoleReply::failure("the device is ending");
  } catch (const std::exception& e) {
    return ConsoleReply::failure(std::string("internal error: ") + e.what());
  }
}

ConsoleServer::Commands commands_of(Console& console) {
  return {&Console::kind_of, [&console](std::string_view line, const Cancellation& cancel) {
            return console.execute(line, cancel);
          }};
}

bool Console::wait_settled(const Cancellation& cancel) {
  // In slices, so that a cancellation is seen soon.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  const auto until = std::chrono::steady_clock::now() + settle_limit_;
  for (;;) {
    if (cancel.cancelled()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (device_.clock().settle(std::max(std::chrono::milliseconds(0), std::min(left, kSlice))))
      return true;
    if (left <= kSlice) return false;
  }
}

bool Console::wait_host(std::chrono::milliseconds ms, const Cancellation& cancel) {
  std::mutex mutex;
  std::condition_variable_any cancelled;
  std::unique_lock<std::mutex> lock(mutex);
  return !cancelled.wait_for(lock, cancel.token(), ms, [] { return false; }) && !cancel.cancelled();
}

bool Console::advance(uint64_t ms, const Cancellation& cancel) {
  // The clock checks a flag between its steps; a cancellation sets it.
  std::atomic<bool> stop{false};
  std::stop_callback set_stop(cancel.token(), [&] { stop = true; });
  return device_.clock().advance(ms, settle_limit_, &stop);
}

ConsoleReply Console::help(const Arguments& a) {
  if (!a.words.empty()) return ConsoleReply::failure("usage: help");
  return done(help_lines());
}

ConsoleReply Console::quit(const Arguments& a) {
  if (!a.words.empty()) return ConsoleReply::failure("usage: quit");
  ConsoleReply reply;
  reply.after = ConsoleReply::After::quit;
  return reply;
}

ConsoleReply Console::power_status(const Arguments& a) {
  if (a.words.empty()) return done(power::status_lines(device_.power_source().read()));
  if (a.words.size() == 2)
    return ConsoleReply::failure("unknown power field '" + a.words[0] + "' (see help)");
  return ConsoleReply::failure("usage: power [FIELD VALUE] (see help)");
}

ConsoleReply Console::power_field(const Arguments& a) {
  if (a.words.size() != 1) return ConsoleReply::failure("usage: power [FIELD VALUE] (see help)");
  const std::string field(a.command.substr(a.command.find(' ') + 1));
  const std::string& word = a.words[0];
  power::SimulatedSource* sim = device_.simulated_power();
  if (!sim) return ConsoleReply::failure("power " + field + ": the power source is not simulated");

  std::optional<bool> accepted;  // nullopt: the number did not parse
  const auto as_byte = [&](auto set) {
    if (auto v = parse_unsigned(word, 0, 255)) accepted = set(static_cast<BYTE>(*v));
  };
  const auto as_dword = [&](auto set) {
    if (auto v = parse_unsigned(word, 0, UINT32_MAX)) accepted = set(static_cast<DWORD>(*v));
  };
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
  }
  if (!accepted)
    return ConsoleReply::failure("power " + field + ": '" + word + "' is not a number in range");
  if (!*accepted) return ConsoleReply::failure("power " + field + ": " + word + " is out of range");
  return done();
}

ConsoleReply Console::device_stubborn(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("device");
  auto v = parse_unsigned(a.words[0], 0, 1);
  if (!v) return ConsoleReply::failure("usage: device stubborn 0|1");
  device_.actions().set_stubborn(*v == 1);
  return done();
}

ConsoleReply Console::device_off(const Arguments& a) {
  if (!a.words.empty()) return usage_of("device");
  // The power-off key, as the program presses it; the console's thread
  // is not held while the device is down.
  device_.actions().power_key(0);
  return done();
}

ConsoleReply Console::device_wake(const Arguments& a) {
  if (!a.words.empty()) return usage_of("device");
  if (!device_.actions().wake()) return ConsoleReply::failure("the device is not suspended");
  return done();
}

ConsoleReply Console::device_reset(const Arguments& a) {
  if (!a.words.empty()) return usage_of("device");
  // The same request the program makes with IOCTL_HAL_REBOOT. A reset
  // that happens unwinds its caller; here the caller is the console,
  // which answers and lets the host restart.
  try {
    const DWORD error = device_.actions().reset();
    return ConsoleReply::failure("reset refused (error " + std::to_string(error) + ")");
  } catch (const kernel::ThreadHalted&) {
    return done();
  }
}

ConsoleReply Console::device_events(const Arguments& a) {
  if (!a.words.empty()) return usage_of("device");
  return done(device_.event_lines());
}

ConsoleReply Console::clock_now(const Arguments& a) {
  if (!a.words.empty()) return usage_of("clock");
  kernel::Clock& clock = device_.clock();
  const bool simulated = clock.mode() == kernel::Clock::Mode::simulated;
  return done({"ticks " + std::to_string(clock.now()), "local " + format_local(clock.local_time()),
               std::string("mode ") + (simulated ? "sim" : "real")});
}

ConsoleReply Console::clock_set(const Arguments& a) {
  if (a.words.size() != 2) return usage_of("clock");
  auto time = parse_local(a.words[0], a.words[1]);
  if (!time) return ConsoleReply::failure("usage: clock set YYYY-MM-DD HH:MM:SS (a real date)");
  device_.clock().set_local_time(*time);
  return done();
}

ConsoleReply Console::clock_advance(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("clock");
  kernel::Clock& clock = device_.clock();
  auto ms = parse_unsigned(a.words[0], 0, kMaxAdvanceMs);
  if (!ms)
    return ConsoleReply::failure("clock advance: MS must be 0.." + std::to_string(kMaxAdvanceMs));
  if (clock.mode() != kernel::Clock::Mode::simulated)
    return ConsoleReply::failure("clock advance: the clock is real (start with --clock sim)");
  if (!advance(*ms, a.cancel)) {
    if (a.cancel.cancelled())
      return ConsoleReply::failure("clock advance: interrupted: " + a.cancel.why());
    return ConsoleReply::failure("clock advance: the device did not settle");
  }
  return done();
}

ConsoleReply Console::settle(const Arguments& a) {
  if (!a.words.empty()) return ConsoleReply::failure("usage: settle");
  return settled(a);
}

ConsoleReply Console::registry_get(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("registry");
  kernel::Result<std::string> value = device_.registry().get(a.words[0]);
  if (!value) return ConsoleReply::failure(value.error().message());
  return done({std::move(*value)});
}

ConsoleReply Console::registry_set(const Arguments& a) {
  if (a.words.size() != 2) return usage_of("registry");
  // VALUE is the registry's own notation, as the line has it: a "text"
  // keeps its quotes and escapes for the registry to read.
  const kernel::Status set = device_.registry().set(a.words[0], a.raw[1]);
  if (!set) return ConsoleReply::failure(set.error().message());
  return done();
}

ConsoleReply Console::registry_delete(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("registry");
  const kernel::Status removed = device_.registry().remove(a.words[0]);
  if (!removed) return ConsoleReply::failure(removed.error().message());
  return done();
}

ConsoleReply Console::registry_dump(const Arguments& a) {
  if (!a.words.empty()) return usage_of("registry");
  return done(device_.registry().dump());
}

ConsoleReply Console::storage_list(const Arguments& a) {
  if (!a.words.empty()) return usage_of("storage");
  return done(device_.storage().list());
}

ConsoleReply Console::storage_card_add(const Arguments& a) {
  if (a.words.size() != 3) return usage_of("storage");
  // The card list's own rule for sizes, so what the console takes the file takes too.
  uint64_t total_kb = 0, free_kb = 0;
  if (!storage::parse_card_size(a.words[1], &total_kb) ||
      !storage::parse_card_size(a.words[2], &free_kb))
    return ConsoleReply::failure("sizes are whole numbers of KB");
  if (const kernel::Status added = device_.storage().add_card(a.words[0], total_kb, free_kb);
      !added)
    return ConsoleReply::failure(added.error().message());
  return done();
}

ConsoleReply Console::storage_card_remove(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("storage");
  if (const kernel::Status removed = device_.storage().remove_card(a.words[0]); !removed)
    return ConsoleReply::failure(removed.error().message());
  return done();
}

namespace {

// Sizes in KB that are bytes in range.
constexpr uint64_t kMaxKb = UINT64_MAX >> 10;

}  // namespace

ConsoleReply Console::storage_memory(const Arguments& a) {
  if (a.words.size() != 2) return usage_of("storage");
  if (device_.options().storage != DeviceOptions::Storage::sim)
    return ConsoleReply::failure(
        "storage memory: the figures are this computer's (--storage host)");
  const auto total_kb = parse_unsigned(a.words[0], 1, kMaxKb);
  const auto free_kb = parse_unsigned(a.words[1], 0, kMaxKb);
  if (!total_kb || !free_kb)
    return ConsoleReply::failure(
        "storage memory: sizes are whole numbers of KB, TOTAL_KB 1 or more");
  if (*free_kb > *total_kb)
    return ConsoleReply::failure("storage memory: FREE_KB is more than TOTAL_KB");
  device_.storage().set_memory(storage::MemoryFigures{*total_kb << 10, *free_kb << 10});
  return done();
}

ConsoleReply Console::storage_root(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("storage");
  if (device_.options().storage != DeviceOptions::Storage::sim)
    return ConsoleReply::failure("storage root: the figures are this computer's (--storage host)");
  const auto total_kb = parse_unsigned(a.words[0], 1, kMaxKb);
  if (!total_kb)
    return ConsoleReply::failure("storage root: TOTAL_KB is a whole number of KB, 1 or more");
  device_.storage().set_root_limit(*total_kb << 10);
  return done();
}

}  // namespace host
