// This computer's batteries, read from the Linux power-supply class folder
// (normally /sys/class/power_supply; tests pass a fixture tree).
//
// Each reading scans the folder afresh, so a battery that is plugged in or
// taken out between two readings simply counts or stops counting. Every
// supply of type "Battery" that powers the system (scope absent or
// "System", present not 0) counts; peripherals (scope "Device": mice,
// keyboards, headsets) never do. The batteries are summed as one:
// - percent = sum of energy_now / sum of energy_full; a battery with charge_*
//   attributes only is converted with its voltage (voltage_min_design, else
//   voltage_now); a battery that gives only `capacity` counts with it
//   alone when no battery can be weighed;
// - current = the sum of each battery's current_now (or power_now over its
//   voltage), positive while the batteries drain on balance;
// - life times from the summed charge and the summed current.
// External power is any "Mains" or "USB..." supply whose `online` is 1;
// without such a supply the batteries' statuses decide (one discharging:
// offline; else charging, full or not charging: online).
//
// Attributes are opened without blocking and read only when they are
// regular files, at most a short line each: a FIFO, a device node or a huge
// file planted in the tree reads as a missing attribute. Files that are
// missing or hold garbage give the platform's unknown values; no battery
// gives BATTERY_FLAG_NO_BATTERY with an unknown percent. There is no backup
// battery: its flag, percent and life times are unknown and its voltage 0.
#pragma once

#include <string>

#include "power/source.h"

namespace power {

class SysfsSource : public Source {
 public:
  explicit SysfsSource(std::string root = "/sys/class/power_supply");

  std::string_view name() const override { return "sysfs"; }
  SYSTEM_POWER_STATUS_EX2 read() override;
  std::optional<DWORD> full_capacity_mah() override;

 private:
  struct Reading;
  Reading scan() const;

  const std::string root_;
};

}  // namespace power
