#include "power/logind_actions.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

#include "kernel/host_error.h"

namespace power {
namespace {

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A client connection to the system bus or to `address`; a negative errno
// on failure.
int open_bus(const std::string& address, Bus& out) {
  sd_bus* raw = nullptr;
  if (address.empty()) {
    const int r = sd_bus_open_system(&raw);
    out.reset(raw);
    return r;
  }
  int r = sd_bus_new(&raw);
  if (r < 0) return r;
  out.reset(raw);
  if ((r = sd_bus_set_address(raw, address.c_str())) < 0) return r;
  if ((r = sd_bus_set_bus_client(raw, 1)) < 0) return r;
  return sd_bus_start(raw);
}

}  // namespace

LogindActions::LogindActions(std::string bus_address) : bus_address_(std::move(bus_address)) {}

DWORD LogindActions::call_manager(const char* method, std::string& what_failed) {
  Bus bus;
  int r = open_bus(bus_address_, bus);
  if (r < 0) {
    what_failed = std::string("cannot reach the bus: ") + std::strerror(-r);
    return kernel::error_from_errno(-r);
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* raw_reply = nullptr;
  // interactive = false: never wait for an authentication prompt.
  r = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", method, &error, &raw_reply, "b", 0);
  Message reply(raw_reply);
  DWORD code = ERROR_SUCCESS;
  if (r < 0) {
    what_failed = error.message ? error.message : std::strerror(-r);
    code = kernel::error_from_errno(-r);
  }
  sd_bus_error_free(&error);
  return code;
}

void LogindActions::suspend_device() {
  std::string what_failed;
  if (call_manager("Suspend", what_failed) == ERROR_SUCCESS)
    record(Event::Kind::suspend);
  else
    record(Event::Kind::failed, "suspend: " + what_failed);
}

DWORD LogindActions::reset_device() {
  std::string what_failed;
  const DWORD code = call_manager("Reboot", what_failed);
  if (code != ERROR_SUCCESS) {
    record(Event::Kind::failed, "reset: " + what_failed);
    return code;
  }
  record(Event::Kind::reset);
  throw kernel::ThreadHalted{};
}

}  // namespace power
