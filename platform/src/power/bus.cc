/*
 * Wraps sd-bus connection set-up, a name lookup and a poll-based wait. Failures come back as
 * negative errno values, except in name_has_owner(), which folds them into false.
 */
#include "power/bus.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
  // Owns the connection from here, so each early return below closes it.
  Bus bus(raw);
  if ((r = sd_bus_set_address(raw, address.c_str())) < 0) return r;
  // Makes sd_bus_start() do the bus daemon's Hello exchange; it must be set before the start, like
  // the address.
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
  // sd-bus stores a "b" as an int, so a C++ bool would be too small.
  int owned = 0;
  return sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned;
}

int wait(sd_bus* bus, int wake_fd) {
  uint64_t until = UINT64_MAX;
  int timeout_ms = -1;
  // The deadline is an absolute CLOCK_MONOTONIC time in microseconds, and UINT64_MAX means none.
  // Rounding up turns 1500 us left into 2 ms; rounding down would wake poll early and spin.
  if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    timeout_ms = until <= now_us
                     ? 0
                     : static_cast<int>(std::min<uint64_t>((until - now_us + 999) / 1000, 60000));
  }
  pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                   {wake_fd, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) < 0) return errno == EINTR ? 0 : -errno;
  return (fds[1].revents & POLLIN) ? 1 : 0;
}

}  // namespace power::bus
