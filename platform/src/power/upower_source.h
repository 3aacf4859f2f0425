// This computer's battery as the desktop's power daemon (UPower) sees it:
// its display device, the one figure for all the batteries, on the system
// bus.
//
// The source keeps a cached reading, current through the daemon's
// PropertiesChanged signals, which a thread of its own receives: read()
// costs no bus round trip, and an idle device wakes only when the daemon
// says something changed. The display device's Percentage, State, Energy,
// EnergyFull, EnergyRate, Voltage, TimeToEmpty, IsPresent and Type and the
// manager's OnBattery are used; a property the daemon does not have is
// unknown, never an error. While the daemon is not running (gone, or
// restarting: NameOwnerChanged) every figure is unknown (255); when it comes
// back the cache is fetched afresh. Should the system bus itself go away,
// the figures stay unknown for the rest of the source's life (the bus
// thread then only waits for its end).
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

namespace power {

class UpowerSource : public Source {
 public:
  // The volts watts and watt-hours are converted at.
  static constexpr double kNominalVolts = 11.4;

  // Connects to the system bus (`bus_address` empty) or to `bus_address`,
  // reads the daemon's figures once and starts the bus thread. Fails when
  // the bus cannot be reached ("cannot reach the system bus: ..."); a
  // daemon that is not running is no error (the figures are unknown until
  // it comes).
  static kernel::Result<std::unique_ptr<UpowerSource>> open(const std::string& bus_address);
  // Whether the daemon owns its name on that bus now (false when the bus
  // cannot be reached): `--power auto` takes UPower then.
  static bool running(const std::string& bus_address);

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
  explicit UpowerSource(std::unique_ptr<bus::BusThread> thread);
  void fetch_all();
  void set_owner(bool present);
  void publish();
  static int on_properties_changed(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_owner_changed(sd_bus_message* m, void* self, sd_bus_error* error);

  // Used by the constructor, then by the bus thread only.
  std::unique_ptr<bus::BusThread> thread_;
  bus::Slot properties_slot_, owner_slot_;
  std::unique_ptr<Figures> figures_;
  std::string display_path_;

  std::mutex mutex_;
  std::condition_variable changed_;
  SYSTEM_POWER_STATUS_EX2 status_;  // guarded by mutex_
  std::optional<DWORD> capacity_mah_;  // guarded by mutex_
  uint64_t generation_ = 0;  // guarded by mutex_
};

}  // namespace power
