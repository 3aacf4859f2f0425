// The little of sd-bus that the device's bus users share (the power back
// ends on the system bus, the tray display on the session bus): owned
// connections, messages and slots, a call's error, opening the system bus,
// and the line that says a step failed. bus_thread.h gives a connection
// its thread.
//
// sd-bus's own convention (a negative errno) stays inside the code that
// calls it; what that code hands on is a kernel::Error (kernel/error.h).
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <string_view>

#include "kernel/error.h"

namespace bus {

struct ConnectionClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
// Closing a connection sends what it still queues first.
using Connection = std::unique_ptr<sd_bus, ConnectionClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd_bus_error freed at the end of its scope.
class CallError {
 public:
  CallError() = default;
  ~CallError() { sd_bus_error_free(&error_); }
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  sd_bus_error* get() { return &error_; }
  // The bus's message for the failure `r` (a negative errno), quoted as
  // kernel::excerpt does (a peer's words), else the errno's text.
  std::string text(int r) const;

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// A client connection to the system bus (`address` empty: where sd-bus
// finds it, DBUS_SYSTEM_BUS_ADDRESS honoured) or to `address` (a private
// bus). On failure the Error's line is the reason alone ("No such file or
// directory"), for the caller to say what it could not reach. The
// connection belongs to one thread at a time.
kernel::Result<Connection> open_system(const std::string& address);

// Whether `name` has an owner on the bus; false when the bus cannot be asked.
bool name_has_owner(sd_bus* bus, const char* name);

// The error of a step that failed with `r` (a negative errno), its line
// naming the step: "failed to STEP: REASON", as in "failed to add match for
// NameOwnerChanged: Permission denied". REASON is the bus error's message
// when `error` has one, else the errno's text.
kernel::Error step_failed(std::string_view step, int r, const sd_bus_error* error = nullptr);

}  // namespace bus
