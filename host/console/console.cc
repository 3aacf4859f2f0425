/*
 * Turns one console line into a reply: the line is split into words, the table row with the
 * longest matching name is found, the remaining words are checked against that row's parameters,
 * and its handler runs. kind_of() uses the same row search as execute(), so a line is ordered by
 * the kind of the row that will run. Handlers read their arguments by position and rely on the
 * checks made before them. Waits on the device or on host time watch the command's cancellation,
 * and gave_up() words the failure when one ends early.
 */
#include "console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "console_line.h"
#include "device.h"
#include "kernel/clock.h"
#include "power/simulated_source.h"
#include "storage/storage.h"

namespace host {
namespace {

// The furthest one `clock advance` moves: a year of device time.
constexpr uint64_t kMaxAdvanceMs = 366ull * 24 * 3600 * 1000;
// The longest hold the console waits out.
constexpr uint64_t kMaxHoldMs = 60000;
// Sizes in KB that are bytes in range.
constexpr uint64_t kMaxKb = UINT64_MAX >> 10;

std::string format_local(const SYSTEMTIME& t) {
  // Even with all seven fields at the five digits a WORD can have, the text takes 41 characters
  // and its terminator, so it is not cut.
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

// The words of a command's name: "storage card add" -> 3.
std::vector<std::string_view> name_words(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    const size_t space = name.find(' ');
    out.push_back(name.substr(0, space));
    // Drops the word and the space after it. The last word has no space behind it, so the whole
    // rest goes and the loop ends. The views in the result point into the caller's text, which
    // must outlive them.
    name.remove_prefix(space == std::string_view::npos ? name.size() : space + 1);
  }
  return out;
}

}  // namespace

// Handlers fetch arguments by position, so the order of a row's parameters and the indexes in its
// handler must change together. Row order shows in help and in usage messages but does not decide
// which row a line matches. `quit` is a read, so it does not queue behind changes.
std::span<const Console::Command> Console::commands() {
  using C = Console;
  using S = power::SimulatedSource;
  using T = ArgType;
  constexpr CommandKind read = CommandKind::read, change = CommandKind::change;
  // The fourth argument is one extra value accepted outside the range: 100 and 255 pass, 101 is
  // refused.
  constexpr Param kPercent = number("N", 0, 100, BATTERY_PERCENTAGE_UNKNOWN);
  constexpr Param kMillivolts = number("MV", 0, UINT32_MAX);
  // Static, because the returned span only points at the rows and find_row() hands out pointers to
  // them.
  static constexpr Command kCommands[] = {
      {"help", {}, "this list", read, &C::help},
      {"power", {}, "every status field, one \"Name value\" a line", read, &C::power_status},
      {"power ac",
       {number("0|1|2|255", 0, 2, AC_LINE_UNKNOWN)},
       "AC line: offline, online, backup, unknown",
       change,
       &C::power_field<&S::set_ac>},
      {"power percent",
       {kPercent},
       "battery percent, 0..100 or 255 (unknown)",
       change,
       &C::power_field<&S::set_percent>},
      {"power current",
       {number("MA", INT32_MIN, INT32_MAX)},
       "battery current, negative while charging",
       change,
       &C::power_field<&S::set_current>},
      {"power voltage", {kMillivolts}, "battery voltage", change, &C::power_field<&S::set_voltage>},
      {"power capacity",
       {number("MAH", 1, UINT32_MAX)},
       "battery capacity",
       change,
       &C::power_field<&S::set_capacity>},
      {"power backup-percent",
       {kPercent},
       "backup battery percent",
       change,
       &C::power_field<&S::set_backup_percent>},
      {"power backup-voltage",
       {kMillivolts},
       "backup battery voltage",
       change,
       &C::power_field<&S::set_backup_voltage>},
      {"device stubborn",
       {number("0|1", 0, 1)},
       "1: the power-off key does not bring the device down",
       change,
       &C::device_stubborn},
      {"device off", {}, "press the power-off key", change, &C::device_off},
      {"device wake", {}, "wake a suspended device", change, &C::device_wake},
      {"device reset", {}, "as the program's reboot request", change, &C::device_reset},
      {"device events",
       {},
       "suspend/wake/reset and battery source history, device times",
       read,
       &C::device_events},
      {"clock now", {}, "device ticks and local time", read, &C::clock_now},
      {"clock set",
       {of("YYYY-MM-DD", T::date), of("HH:MM:SS", T::time)},
       "set the local time",
       change,
       &C::clock_set},
      {"clock advance",
       {number("MS", 0, kMaxAdvanceMs)},
       "move simulated time forward",
       change,
       &C::clock_advance},
      {"settle", {}, "returns when every device thread is idle", change, &C::settle},
      {"registry get", {of("PATH", T::text)}, "one value", read, &C::registry_get},
      {"registry set",
       {of("PATH", T::text), of("VALUE", T::notation)},
       "VALUE: dword:00000007, \"text\", hex:01,02",
       change,
       &C::registry_set},
      {"registry delete",
       {of("PATH", T::text)},
       "a value, or a key with its subtree",
       change,
       &C::registry_delete},
      {"registry dump", {}, "the whole registry as its file writes it", read, &C::registry_dump},
      {"storage list", {}, "the root volume and every storage card", read, &C::storage_list},
      {"storage card add",
       {of("NAME", T::text), number("TOTAL_KB", 0, UINT64_MAX), number("FREE_KB", 0, UINT64_MAX)},
       "a storage card, its sizes in KB",
       change,
       &C::storage_card_add},
      {"storage card remove",
       {of("NAME", T::text)},
       "a storage card",
       change,
       &C::storage_card_remove},
      {"storage memory",
       {number("TOTAL_KB", 1, kMaxKb), number("FREE_KB", 0, kMaxKb)},
       "the memory the device reports",
       change,
       &C::storage_memory},
      {"storage root",
       {number("TOTAL_KB", 1, kMaxKb)},
       "the store's size; its free space is what its files leave",
       change,
       &C::storage_root},
      {"windows", {}, "one line a window, top first, children indented", read, &C::windows},
      {"text", {of("HANDLE", T::handle)}, "a window's text", read, &C::text},
      {"tap",
       {of("X", T::screen_x), of("Y", T::screen_y)},
       "stylus down and up at a screen point",
       change,
       &C::tap},
      {"hold",
       {of("X", T::screen_x), of("Y", T::screen_y), optional(number("MS", 0, kMaxHoldMs))},
       "a hold, as the right button makes it",
       change,
       &C::hold},
      {"key", {of("NAME", T::key), flag("ctrl")}, "a key press", change, &C::key},
      {"press",
       {of("\"TEXT\"", T::text), keyed("in", of("\"TITLE\"", T::text))},
       "click the one visible child window with that text",
       change,
       &C::press},
      {"screenshot", {of("/PATH.png", T::png_path)}, "the screen as a PNG", read, &C::screenshot},
      {"theme taskbar-colour",
       {of("RRGGBB", T::colour)},
       "the taskbar's colour",
       change,
       &C::theme},
      {"guest find-window",
       {keyed("class", of("C", T::text)), keyed("title", of("T", T::text))},
       "what a second start asks: a window's handle",
       read,
       &C::guest_find_window},
      {"guest foreground",
       {of("HANDLE", T::handle)},
       "... and to bring it forward",
       read,
       &C::guest_foreground},
      {"quit", {}, "end the device", read, &C::quit},
  };
  return kCommands;
}

std::string Console::form_of(const Command& c) { return host::form_of(c.name, c.params); }

std::vector<std::string> Console::help_lines() {
  // The help texts start in one column, past the longest usual form.
  constexpr size_t kHelpColumn = 38;
  std::vector<std::string> lines;
  for (const Command& c : commands()) {
    std::string line = form_of(c);
    if (!c.help.empty()) {
      // Pads to the help column, or by one space when the form is too long for it: a form of 6
      // characters grows to 38, one of 45 to 46, so form and help never touch.
      line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
      line += c.help;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Joins the forms of the rows that share a first word, with that word written once: for "storage"
// the message starts "usage: storage list | card add NAME TOTAL_KB FREE_KB | ...".
ConsoleReply Console::usage_of(std::string_view group) {
  std::string usage = "usage: " + std::string(group);
  const char* separator = " ";
  for (const Command& c : commands()) {
    if (name_words(c.name)[0] != group) continue;
    // The group's bare row ("power") is the group's name itself.
    const std::string form = form_of(c);
    // The +1 skips the space after the group name. A form no longer than the name has nothing left
    // to show, and substr() past its end would throw.
    if (form.size() > group.size()) usage += separator + form.substr(group.size() + 1);
    // Set after the bare row too, which gives "usage: power | ac ..." and so shows that the
    // group's name alone is also a command.
    separator = " | ";
  }
  return ConsoleReply::mistake(usage);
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
    // Reads the first word unchecked, so callers must pass at least one word.
    if (name[0] != words[0].text) continue;
    *group = true;
    // A row needing more words than the line has cannot match, and std::equal below would run past
    // the end of the line's words. A row no longer than the best match so far is passed over: for
    // "power ac 1" the row "power" matches with one word, then "power ac" replaces it with two.
    if (name.size() > words.size() || name.size() <= *name_words_used) continue;
    if (std::equal(name.begin(), name.end(), words.begin(),
                   [](std::string_view n, const ConsoleWord& w) { return n == w.text; })) {
      found = &c;
      *name_words_used = name.size();
    }
  }
  return found;
}

// True when `row` is a group's bare name ("power") that other rows extend.
bool extended(const Console::Command& row) {
  // The row counts itself, so more than one means that another row starts with the same word. For
  // a name of several words the count is zero, since no single first word equals it.
  return std::count_if(
             Console::commands().begin(), Console::commands().end(),
             [&](const Console::Command& c) { return name_words(c.name)[0] == row.name; }) > 1;
}

}  // namespace

// Decides from the name alone and does not check the arguments, so a line with a change's name and
// bad arguments still counts as a change. A line that cannot be split, is empty or names no row is
// a read, because execute() answers it without touching the device.
CommandKind Console::kind_of(std::string_view line) {
  const auto words = split_words(line);
  size_t used = 0;
  bool group = false;
  const Command* row = words && !words->empty() ? find_row(*words, &used, &group) : nullptr;
  return row ? row->kind : CommandKind::read;
}

ConsoleReply Console::execute(std::string_view line, const Cancellation& cancel) {
  auto words = split_words(line);
  if (!words) return ConsoleReply::failure(words.error());
  if (words->empty()) return ConsoleReply::mistake("empty command");
  size_t used = 0;
  bool group = false;
  const Command* row = find_row(*words, &used, &group);
  // A copy, because the erase below removes the word it comes from and usage_of() may still need
  // it afterwards.
  const std::string first = (*words)[0].text;
  // The first word is known but no row matches, as in "storage foo": the reply lists the group's
  // forms instead of calling the command unknown.
  if (!row && group) return usage_of(first);
  if (!row) return ConsoleReply::mistake("unknown command '" + first + "' (try help)");
  // Leaves only the arguments: "storage card add SD 1024 512" matches three words, so "SD" becomes
  // argument 0.
  words->erase(words->begin(), words->begin() + static_cast<std::ptrdiff_t>(used));
  // A word past a group's bare name names no row of the group.
  if (!words->empty() && row->params[0].type == ArgType::none && extended(*row))
    return usage_of(first);
  // Fetched for each command, so the limits for X and Y, and the ones named in a refusal, follow
  // the screen as it is now.
  const user::Rect screen = device_.windows().screen();
  auto values = read_arguments(row->name, row->params, *words, {screen.right, screen.bottom});
  if (!values) return ConsoleReply::failure(values.error());
  const Arguments arguments{
      row->name, row->params, std::move(values).value(), cancel, {screen.right, screen.bottom}};
  // Whatever a handler throws as a halt or a standard exception becomes an ERR reply here, so it
  // does not unwind into the thread that runs the command.
  try {
    return (this->*row->run)(arguments);
  } catch (const kernel::ThreadHalted&) {
    return ConsoleReply::failure(kernel::Error(ERROR_OPERATION_ABORTED, "the device is ending"));
  } catch (const std::exception& e) {
    return ConsoleReply::failure(internal_error(e));
  }
}

// The second callable keeps a reference to `console`, which must therefore outlive whatever holds
// the result. kind_of() is static and needs no console.
ConsoleServer::Commands commands_of(Console& console) {
  return {&Console::kind_of, [&console](std::string_view line, const Cancellation& cancel) {
            return console.execute(line, cancel);
          }};
}

bool Console::wait_settled(const Cancellation& cancel) {
  // In slices, so that a cancellation is seen soon.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  // One deadline for all slices together; taking it anew in each round would let the wait go on
  // without end.
  const auto until = std::chrono::steady_clock::now() + settle_limit_;
  for (;;) {
    if (cancel.cancelled()) return false;
    // With 120 ms left the rounds wait about 50, 50 and 20 ms. A deadline already passed gives a
    // negative number, raised to 0 so that settle() is still asked once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (device_.clock().settle(std::max(std::chrono::milliseconds(0), std::min(left, kSlice))))
      return true;
    // The slice just tried covered all the time that was left, so there is nothing more to wait
    // for.
    if (left <= kSlice) return false;
  }
}

ConsoleReply Console::gave_up(const Cancellation& cancel, std::string_view command) {
  const std::string prefix = command.empty() ? std::string() : std::string(command) + ": ";
  // The waits report only that they gave up, so the cause is read from `cancel`. A cancellation is
  // tested first and wins even if the time ran out as well.
  if (cancel.cancelled())
    return ConsoleReply::failure(
        kernel::Error(ERROR_OPERATION_ABORTED, prefix + "interrupted: " + cancel.why()));
  return ConsoleReply::failure(kernel::Error(ERROR_TIMEOUT, prefix + "the device did not settle"));
}

bool Console::wait_host(std::chrono::milliseconds ms, const Cancellation& cancel) {
  // Nothing else ever locks this mutex or signals this condition: they exist because a wait that
  // takes a stop token needs them.
  std::mutex mutex;
  std::condition_variable_any cancelled;
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate is always false, so wait_for() returns false both at the timeout and at a stop,
  // and spurious wakeups just go on waiting. The cancelled() test is what tells the two endings
  // apart.
  return !cancelled.wait_for(lock, cancel.token(), ms, [] { return false; }) && !cancel.cancelled();
}

bool Console::advance(uint64_t ms, const Cancellation& cancel) {
  // The clock checks a flag between its steps; a cancellation sets it.
  std::atomic<bool> stop{false};
  // Declared after the flag, so it is unregistered before the flag goes away. If the cancellation
  // has already happened, the callback runs right here and the clock starts with the flag set.
  std::stop_callback set_stop(cancel.token(), [&] { stop = true; });
  return device_.clock().advance(ms, settle_limit_, &stop);
}

ConsoleReply Console::help(const Arguments&) { return done(help_lines()); }

// Ends nothing itself: the reply carries the request, and whoever receives the reply acts on it.
ConsoleReply Console::quit(const Arguments&) {
  ConsoleReply reply;
  reply.after = ConsoleReply::After::quit;
  return reply;
}

ConsoleReply Console::power_status(const Arguments&) {
  return done(power::status_lines(device_.power_source().read()));
}

namespace {

// The type a battery field's setter takes.
template <class Setter>
struct field_of;
// Matches a setter that takes one value and returns bool, and yields the type of that value. The
// general template has no body, so a setter of another shape fails to compile.
template <class Field>
struct field_of<bool (power::SimulatedSource::*)(Field)> {
  using type = Field;
};

}  // namespace

template <auto Set>
ConsoleReply Console::power_field(const Arguments& a) {
  power::SimulatedSource* sim = device_.simulated_power();
  if (!sim)
    return ConsoleReply::failure(kernel::Error(
        ERROR_NOT_SUPPORTED, std::string(a.command) + ": the power source is not simulated"));
  using Field = typename field_of<decltype(Set)>::type;
  // take() fills signed_number only for a parameter whose minimum is below zero, and number
  // otherwise. A row with a signed setter therefore needs a negative minimum, as "power current"
  // has. The row's range must also fit the field, since the cast does not check it.
  const Field value = std::is_signed_v<Field> ? static_cast<Field>(a.signed_number(0))
                                              : static_cast<Field>(a.number(0));
  const bool set = (sim->*Set)(value);
  // The table's ranges are the battery's own: a refusal is the same mistake.
  if (!set) return ConsoleReply::failure(a.refused(0));
  return done();
}

ConsoleReply Console::device_stubborn(const Arguments& a) {
  device_.actions().set_stubborn(a.number(0) == 1);
  return done();
}

ConsoleReply Console::device_off(const Arguments&) {
  // The power-off key, as the program presses it; the console's thread
  // is not held while the device is down.
  device_.actions().power_key(0);
  return done();
}

ConsoleReply Console::device_wake(const Arguments&) {
  if (!device_.actions().wake()) return ConsoleReply::mistake("the device is not suspended");
  return done();
}

ConsoleReply Console::device_reset(const Arguments&) {
  // The same request the program makes with IOCTL_HAL_REBOOT. A reset
  // that happens unwinds its caller; here the caller is the console,
  // which answers and lets the host restart.
  try {
    // Coming back from reset() at all means it was refused, and the returned value says why.
    const DWORD error = device_.actions().reset();
    return ConsoleReply::failure(
        kernel::Error(error, "reset refused (error " + std::to_string(error) + ")"));
  } catch (const kernel::ThreadHalted&) {
    // Caught here because execute() would turn the same exception into an ERR, while for this
    // command it means success.
    return done();
  }
}

ConsoleReply Console::device_events(const Arguments&) { return done(device_.event_lines()); }

ConsoleReply Console::clock_now(const Arguments&) {
  kernel::Clock& clock = device_.clock();
  const bool simulated = clock.mode() == kernel::Clock::Mode::simulated;
  return done({"ticks " + std::to_string(clock.now()), "local " + format_local(clock.local_time()),
               std::string("mode ") + (simulated ? "sim" : "real")});
}

ConsoleReply Console::clock_set(const Arguments& a) {
  // Both words have passed valid_date() and valid_time() by now, so neither is replaced by zeros.
  // The milliseconds are set to 0.
  device_.clock().set_local_time(local_time_of(a.text(0), a.text(1)));
  return done();
}

ConsoleReply Console::clock_advance(const Arguments& a) {
  if (device_.clock().mode() != kernel::Clock::Mode::simulated)
    return ConsoleReply::failure(kernel::Error(
        ERROR_NOT_SUPPORTED, "clock advance: the clock is real (start with --clock sim)"));
  // The false result covers both a cancellation and a device that did not go idle in time;
  // gave_up() tells them apart.
  if (!advance(a.number(0), a.cancel)) return gave_up(a.cancel, a.command);
  return done();
}

ConsoleReply Console::settle(const Arguments& a) { return settled(a); }

ConsoleReply Console::registry_get(const Arguments& a) {
  kernel::Result<std::string> value = device_.registry().get(a.text(0));
  if (!value) return ConsoleReply::failure(value.error());
  return done({std::move(*value)});
}

ConsoleReply Console::registry_set(const Arguments& a) {
  // VALUE is the registry's own notation, as the line has it: a "text"
  // keeps its quotes and escapes for the registry to read.
  const kernel::Status set = device_.registry().set(a.text(0), a.text(1));
  if (!set) return ConsoleReply::failure(set.error());
  return done();
}

ConsoleReply Console::registry_delete(const Arguments& a) {
  const kernel::Status removed = device_.registry().remove(a.text(0));
  if (!removed) return ConsoleReply::failure(removed.error());
  return done();
}

ConsoleReply Console::registry_dump(const Arguments&) { return done(device_.registry().dump()); }

ConsoleReply Console::storage_list(const Arguments&) { return done(device_.storage().list()); }

ConsoleReply Console::storage_card_add(const Arguments& a) {
  // The sizes are handed over in KB as typed, not shifted to bytes as in storage_memory(), which
  // is why the row allows the full 64-bit range.
  const kernel::Status added = device_.storage().add_card(a.text(0), a.number(1), a.number(2));
  if (!added) return ConsoleReply::failure(added.error());
  return done();
}

ConsoleReply Console::storage_card_remove(const Arguments& a) {
  const kernel::Status removed = device_.storage().remove_card(a.text(0));
  if (!removed) return ConsoleReply::failure(removed.error());
  return done();
}

ConsoleReply Console::storage_memory(const Arguments& a) {
  if (device_.options().storage != DeviceOptions::Storage::sim)
    return ConsoleReply::failure(kernel::Error(
        ERROR_NOT_SUPPORTED, "storage memory: the figures are this computer's (--storage host)"));
  // The table checks each number on its own; a rule between two of them has to be kept here. Equal
  // values pass.
  if (a.number(1) > a.number(0))
    return ConsoleReply::mistake("storage memory: FREE_KB is more than TOTAL_KB");
  // KB to bytes: 64 becomes 65536. The row's upper limit, kMaxKb, keeps the shift from losing high
  // bits.
  device_.storage().set_memory(storage::MemoryFigures{a.number(0) << 10, a.number(1) << 10});
  return done();
}

ConsoleReply Console::storage_root(const Arguments& a) {
  if (device_.options().storage != DeviceOptions::Storage::sim)
    return ConsoleReply::failure(kernel::Error(
        ERROR_NOT_SUPPORTED, "storage root: the figures are this computer's (--storage host)"));
  // Relies on the same kMaxKb limit for its shift to bytes. The row's minimum of 1 keeps a limit
  // of zero out.
  device_.storage().set_root_limit(a.number(0) << 10);
  return done();
}

}  // namespace host
