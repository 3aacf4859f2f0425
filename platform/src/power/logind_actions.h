// Power actions through systemd-logind on D-Bus: the key asks
// org.freedesktop.login1.Manager for Suspend(false), a reset for
// Reboot(false) (non-interactive: no authentication prompt). This really
// suspends or reboots the host, so the host uses it only when asked to.
//
// Each request opens its own bus connection, so a bus that comes and goes
// is no trouble. A failure (no bus, no logind, access denied) is recorded
// and, for a reset, returned as the mapped device error. A reboot that was
// accepted unwinds the calling device thread, as the host is going down.
#pragma once

#include <string>

#include "power/actions.h"

namespace power {

class LogindActions : public Actions {
 public:
  // `bus_address` empty: the system bus; otherwise a D-Bus address such as
  // "unix:path=/run/dbus/system_bus_socket".
  explicit LogindActions(std::string bus_address = {});
  std::string_view name() const override { return "logind"; }

 protected:
  void suspend_device() override;
  DWORD reset_device() override;

 private:
  // Calls a Manager method taking one boolean; 0 or a device error code,
  // with `what_failed` set to a short reason.
  DWORD call_manager(const char* method, std::string& what_failed);

  const std::string bus_address_;
};

}  // namespace power
