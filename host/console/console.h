// The device console's commands: one line in, reply lines out.
//
// Every command is one row of one table (commands()): its name, its typed
// parameters (console_arguments.h), its help line, its kind and its
// handler. The table is the dispatch, the check of every argument before a
// handler runs, `help` and each usage message; README.md lists the same
// rows, and a test keeps the two in step. To add a command: add a row and
// a handler.
//
// execute() is a function of the device's state and the line: no sockets,
// no threads of its own, so tests drive it directly. It runs on host
// threads (the console server's executors), never on a device thread,
// since commands such as `settle` and `clock advance` wait for the device,
// and it may run on several at once: each row says its kind, and the
// server runs changes one at a time (command_order.h); reads may run
// beside anything.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_order.h"
#include "console_arguments.h"
#include "console_reply.h"
#include "console_server.h"
#include "device/user.h"

namespace host {

class Device;

class Console {
 public:
  struct Command {
    std::string_view name;  // one to three words: "settle", "storage card add"
    Params params;  // what follows the name
    std::string_view help;  // the start of README's description; may be empty
    CommandKind kind;
    ConsoleReply (Console::*run)(const ConsoleArguments&);
  };

  // `settle_limit` bounds, in host time, how long `settle` and each step of
  // `clock advance` wait for the device to go idle.
  explicit Console(Device& device,
                   std::chrono::milliseconds settle_limit = std::chrono::seconds(10))
      : device_(device), settle_limit_(settle_limit) {}

  // Runs one command line (without its newline). Never throws. Every wait
  // of the command gives up once `cancel` is cancelled (its reply is then
  // ERR), so that a stop is never held up by the device.
  ConsoleReply execute(std::string_view line, const Cancellation& cancel = Cancellation::never());
  // The kind of the command a line names (a line that names none is
  // answered at once, as a read).
  static CommandKind kind_of(std::string_view line);

  // The table, in the order `help` lists it.
  static std::span<const Command> commands();
  // A row as help shows it: "hold X Y [MS]".
  static std::string form_of(const Command& c);
  // The command summary `help` prints, one line a row.
  static std::vector<std::string> help_lines();

 private:
  using Arguments = ConsoleArguments;
  // ERR "usage: GROUP FORM | FORM ...": every row of a first word.
  static ConsoleReply usage_of(std::string_view group);

  ConsoleReply help(const Arguments& a);
  ConsoleReply quit(const Arguments& a);
  ConsoleReply power_status(const Arguments& a);
  // Sets one field of the simulated battery through `Set`.
  template <auto Set>
  ConsoleReply power_field(const Arguments& a);
  ConsoleReply device_stubborn(const Arguments& a);
  ConsoleReply device_off(const Arguments& a);
  ConsoleReply device_wake(const Arguments& a);
  ConsoleReply device_reset(const Arguments& a);
  ConsoleReply device_events(const Arguments& a);
  ConsoleReply clock_now(const Arguments& a);
  ConsoleReply clock_set(const Arguments& a);
  ConsoleReply clock_advance(const Arguments& a);
  ConsoleReply settle(const Arguments& a);
  ConsoleReply registry_get(const Arguments& a);
  ConsoleReply registry_set(const Arguments& a);
  ConsoleReply registry_delete(const Arguments& a);
  ConsoleReply registry_dump(const Arguments& a);
  ConsoleReply storage_list(const Arguments& a);
  ConsoleReply storage_card_add(const Arguments& a);
  ConsoleReply storage_card_remove(const Arguments& a);
  ConsoleReply storage_memory(const Arguments& a);
  ConsoleReply storage_root(const Arguments& a);
  // Window commands (console_windows.cc).
  ConsoleReply windows(const Arguments& a);
  ConsoleReply text(const Arguments& a);
  ConsoleReply tap(const Arguments& a);
  ConsoleReply hold(const Arguments& a);
  ConsoleReply key(const Arguments& a);
  ConsoleReply press(const Arguments& a);
  ConsoleReply screenshot(const Arguments& a);
  ConsoleReply theme(const Arguments& a);
  ConsoleReply guest_find_window(const Arguments& a);
  ConsoleReply guest_foreground(const Arguments& a);

  // OK with `lines` once the device has settled, else ERR.
  ConsoleReply settled(const Arguments& a, std::vector<std::string> lines = {});
  // ERR for a wait that gave up: "interrupted: WHY" when `cancel` was
  // cancelled, else "the device did not settle"; after "COMMAND: " when
  // `command` is given.
  static ConsoleReply gave_up(const Cancellation& cancel, std::string_view command = {});
  // Waits for every device thread to be idle, for at most the settle limit
  // and not past a cancellation: false when it gave up.
  bool wait_settled(const Cancellation& cancel);
  // Waits `ms` of host time, not past a cancellation: false when cut short.
  static bool wait_host(std::chrono::milliseconds ms, const Cancellation& cancel);
  // Moves a simulated clock `ms` forward (clock.h), not past a cancellation.
  bool advance(uint64_t ms, const Cancellation& cancel);
  // Wakes a suspended device; true when it did (the input is spent on it).
  bool woke_instead();

  Device& device_;
  const std::chrono::milliseconds settle_limit_;
};

// What a console server runs lines with: this console's kinds and runs.
ConsoleServer::Commands commands_of(Console& console);

}  // namespace host
