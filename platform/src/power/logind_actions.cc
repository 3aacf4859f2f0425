/*
 * Carries out sleep, reset and availability requests as method calls on logind's Manager object.
 * The sleep kind fixed at construction is turned by names_of into the method to call, the query to
 * ask and the word used in messages. Both device actions and the availability check open a
 * connection of their own and keep it only for that call, so the three share no bus state. Errors
 * gain context on the way out: the helpers give the bare reason and the callers add what was being
 * asked.
 */
#include "power/logind_actions.h"

#include <cstring>

#include "bus/bus.h"
#include "kernel/host_error.h"
#include "kernel/line_text.h"

namespace power {
namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

struct SleepNames {
  const char* word;
  const char* method;
  const char* can;
};

// Plain suspend leaves the switch and shares the final return, so a value outside the enumeration
// also gets the suspend names. Having no default lets compilers warn when a new kind is not
// handled.
SleepNames names_of(SleepKind kind) {
  switch (kind) {
    case SleepKind::suspend:
      break;
    case SleepKind::hibernate:
      return {"hibernate", "Hibernate", "CanHibernate"};
    case SleepKind::hybrid_sleep:
      return {"hybrid-sleep", "HybridSleep", "CanHybridSleep"};
    case SleepKind::suspend_then_hibernate:
      return {"suspend-then-hibernate", "SuspendThenHibernate", "CanSuspendThenHibernate"};
  }
  return {"suspend", "Suspend", "CanSuspend"};
}

// Calls a Manager method taking one boolean (false: not interactive). On
// failure the Error's line is the bus's reason alone, for the caller to
// say what it asked.
kernel::Status call_manager(sd_bus* bus, const char* method) {
  bus::CallError error;
  sd_bus_message* raw = nullptr;
  const int r =
      sd_bus_call_method(bus, kService, kPath, kManager, method, error.get(), &raw, "b", 0);
  bus::Message reply(raw);
  // sd-bus returns a negative errno on failure, hence the sign change before the mapping; zero and
  // positive results both count as success.
  if (r >= 0) return {};
  return kernel::Error(kernel::error_from_errno(-r), error.text(r));
}

// "sleep inhibited by WHO: WHY" for each block-mode inhibitor of sleep,
// "sleep delayed by WHO: WHY" for each delay-mode one. Any program may take
// one with any words, so they are quoted as one line.
std::vector<std::string> sleep_inhibitors(sd_bus* bus) {
  std::vector<std::string> out;
  bus::CallError error;
  sd_bus_message* raw = nullptr;
  // A failed query gives an empty list, the same as having no inhibitors, so it never holds up the
  // sleep request.
  if (sd_bus_call_method(bus, kService, kPath, kManager, "ListInhibitors", error.get(), &raw, "") <
      0)
    return out;
  bus::Message reply(raw);
  if (sd_bus_message_enter_container(raw, 'a', "(ssssuu)") <= 0) return out;
  // The strings point into the message and last only as long as it does, so their text is copied
  // into new strings below. The uid and pid are unused, but the signature needs somewhere to put
  // them.
  const char *what, *who, *why, *mode;
  uint32_t uid, pid;
  // Zero marks the end of the array and a negative result a read error; either ends the loop and
  // keeps what was gathered so far.
  while (sd_bus_message_read(raw, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
    // `what` is a colon-separated list such as "sleep:shutdown".
    const std::string kinds = std::string(":") + what + ":";
    // The added colons make this a whole-word match: "shutdown:sleep" becomes ":shutdown:sleep:"
    // and matches, while a longer word that merely contains "sleep" does not.
    if (kinds.find(":sleep:") == std::string::npos) continue;
    const std::string words = kernel::excerpt(who) + ": " + kernel::excerpt(why);
    // Inhibitors with a mode other than these two are left out.
    if (std::strcmp(mode, "block") == 0)
      out.push_back("sleep inhibited by " + words);
    else if (std::strcmp(mode, "delay") == 0)
      out.push_back("sleep delayed by " + words);
  }
  return out;
}

}  // namespace

LogindActions::LogindActions(std::string bus_address, SleepKind sleep, bool allow_reboot)
    : bus_address_(std::move(bus_address)), sleep_(sleep), allow_reboot_(allow_reboot) {}

kernel::Status LogindActions::check_sleep() {
  const SleepNames names = names_of(sleep_);
  const std::string checking = std::string("cannot check whether ") + names.word + " is available";
  const kernel::Result<bus::Connection> connection = bus::open_system(bus_address_);
  if (!connection) return connection.error().within("cannot reach the bus").within(checking);
  bus::CallError error;
  sd_bus_message* raw = nullptr;
  const int r = sd_bus_call_method(connection->get(), kService, kPath, kManager, names.can,
                                   error.get(), &raw, "");
  bus::Message reply(raw);
  if (r < 0) return kernel::Error(kernel::error_from_errno(-r), checking + ": " + error.text(r));
  const char* answer = nullptr;
  // A reply that cannot be read as a string becomes "?", which ends in the not-supported error
  // below instead of a bus error.
  if (sd_bus_message_read(raw, "s", &answer) < 0 || !answer) answer = "?";
  // Only "yes" passes. logind's "challenge" means that authentication would be needed, which a
  // non-interactive request cannot provide.
  if (std::strcmp(answer, "yes") == 0) return {};
  return kernel::Error(ERROR_NOT_SUPPORTED, std::string(names.word) +
                                                " is not available here (logind's " + names.can +
                                                ": " + kernel::excerpt(answer) + ")");
}

void LogindActions::suspend_device() {
  const SleepNames names = names_of(sleep_);
  const kernel::Result<bus::Connection> connection = bus::open_system(bus_address_);
  if (!connection) {
    record(Event::Kind::failed,
           connection.error().within("cannot reach the bus").within(names.word).message());
    return;
  }
  // Listed before the request, so the inhibitors are recorded ahead of its outcome.
  for (std::string& inhibitor : sleep_inhibitors(connection->get()))
    record(Event::Kind::inhibited, std::move(inhibitor));
  // The method returns nothing, so the recorded event is the only account of the outcome. Plain
  // suspend is recorded without text, the other kinds with their word.
  if (const kernel::Status asked = call_manager(connection->get(), names.method); asked)
    record(Event::Kind::suspend, sleep_ == SleepKind::suspend ? "" : names.word);
  else
    record(Event::Kind::failed, asked.error().within(names.word).message());
}

DWORD LogindActions::reset_device() {
  // Checked before any connection is opened, so a refused reset never touches the bus.
  if (!allow_reboot_) {
    record(Event::Kind::refused, "reset: rebooting this computer is not allowed (--allow-reboot)");
    return ERROR_NOT_SUPPORTED;
  }
  const kernel::Result<bus::Connection> connection = bus::open_system(bus_address_);
  // Folds a failed connection and a failed call into one status, so that both are recorded and
  // returned by the same branch.
  const kernel::Status asked =
      connection ? call_manager(connection->get(), "Reboot")
                 : kernel::Status(connection.error().within("cannot reach the bus"));
  if (!asked) {
    record(Event::Kind::failed, asked.error().within("reset").message());
    return asked.error().code();
  }
  // Must come before the throw: on success this method never returns to its caller.
  record(Event::Kind::reset);
  throw kernel::ThreadHalted{};
}

}  // namespace power
