/*
 * Converts sd-bus results, negative errno values on failure, into kernel::Error values, text or a
 * plain bool for the rest of the program. Raw pointers that sd-bus hands out go into owning types,
 * so early returns release them. A peer's error message is preferred over the errno text where one
 * exists.
 */
#include "bus/bus.h"

#include <cstring>

#include "kernel/host_error.h"
#include "kernel/line_text.h"

namespace bus {

std::string CallError::text(int r) const {
  if (error_.message) return kernel::excerpt(error_.message);
  return std::strerror(-r);
}

kernel::Result<Connection> open_system(const std::string& address) {
  sd_bus* raw = nullptr;
  int r;
  if (address.empty()) {
    r = sd_bus_open_system(&raw);
    if (r >= 0) return Connection(raw);
  } else if ((r = sd_bus_new(&raw)) >= 0) {
    // Owned before the three steps: if one fails, this scope closes the connection and r carries
    // the reason to the return below.
    Connection bus(raw);
    if ((r = sd_bus_set_address(raw, address.c_str())) >= 0 &&
        (r = sd_bus_set_bus_client(raw, 1)) >= 0 && (r = sd_bus_start(raw)) >= 0)
      return bus;
  }
  return kernel::Error(kernel::error_from_errno(-r), std::strerror(-r));
}

bool name_has_owner(sd_bus* bus, const char* name) {
  CallError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", error.get(), &raw, "s", name) < 0)
    return false;
  Message reply(raw);
  int owned = 0;
  return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned;
}

kernel::Error step_failed(std::string_view step, int r, const sd_bus_error* error) {
  const std::string reason =
      error && error->message ? kernel::excerpt(error->message) : std::strerror(-r);
  return kernel::Error(kernel::error_from_errno(-r),
                       "failed to " + std::string(step) + ": " + reason);
}

}  // namespace bus
