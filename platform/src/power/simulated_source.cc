/*
 * Models a battery as a charge in milliamp-milliseconds that drains with device time. No timer
 * runs: settle_drain() works out the loss since anchor_ whenever the state is read or changed. A
 * setter that affects the drain must therefore settle first, so that past time is charged at the
 * old values. Voltage is derived from the charge lost since a base point, which setters move when
 * the charge jumps.
 */
#include "power/simulated_source.h"

#include <algorithm>

namespace power {
namespace {

constexpr uint64_t kMsPerHour = 3600000;
// The voltage a cell loses between full and empty.
constexpr uint64_t kVoltageSpanMv = 800;

// The 64-bit constant widens the product: 1200 mAh is already 4,320,000,000, too large for a
// DWORD.
uint64_t full_charge(DWORD capacity_mah) { return capacity_mah * kMsPerHour; }

BYTE percent_of(uint64_t charge, uint64_t full) {
  // Rounds to the nearest percent, so 79.6 gives 80. `full` must not be 0, which is why
  // set_capacity() rejects 0.
  return static_cast<BYTE>(std::min<uint64_t>(100, (charge * 100 + full / 2) / full));
}

DWORD seconds_or_unknown(uint64_t seconds) {
  return seconds >= BATTERY_LIFE_UNKNOWN ? BATTERY_LIFE_UNKNOWN : static_cast<DWORD>(seconds);
}

bool valid_percent(BYTE percent) { return percent <= 100 || percent == BATTERY_PERCENTAGE_UNKNOWN; }

}  // namespace

SimulatedSource::SimulatedSource()
    : charge_mams_(full_charge(capacity_mah_) * 80 / 100),
      anchor_(kernel::clock().now()),
      voltage_base_charge_(charge_mams_) {}

// The Lock parameter shows that the caller holds mutex_. Until set_drain() is called, only a clock
// in real mode drains the battery.
bool SimulatedSource::draining(const Lock&) const {
  return !percent_unknown_ && ac_ == AC_LINE_OFFLINE && current_ma_ > 0 &&
         drain_.value_or(kernel::clock().mode() == kernel::Clock::Mode::real);
}

void SimulatedSource::settle_drain(const Lock& lock) {
  const kernel::DeviceTime now = kernel::clock().now();
  if (draining(lock) && now > anchor_) {
    // 500 mA over 3,600,000 ms takes 1,800,000,000, which is 500 mAh. The min stops the unsigned
    // charge at 0.
    charge_mams_ -= std::min(charge_mams_, (now - anchor_) * static_cast<uint64_t>(current_ma_));
  }
  // Moves on even when nothing drains, so idle time is not charged later; it never moves back, so
  // no interval is charged twice.
  anchor_ = std::max(anchor_, now);
}

DWORD SimulatedSource::voltage_locked(const Lock&) const {
  if (percent_unknown_ || charge_mams_ >= voltage_base_charge_) return voltage_base_mv_;
  // Linear in the charge: from a base of 4000 mV, losing half the capacity drops 400 mV and gives
  // 3600.
  const uint64_t drop =
      (voltage_base_charge_ - charge_mams_) * kVoltageSpanMv / full_charge(capacity_mah_);
  return drop < voltage_base_mv_ ? static_cast<DWORD>(voltage_base_mv_ - drop) : 0;
}

void SimulatedSource::rebase_voltage(const Lock& lock) {
  // Must come before the charge update, or the drop so far would be lost.
  voltage_base_mv_ = voltage_locked(lock);
  voltage_base_charge_ = charge_mams_;
}

SYSTEM_POWER_STATUS_EX2 SimulatedSource::read() {
  Lock lock(mutex_);
  settle_drain(lock);
  SYSTEM_POWER_STATUS_EX2 s = unknown_status();
  s.ACLineStatus = ac_;
  const uint64_t full = full_charge(capacity_mah_);
  if (!percent_unknown_) {
    s.BatteryLifePercent = percent_of(charge_mams_, full);
    s.BatteryFlag =
        battery_flag(s.BatteryLifePercent, ac_ == AC_LINE_ONLINE && s.BatteryLifePercent < 100);
    if (ac_ == AC_LINE_OFFLINE && current_ma_ > 0) {
      // With 2,880,000,000 left (800 mAh) at 200 mA, this gives 14400 seconds. The estimate
      // appears even while draining is switched off.
      const uint64_t per_second = static_cast<uint64_t>(current_ma_) * 1000;
      s.BatteryLifeTime = seconds_or_unknown(charge_mams_ / per_second);
      s.BatteryFullLifeTime = seconds_or_unknown(full / per_second);
    }
  }
  s.BatteryVoltage = voltage_locked(lock);
  s.BatteryCurrent = current_ma_;
  s.BatteryTemperature = 0;
  s.BackupBatteryLifePercent = backup_percent_;
  s.BackupBatteryFlag = battery_flag(backup_percent_, false);
  s.BackupBatteryVoltage = backup_voltage_mv_;
  s.BatteryChemistry = BATTERY_CHEMISTRY_LION;
  return s;
}

bool SimulatedSource::set_ac(BYTE status) {
  if (status != AC_LINE_OFFLINE && status != AC_LINE_ONLINE && status != AC_LINE_BACKUP_POWER &&
      status != AC_LINE_UNKNOWN)
    return false;
  Lock lock(mutex_);
  settle_drain(lock);
  ac_ = status;
  return true;
}

bool SimulatedSource::set_percent(BYTE percent) {
  if (!valid_percent(percent)) return false;
  Lock lock(mutex_);
  settle_drain(lock);
  // Fixes the present voltage as the new base, so changing the percent does not make the voltage
  // jump.
  rebase_voltage(lock);
  percent_unknown_ = percent == BATTERY_PERCENTAGE_UNKNOWN;
  charge_mams_ = percent_unknown_ ? 0 : full_charge(capacity_mah_) * percent / 100;
  voltage_base_charge_ = charge_mams_;
  return true;
}

bool SimulatedSource::set_current(LONG milliamps) {
  Lock lock(mutex_);
  settle_drain(lock);
  current_ma_ = milliamps;
  return true;
}

bool SimulatedSource::set_voltage(DWORD millivolts) {
  Lock lock(mutex_);
  settle_drain(lock);
  voltage_base_mv_ = millivolts;
  // Later drain lowers the voltage from the given value, starting at the present charge.
  voltage_base_charge_ = charge_mams_;
  return true;
}

DWORD SimulatedSource::capacity() {
  Lock lock(mutex_);
  return capacity_mah_;
}

bool SimulatedSource::set_capacity(DWORD milliamp_hours) {
  if (milliamp_hours == 0) return false;
  Lock lock(mutex_);
  settle_drain(lock);
  rebase_voltage(lock);
  // The percent stays; the charge behind it scales with the capacity.
  const BYTE percent = percent_of(charge_mams_, full_charge(capacity_mah_));
  capacity_mah_ = milliamp_hours;
  charge_mams_ = full_charge(capacity_mah_) * percent / 100;
  voltage_base_charge_ = charge_mams_;
  return true;
}

bool SimulatedSource::set_backup_percent(BYTE percent) {
  if (!valid_percent(percent)) return false;
  Lock lock(mutex_);
  backup_percent_ = percent;
  return true;
}

bool SimulatedSource::set_backup_voltage(DWORD millivolts) {
  Lock lock(mutex_);
  backup_voltage_mv_ = millivolts;
  return true;
}

void SimulatedSource::set_drain(bool on) {
  Lock lock(mutex_);
  // Settles under the old setting, so switching the drain on does not charge for the time before.
  settle_drain(lock);
  drain_ = on;
}

}  // namespace power
