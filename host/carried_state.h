// What a reset carries from one run of the host to the next: the device's
// clock, its power-action history, the state of its simulated battery and
// power key, and the console sockets, so that the program restarts on the
// same device as if it had been rebooted in place.
// It travels in one environment variable across the re-exec.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

constexpr const char* kCarriedStateVariable = "KESTRUNE_RESET_STATE";

struct CarriedClient {
  int fd = -1;
  std::string pending;  // bytes received but not yet executed
  bool operator==(const CarriedClient&) const = default;
};

struct CarriedState {
  uint64_t device_ms = 0;  // simulated clock: device time; real: unused
  // Simulated clock: local time, ms since 1970-01-01 (zone-free); real: the
  // local time's offset from this computer's.
  int64_t local_ms = 0;
  // The power-action history as `device events` prints it, oldest first.
  std::vector<std::string> events;
  // Console commands that put the battery and the power key back as they
  // were ("power percent 5", "device stubborn 1"...), run before the program.
  std::vector<std::string> settings;
  int listen_fd = -1;
  std::vector<CarriedClient> clients;
  bool operator==(const CarriedState&) const = default;
};

// A single line of printable ASCII (event lines and pending input escaped).
std::string encode(const CarriedState& state);
// nullopt when the text is not one encode() wrote.
std::optional<CarriedState> decode(const std::string& text);

}  // namespace host
