// This computer's batteries, read from the Linux power-supply class folder
// (normally /sys/class/power_supply; tests pass a fixture tree) through a
// SupplyFolder, which keeps the files open between readings and reads each
// supply from its uevent where it can (one read a supply).
//
// One reading serves every call within kReuseWindow of it, in host time
// and in device time alike: the program's refresh tick asks twice in a row,
// and its panel and the tray ask again at once. Past the window the folder
// is read again, so a battery that is plugged in or taken out simply
// counts or stops counting from the next reading on.
//
// Every supply of type "Battery" that powers the system (scope absent or
// "System", present not 0) counts; peripherals (scope "Device": mice,
// keyboards, headsets) never do. The batteries are summed as one:
// - percent = sum of energy_now / sum of energy_full; a battery with charge_*
//   attributes only is converted with its voltage (voltage_min_design, else
//   voltage_now); a battery that gives only `capacity` counts with it
//   alone when no battery can be weighed;
// - current = the sum of each battery's current_now (or power_now over its
//   voltage), positive while the batteries drain on balance;
// - life times from the summed charge and the summed current.
// External power is any "Mains" or "USB..." supply whose `online` is not 0
// (an idle USB-C port beside an online adapter changes nothing); without
// such a supply the batteries' statuses decide (one discharging: offline;
// else charging, full or not charging: online).
//
// Each figure has a plausible range (kRanges in the source file, in the
// kernel's units): one outside it, or one that is not a number, reads as
// unknown for that figure, and is told once per supply and figure as a
// reading notice while the supply stays in the folder. energy_now and
// charge_now somewhat above their full figure are common on real packs and
// are taken as full; more than half again above is not believed.
//
// A folder that cannot be listed, or that lists entries of which none is a
// power supply (a wrong --power-supply), reads as unknown and is told as a
// source notice, and so is its coming back; a folder that lists nothing is
// a computer without batteries (BATTERY_FLAG_NO_BATTERY, unknown percent).
// There is no backup battery: its flag, percent and life times are unknown
// and its voltage 0. Any thread may call any member.
#pragma once

#include <bitset>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "kernel/clock.h"
#include "power/source.h"
#include "power/supply_folder.h"

namespace power {

class SysfsSource : public Source {
 public:
  static constexpr std::chrono::milliseconds kReuseWindow{250};
  using HostClock = std::function<std::chrono::steady_clock::time_point()>;

  // `host_clock` stands in for the host's monotonic clock (tests that pin
  // the window); none: std::chrono::steady_clock.
  explicit SysfsSource(std::string root = "/sys/class/power_supply", HostClock host_clock = {});

  std::string_view name() const override { return "sysfs"; }
  SYSTEM_POWER_STATUS_EX2 read() override;
  std::optional<DWORD> full_capacity_mah() override;
  const std::string& root() const { return folder_.root(); }

 private:
  struct Reading;
  enum class FolderState { unread, readable, unlistable, no_supplies };
  using Lock = std::unique_lock<std::mutex>;
  // Reads the folder again unless the last reading is within the window;
  // the notices it gives are appended to *notices.
  void refresh(const Lock& lock, std::vector<Notice>* notices);
  Reading scan(const Lock& lock, std::vector<Notice>* notices);

  const HostClock host_clock_;
  std::mutex mutex_;
  SupplyFolder folder_;  // guarded by mutex_, as is what follows
  std::optional<std::chrono::steady_clock::time_point> read_at_host_;
  kernel::DeviceTime read_at_device_ = 0;
  SYSTEM_POWER_STATUS_EX2 status_;
  std::optional<DWORD> capacity_mah_;
  FolderState folder_state_ = FolderState::unread;
  std::map<std::string, std::bitset<kAttributeCount>> doubted_;  // told, by supply
};

}  // namespace power
