// Power actions through systemd-logind on D-Bus: the key asks
// org.freedesktop.login1.Manager for the chosen sleep (Suspend, Hibernate,
// HybridSleep or SuspendThenHibernate, each with interactive = false: never
// an authentication prompt), a reset for Reboot(false). This really
// suspends or reboots the host, so the host uses it only when asked to,
// and reboots only when allowed: otherwise a reset is refused
// (ERROR_NOT_SUPPORTED), as a device that cannot reset refuses it.
//
// Before each sleep request the inhibitors on "sleep" are listed and each
// recorded as an `inhibited` event: "sleep inhibited by WHO: WHY" for a
// block-mode one (why the machine may stay up), "sleep delayed by WHO:
// WHY" for a delay-mode one (why it may go down late). The request is made
// all the same; logind decides.
//
// Each request opens its own bus connection (the system bus as sd-bus finds
// it, DBUS_SYSTEM_BUS_ADDRESS honoured), so a bus that comes and goes is no
// trouble. A failure (no bus, no logind, refused, not permitted) is
// recorded and, for a reset, returned as the mapped device error. A reboot
// that was accepted unwinds the calling device thread, as the host is going
// down. Failures, refusals and inhibitors also go to the notice observer.
#pragma once

#include <string>

#include "kernel/error.h"
#include "power/actions.h"

namespace power {

enum class SleepKind { suspend, hibernate, hybrid_sleep, suspend_then_hibernate };

class LogindActions : public Actions {
 public:
  // `bus_address` empty: the system bus; otherwise a D-Bus address such as
  // "unix:path=/run/dbus/system_bus_socket".
  explicit LogindActions(std::string bus_address = {}, SleepKind sleep = SleepKind::suspend,
                         bool allow_reboot = false);
  std::string_view name() const override { return "logind"; }

  // Asks logind once (CanSuspend and the like) whether the chosen sleep is
  // available. When it is not: ERROR_NOT_SUPPORTED, "hibernate is not
  // available here (logind's CanHibernate: no)"; when logind cannot be
  // asked, the bus's error, "cannot check whether hibernate is available:
  // REASON". The host calls it at start and says a failure as a warning.
  kernel::Status check_sleep();

 protected:
  void suspend_device() override;
  DWORD reset_device() override;

 private:
  const std::string bus_address_;
  const SleepKind sleep_;
  const bool allow_reboot_;
};

}  // namespace power
