// The simulated battery: every figure set by the host's console or a test.
//
// While the device runs on batteries and drain is on, the charge falls at
// the set current, computed from device time at each reading (no thread):
// the percent and the voltage go down with it (the voltage by 8 mV a
// percent, about a lithium cell's slope). Drain is on by default under the
// real clock and off under the simulated one, so that simulated timelines
// hold the battery exactly where a test put it unless told otherwise.
//
// Flags follow the figures: CHARGING on AC_LINE_ONLINE below 100%, HIGH /
// LOW / CRITICAL by percent (battery_flag). Life times are derived from the
// charge, the capacity and the current while draining.
//
// Setters return false (and change nothing) for a value out of range. Any
// thread may call any member.
#pragma once

#include <mutex>
#include <optional>

#include "kernel/clock.h"
#include "power/source.h"

namespace power {

class SimulatedSource : public Source {
 public:
  SimulatedSource();

  std::string_view name() const override { return "sim"; }
  SYSTEM_POWER_STATUS_EX2 read() override;

  // AC_LINE_OFFLINE, _ONLINE, _BACKUP_POWER or _UNKNOWN.
  bool set_ac(BYTE status);
  // 0..100 or BATTERY_PERCENTAGE_UNKNOWN.
  bool set_percent(BYTE percent);
  // mA, positive while draining; negative while charging.
  bool set_current(LONG milliamps);
  bool set_voltage(DWORD millivolts);
  // mAh, at least 1.
  bool set_capacity(DWORD milliamp_hours);
  DWORD capacity();
  bool set_backup_percent(BYTE percent);
  bool set_backup_voltage(DWORD millivolts);
  // Overrides the clock-mode default for drain.
  void set_drain(bool on);

 private:
  using Lock = std::unique_lock<std::mutex>;
  // Folds the drain so far into the stored figures, so that a change takes
  // effect from now on.
  void settle_drain(const Lock& lock);
  bool draining(const Lock& lock) const;

  std::mutex mutex_;
  BYTE ac_ = AC_LINE_OFFLINE;
  DWORD capacity_mah_ = 1100;
  LONG current_ma_ = 220;
  BYTE backup_percent_ = 100;
  DWORD backup_voltage_mv_ = 3000;
  std::optional<bool> drain_;
  DWORD voltage_locked(const Lock& lock) const;
  // Makes the present voltage the base of later drops.
  void rebase_voltage(const Lock& lock);

  // The charge at device time anchor_, in mA*ms so that the drain stays
  // exact however often it is read; an unknown percent is kept apart since
  // it has no charge.
  bool percent_unknown_ = false;
  uint64_t charge_mams_;
  kernel::DeviceTime anchor_ = 0;
  // The voltage was voltage_base_mv_ at charge voltage_base_charge_; it
  // falls in proportion to the charge used since.
  DWORD voltage_base_mv_ = 4000;
  uint64_t voltage_base_charge_;
};

}  // namespace power
