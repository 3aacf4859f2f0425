// The little of sd-bus the power back ends share: owned connections and
// messages, opening the system bus the way sd-bus finds it
// (DBUS_SYSTEM_BUS_ADDRESS honoured) or a given address (tests' private
// buses), and the wait of a thread that keeps a connection (also the tray
// display's, on the session bus).
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace power::bus {

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd_bus_error freed at the end of its scope.
struct Error {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  Error() = default;
  ~Error() { sd_bus_error_free(&error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  sd_bus_error* get() { return &error; }
  // The bus's message, else the errno's text.
  std::string text(int r) const;
};

// A client connection to the system bus (`address` empty) or to
// `address`. Returns 0, or a negative errno with *out empty. The
// connection belongs to one thread at a time.
int open(const std::string& address, Bus* out);

// Whether `name` has an owner on the bus; false when the bus cannot be asked.
bool name_has_owner(sd_bus* bus, const char* name);

// Blocks until `bus` has work for sd_bus_process (its fd is ready, or its
// own timeout is due; a minute at most) or `wake_fd` is readable. Returns
// 1 when `wake_fd` is readable (it is not read), 0 otherwise (a signal
// included), or a negative errno when poll fails. The connection's thread.
int wait(sd_bus* bus, int wake_fd);

}  // namespace power::bus
