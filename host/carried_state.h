// What a reset carries from one run of the host to the next: the device's
// clock, its power-action history, the state of its simulated battery,
// power key, memory and store, and the console's sockets with everything in flight on them,
// so that the program restarts on the same device as if it had been
// rebooted in place and no console client notices but for the wait.
//
// It travels in a sealed memory file that the next process inherits across
// the re-exec; kCarriedStateVariable names its descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console_server.h"
#include "device/types.h"
#include "kernel/error.h"
#include "storage/storage.h"

namespace host {

constexpr const char* kCarriedStateVariable = "KESTRUNE_RESET_STATE";

// The simulated battery's settable figures.
struct CarriedBattery {
  DWORD capacity = 0;  // mAh
  BYTE ac = 0;  // line status
  BYTE percent = 0;
  LONG current = 0;  // mA, negative while charging
  DWORD voltage = 0;  // mV
  BYTE backup_percent = 0;
  DWORD backup_voltage = 0;
  bool operator==(const CarriedBattery&) const = default;
};

struct CarriedState {
  uint64_t device_ms = 0;  // simulated clock: device time; real: unused
  // Simulated clock: local time, ms since 1970-01-01 (zone-free); real: the
  // local time's offset from this computer's.
  int64_t local_ms = 0;
  // The power-action history as `device events` prints it, oldest first.
  std::vector<std::string> events;
  // The simulated battery, when the device has one: a reset does not
  // recharge it.
  std::optional<CarriedBattery> battery;
  bool stubborn = false;  // the power-off key does not bring the device down
  // A simulated handheld's memory and store (--storage sim): what they were.
  std::optional<storage::MemoryFigures> memory;
  std::optional<uint64_t> root_limit_bytes;
  int listen_fd = -1;
  std::vector<ConsoleServer::Client> clients;
  bool operator==(const CarriedState&) const = default;
};

// One line of printable ASCII (every text escaped).
std::string encode(const CarriedState& state);
// nullopt when the text is not one encode() wrote.
std::optional<CarriedState> decode(const std::string& text);

// Leaves `state` for the next run of this process image: a sealed memory
// file, kept open across exec, named in kCarriedStateVariable. Fails with
// the errno's code and "cannot hand over the device: REASON".
kernel::Status leave_for_next_run(const CarriedState& state);
// What the previous run left, taken: the variable is unset and the file
// closed. nullopt when there is none. Fails when what the variable names
// is not such a file (ERROR_INVALID_HANDLE) or does not parse
// (ERROR_INVALID_DATA): a stray variable, which the start goes on without.
kernel::Result<std::optional<CarriedState>> take_from_previous_run();

}  // namespace host
