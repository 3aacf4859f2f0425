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

// Calls a Manager method taking one boolean (false: not interactive); 0
// or a device error code, with `what_failed` set to a short reason.
DWORD call_manager(sd_bus* bus, const char* method, std::string& what_failed) {
  bus::CallError error;
  sd_bus_message* raw = nullptr;
  const int r =
      sd_bus_call_method(bus, kService, kPath, kManager, method, error.get(), &raw, "b", 0);
  bus::Message reply(raw);
  if (r >= 0) return ERROR_SUCCESS;
  what_failed = error.text(r);
  return kernel::error_from_errno(-r);
}

// "sleep inhibited by WHO: WHY" for each block-mode inhibitor of sleep,
// "sleep delayed by WHO: WHY" for each delay-mode one. Any program may take
// one with any words, so they are quoted as one line.
std::vector<std::string> sleep_inhibitors(sd_bus* bus) {
  std::vector<std::string> out;
  bus::CallError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, kService, kPath, kManager, "ListInhibitors", error.get(), &raw, "") <
      0)
    return out;
  bus::Message reply(raw);
  if (sd_bus_message_enter_container(raw, 'a', "(ssssuu)") <= 0) return out;
  const char *what, *who, *why, *mode;
  uint32_t uid, pid;
  while (sd_bus_message_read(raw, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
    // `what` is a colon-separated list such as "sleep:shutdown".
    const std::string kinds = std::string(":") + what + ":";
    if (kinds.find(":sleep:") == std::string::npos) continue;
    const std::string words = kernel::excerpt(who) + ": " + kernel::excerpt(why);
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

std::string LogindActions::check_sleep() {
  const SleepNames names = names_of(sleep_);
  const kernel::Result<bus::Connection> connection = bus::open_system(bus_address_);
  if (!connection)
    return std::string("cannot check whether ") + names.word +
           " is available: " + connection.error().within("cannot reach the bus").message();
  bus::CallError error;
  sd_bus_message* raw = nullptr;
  const int r = sd_bus_call_method(connection->get(), kService, kPath, kManager, names.can,
                                   error.get(), &raw, "");
  bus::Message reply(raw);
  if (r < 0)
    return std::string("cannot check whether ") + names.word + " is available: " + error.text(r);
  const char* answer = nullptr;
  if (sd_bus_message_read(raw, "s", &answer) < 0 || !answer) answer = "?";
  if (std::strcmp(answer, "yes") == 0) return {};
  return std::string(names.word) + " is not available here (logind's " + names.can + ": " + answer +
         ")";
}

void LogindActions::suspend_device() {
  const SleepNames names = names_of(sleep_);
  const kernel::Result<bus::Connection> connection = bus::open_system(bus_address_);
  if (!connection) {
    record(Event::Kind::failed,
           connection.error().within("cannot reach the bus").within(names.word).message());
    return;
  }
  for (std::string& inhibitor : sleep_inhibitors(connection->get()))
    record(Event::Kind::inhibited, std::move(inhibitor));
  std::string what_failed;
  if (call_manager(connection->get(), names.method, what_failed) == ERROR_SUCCESS)
    record(Event::Kind::suspend, sleep_ == SleepKind::suspend ? "" : names.word);
  else
    record(Event::Kind::failed, std::string(names.word) + ": " + what_failed);
}

DWORD LogindActions::reset_device() {
  if (!allow_reboot_) {
    record(Event::Kind::refused, "reset: rebooting this computer is not allowed (--allow-reboot)");
    return ERROR_NOT_SUPPORTED;
  }
  const kernel::Result<bus::Connection> connection = bus::open_system(bus_address_);
  std::string what_failed;
  DWORD code;
  if (!connection) {
    what_failed = connection.error().within("cannot reach the bus").message();
    code = connection.error().code();
  } else {
    code = call_manager(connection->get(), "Reboot", what_failed);
  }
  if (code != ERROR_SUCCESS) {
    record(Event::Kind::failed, "reset: " + what_failed);
    return code;
  }
  record(Event::Kind::reset);
  throw kernel::ThreadHalted{};
}

}  // namespace power
