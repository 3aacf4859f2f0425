// The settings' defaults, written down once for every test that checks
// them: the values in Settings at process start, and what a first start
// stores under the program's key.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_state.h"

namespace app_test {

struct SettingDefault {
  const char* name;  // the registry value's name
  uint32_t value;
};

// Position's default is the large taskbar's; the small one repairs it to 100.
inline constexpr SettingDefault kSettingDefaults[] = {
    {"LogSize", 1000},   {"Position", 220}, {"SleepTimer", 10000},
    {"WaitTime", 20000}, {"Threshold", 7},  {"RefreshRate", 5000},
    {"BattPower", 1100}, {"Style", 2},      {"Enabled", 1},
    {"Log", 0},          {"Reboot", 0}};

// Settings as "Name=value" words, in kSettingDefaults' order.
inline std::string SettingsText() {
  const long values[] = {Settings.LogSize,   Settings.Position,  Settings.SleepTimer,
                         Settings.WaitTime,  Settings.Threshold, Settings.RefreshRate,
                         Settings.BattPower, Settings.Style,     Settings.Enabled,
                         Settings.Log,       Settings.Reboot};
  static_assert(std::size(values) == std::size(kSettingDefaults));
  std::string out;
  for (size_t i = 0; i < std::size(values); ++i)
    out += std::string(i ? " " : "") + kSettingDefaults[i].name + "=" + std::to_string(values[i]);
  return out;
}

// The defaults in SettingsText's form.
inline std::string DefaultsText() {
  std::string out;
  for (const SettingDefault& d : kSettingDefaults)
    out += std::string(out.empty() ? "" : " ") + d.name + "=" + std::to_string(d.value);
  return out;
}

}  // namespace app_test
