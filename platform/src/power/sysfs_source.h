// This computer's battery, read from the Linux power-supply class folder
// (normally /sys/class/power_supply; tests pass a fixture tree).
//
// Each reading scans the folder afresh: the main battery is the first
// supply (by name) of type "Battery" that powers the system (scope not
// "Device", present not 0); external power is any "Mains" or "USB..."
// supply whose `online` is 1. Without such a supply the battery's status
// decides (Discharging: offline; Charging, Full, Not charging: online).
// Files that are missing or hold garbage give the platform's unknown values;
// a missing folder gives a record with everything unknown. There is no
// backup battery: its flag, percent and life times are unknown and its
// voltage 0.
#pragma once

#include <string>

#include "power/source.h"

namespace power {

class SysfsSource : public Source {
 public:
  explicit SysfsSource(std::string root = "/sys/class/power_supply");

  std::string_view name() const override { return "sysfs"; }
  SYSTEM_POWER_STATUS_EX2 read() override;

 private:
  const std::string root_;
};

}  // namespace power
