#include "power/sysfs_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace power {
namespace {

namespace fs = std::filesystem;

// An attribute's text without its trailing newline, or nothing when the file
// cannot be read. Attributes are short; a longer file is garbage anyway.
std::optional<std::string> read_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[128];
  ssize_t n;
  do n = ::read(fd, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  std::string text(buffer, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

// A whole decimal number, or nothing (missing file, garbage, out of range).
std::optional<double> read_number(const fs::path& path) {
  const auto text = read_text(path);
  if (!text || text->empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return static_cast<double>(value);
}

template <class T>
T clamp_to(double value) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(std::round(value), lo, hi));
}

// A life time in seconds; the all-ones value stays reserved for unknown.
DWORD life_seconds(double seconds) {
  if (!(seconds >= 0)) return BATTERY_LIFE_UNKNOWN;
  return std::min<double>(std::round(seconds), BATTERY_LIFE_UNKNOWN - 1.0);
}

enum class Status { charging, discharging, full, not_charging, unknown };

Status parse_status(const std::optional<std::string>& text) {
  if (!text) return Status::unknown;
  if (*text == "Charging") return Status::charging;
  if (*text == "Discharging") return Status::discharging;
  if (*text == "Full") return Status::full;
  if (*text == "Not charging") return Status::not_charging;
  return Status::unknown;
}

BYTE parse_chemistry(const std::optional<std::string>& text) {
  if (!text) return BATTERY_CHEMISTRY_UNKNOWN;
  if (*text == "Li-ion") return BATTERY_CHEMISTRY_LION;
  if (*text == "Li-poly") return BATTERY_CHEMISTRY_LIPOLY;
  if (*text == "NiMH") return BATTERY_CHEMISTRY_NIMH;
  if (*text == "NiCd") return BATTERY_CHEMISTRY_NICD;
  return BATTERY_CHEMISTRY_UNKNOWN;
}

bool is_external_power(const std::string& type) {
  return type == "Mains" || type.rfind("USB", 0) == 0;
}

// Charge in mAh from a charge (µAh) or, failing that, an energy (µWh)
// attribute pair such as charge_full / energy_full.
std::optional<double> charge_mah(const fs::path& dir, const char* charge, const char* energy,
                                 std::optional<double> volts_uv) {
  if (auto uah = read_number(dir / charge); uah && *uah >= 0) return *uah / 1000;
  auto uwh = read_number(dir / energy);
  if (uwh && *uwh >= 0 && volts_uv && *volts_uv > 0) return *uwh / *volts_uv * 1000;
  return std::nullopt;
}

void read_battery(const fs::path& dir, BYTE ac, SYSTEM_POWER_STATUS_EX2& s) {
  const Status status = parse_status(read_text(dir / "status"));
  std::optional<double> voltage_uv = read_number(dir / "voltage_now");
  if (voltage_uv && *voltage_uv <= 0) voltage_uv.reset();
  std::optional<double> design_uv = read_number(dir / "voltage_min_design");
  if (!design_uv || *design_uv <= 0) design_uv = voltage_uv;

  const auto full_mah = charge_mah(dir, "charge_full", "energy_full", design_uv);
  const auto now_mah = charge_mah(dir, "charge_now", "energy_now", design_uv);

  std::optional<double> percent = read_number(dir / "capacity");
  if (!percent && now_mah && full_mah && *full_mah > 0) percent = *now_mah / *full_mah * 100;
  if (percent && *percent >= 0) s.BatteryLifePercent = clamp_to<BYTE>(std::min(*percent, 100.0));

  s.BatteryFlag = battery_flag(s.BatteryLifePercent, status == Status::charging);
  if (voltage_uv) s.BatteryVoltage = clamp_to<DWORD>(*voltage_uv / 1000);

  // Drivers disagree on the sign of current_now; the status says which way
  // the charge flows. Without a status, being off external power means
  // draining.
  std::optional<double> current_ma;
  if (auto ua = read_number(dir / "current_now"))
    current_ma = std::abs(*ua) / 1000;
  else if (auto uw = read_number(dir / "power_now"); uw && voltage_uv)
    current_ma = std::abs(*uw) / *voltage_uv * 1000;
  const bool draining =
      status == Status::discharging || (status == Status::unknown && ac == AC_LINE_OFFLINE);
  if (current_ma) s.BatteryCurrent = clamp_to<LONG>(draining ? *current_ma : -*current_ma);

  if (draining && s.BatteryCurrent > 0) {
    const double amps = s.BatteryCurrent / 1000.0;
    if (auto seconds = read_number(dir / "time_to_empty_now"); seconds && *seconds > 0)
      s.BatteryLifeTime = life_seconds(*seconds);
    else if (now_mah)
      s.BatteryLifeTime = life_seconds(*now_mah / 1000 / amps * 3600);
    else if (full_mah && s.BatteryLifePercent <= 100)
      s.BatteryLifeTime = life_seconds(*full_mah * s.BatteryLifePercent / 100 / 1000 / amps * 3600);
    if (full_mah) s.BatteryFullLifeTime = life_seconds(*full_mah / 1000 / amps * 3600);
  }

  if (auto tenths = read_number(dir / "temp"); tenths && *tenths > 0)
    s.BatteryTemperature = clamp_to<DWORD>(*tenths);
  s.BatteryChemistry = parse_chemistry(read_text(dir / "technology"));
}

}  // namespace

SysfsSource::SysfsSource(std::string root) : root_(std::move(root)) {}

SYSTEM_POWER_STATUS_EX2 SysfsSource::read() {
  SYSTEM_POWER_STATUS_EX2 s = unknown_status();
  std::error_code error;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error))
    supplies.push_back(it->path());
  if (error) return s;
  std::sort(supplies.begin(), supplies.end());

  std::optional<fs::path> battery;
  bool mains_known = false, mains_online = false;
  for (const fs::path& dir : supplies) {
    const auto type = read_text(dir / "type");
    if (!type) continue;
    if (*type == "Battery") {
      if (battery || read_text(dir / "scope") == "Device") continue;
      if (auto present = read_number(dir / "present"); present && *present == 0) continue;
      battery = dir;
    } else if (is_external_power(*type)) {
      if (auto online = read_number(dir / "online")) {
        mains_known = true;
        mains_online = mains_online || *online != 0;
      }
    }
  }

  if (mains_known) {
    s.ACLineStatus = mains_online ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  } else if (battery) {
    switch (parse_status(read_text(*battery / "status"))) {
      case Status::discharging: s.ACLineStatus = AC_LINE_OFFLINE; break;
      case Status::charging:
      case Status::full:
      case Status::not_charging: s.ACLineStatus = AC_LINE_ONLINE; break;
      case Status::unknown: break;
    }
  }

  if (battery)
    read_battery(*battery, s.ACLineStatus, s);
  else
    s.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
  s.BackupBatteryVoltage = 0;
  return s;
}

}  // namespace power
