// This computer's battery as the desktop's power daemon (UPower) sees it:
// its display device, the one figure for all the batteries, on the system
// bus.
//
// The source keeps a cached reading, current through the daemon's
// PropertiesChanged signals, which a thread of its own receives: read()
// costs no bus round trip, and an idle device wakes only when the daemon
// says something changed. The display device's Percentage, State, Energy,
// EnergyFull, EnergyRate, Voltage, TimeToEmpty, IsPresent and Type and the
// manager's OnBattery are used; a property the daemon does not have, or
// one it invalidates, is unknown, never an error, and so is a TimeToEmpty
// of 0 (the daemon's "cannot tell"; the energy over the rate stands in).
//
// While the daemon is not running (not yet, gone, or restarting:
// NameOwnerChanged) the readings are the fallback's, when the source has
// one (--power auto: the power_supply folder), else every figure is
// unknown (255); when it comes back the cache is fetched afresh. Each
// change is one source notice: "UPower went away; reading DIR" (or "...;
// the battery is unknown until it is back"), "UPower is back"; a daemon
// not running at the start is told the same way ("UPower is not running;
// ..."). Should the system bus itself go away, the daemon is gone for the
// rest of the source's life (the bus thread then only waits for its end).
//
// Currents and charges: the daemon speaks watts and watt-hours (for all
// the batteries together, which have no one voltage). They are turned into
// mA and mAh at a nominal laptop pack voltage, the same for the capacity
// and the current, so that the time they give is the daemon's energy over
// its rate. BatteryVoltage is the daemon's Voltage, or 0 (not measured)
// when it gives none, as a display device usually does.
// There is no backup battery: its flag, percent and life times are unknown
// and its voltage 0.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bus/bus_thread.h"
#include "kernel/error.h"
#include "power/source.h"
#include "power/sysfs_source.h"

namespace power {

class UpowerSource : public Source {
 public:
  // The volts watts and watt-hours are converted at.
  static constexpr double kNominalVolts = 11.4;

  // Connects to the system bus (`bus_address` empty) or to `bus_address`,
  // reads the daemon's figures once and starts the bus thread; `fallback`
  // (may be null) reads while the daemon does not run. Fails when the bus
  // cannot be reached ("cannot reach the system bus: ..."); a daemon that
  // is not running is no error.
  static kernel::Result<std::unique_ptr<UpowerSource>> open(
      const std::string& bus_address, std::unique_ptr<SysfsSource> fallback = nullptr);

  // Stops the bus thread.
  ~UpowerSource() override;

  std::string_view name() const override { return "upower"; }
  SYSTEM_POWER_STATUS_EX2 read() override;
  std::optional<DWORD> full_capacity_mah() override;

  // How many times the cache has changed; waits (at most `limit`) until it
  // is past `seen`. For tests and benchmarks that change the daemon's
  // figures and must know when the source has them.
  uint64_t generation();
  bool wait_past(uint64_t seen, std::chrono::milliseconds limit);

 private:
  struct Figures;
  UpowerSource(std::unique_ptr<bus::BusThread> thread, std::unique_ptr<SysfsSource> fallback);
  void fetch_all();
  void set_owner(bool present);
  void publish();
  // Tells a change of whether the daemon runs (bus thread; the
  // constructor first); `why_gone` says what stopped it when it is not the
  // daemon (the bus was lost), which is told whatever was before.
  void tell_running(bool running, const std::string& why_gone = {});
  static int on_properties_changed(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_owner_changed(sd_bus_message* m, void* self, sd_bus_error* error);

  // Used by the constructor, then by the bus thread only.
  std::unique_ptr<bus::BusThread> thread_;
  bus::Slot properties_slot_, owner_slot_;
  std::unique_ptr<Figures> figures_;
  std::string display_path_;
  std::optional<bool> told_running_;
  const std::unique_ptr<SysfsSource> fallback_;  // reads itself; any thread

  std::mutex mutex_;
  std::condition_variable changed_;
  SYSTEM_POWER_STATUS_EX2 status_;  // guarded by mutex_
  std::optional<DWORD> capacity_mah_;  // guarded by mutex_
  bool running_ = false;  // guarded by mutex_: the readings are the daemon's
  uint64_t generation_ = 0;  // guarded by mutex_
};

}  // namespace power
