#include "power/bus.h"

#include <cstring>

namespace power::bus {

std::string Error::text(int r) const {
  if (error.message) return error.message;
  return std::strerror(-r);
}

int open(const std::string& address, Bus* out) {
  out->reset();
  sd_bus* raw = nullptr;
  int r;
  if (address.empty()) {
    r = sd_bus_open_system(&raw);
    if (r < 0) return r;
    out->reset(raw);
    return 0;
  }
  if ((r = sd_bus_new(&raw)) < 0) return r;
  Bus bus(raw);
  if ((r = sd_bus_set_address(raw, address.c_str())) < 0) return r;
  if ((r = sd_bus_set_bus_client(raw, 1)) < 0) return r;
  if ((r = sd_bus_start(raw)) < 0) return r;
  *out = std::move(bus);
  return 0;
}

bool name_has_owner(sd_bus* bus, const char* name) {
  Error error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", error.get(), &raw, "s", name) < 0)
    return false;
  Message reply(raw);
  int owned = 0;
  return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned;
}

}  // namespace power::bus
