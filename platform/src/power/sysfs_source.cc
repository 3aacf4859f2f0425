#include "power/sysfs_source.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// An attribute is one short line; anything longer is not one.
constexpr size_t kMaxAttribute = 128;

// An attribute's text without its trailing newline, or nothing when it is
// not a regular file that could be read. O_NONBLOCK: opening a FIFO planted
// in the tree must not wait for a writer; the fstat then refuses it.
std::optional<std::string> read_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char buffer[kMaxAttribute + 1];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
  }
  ::close(fd);
  if (n < 0 || static_cast<size_t>(n) > kMaxAttribute) return std::nullopt;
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

// A number that must be positive (or at least 0) to mean anything.
std::optional<double> read_positive(const fs::path& path, bool zero_allowed = false) {
  auto value = read_number(path);
  if (value && (*value > 0 || (zero_allowed && *value == 0))) return value;
  return std::nullopt;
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

// One battery's figures, in µWh, µAh, µV, µA as the kernel gives them.
struct Battery {
  Status status = Status::unknown;
  std::optional<double> voltage_uv;  // voltage_now
  std::optional<double> energy_full_uwh, energy_now_uwh;
  std::optional<double> charge_full_uah, charge_now_uah;  // derived from energy when absent
  std::optional<double> percent;  // `capacity`, else now / full
  std::optional<double> current_ua;  // magnitude; the status gives the direction
  std::optional<double> temp_tenths;
  BYTE chemistry = BATTERY_CHEMISTRY_UNKNOWN;
};

// A battery's attributes; nothing when the folder went away while it was
// being read (a battery taken out), so that half a battery never counts.
std::optional<Battery> read_battery(const fs::path& dir) {
  Battery b;
  b.status = parse_status(read_text(dir / "status"));
  b.voltage_uv = read_positive(dir / "voltage_now");
  std::optional<double> design_uv = read_positive(dir / "voltage_min_design");
  if (!design_uv) design_uv = b.voltage_uv;

  b.energy_full_uwh = read_positive(dir / "energy_full");
  b.energy_now_uwh = read_positive(dir / "energy_now", true);
  b.charge_full_uah = read_positive(dir / "charge_full");
  b.charge_now_uah = read_positive(dir / "charge_now", true);
  // One pair from the other through the design voltage (µWh = µAh * µV / 1e6).
  auto convert = [&](std::optional<double>& energy, std::optional<double>& charge) {
    if (!design_uv) return;
    if (!energy && charge) energy = *charge * *design_uv / 1e6;
    if (!charge && energy) charge = *energy / *design_uv * 1e6;
  };
  convert(b.energy_full_uwh, b.charge_full_uah);
  convert(b.energy_now_uwh, b.charge_now_uah);

  if (auto capacity = read_positive(dir / "capacity", true)) b.percent = std::min(*capacity, 100.0);
  if (b.energy_full_uwh) {
    if (!b.energy_now_uwh && b.percent) b.energy_now_uwh = *b.energy_full_uwh * *b.percent / 100;
    if (b.energy_now_uwh && !b.percent)
      b.percent = std::min(100.0, *b.energy_now_uwh / *b.energy_full_uwh * 100);
  } else if (!b.percent && b.charge_full_uah && b.charge_now_uah) {
    b.percent = std::min(100.0, *b.charge_now_uah / *b.charge_full_uah * 100);
  }
  if (b.charge_full_uah && !b.charge_now_uah && b.percent)
    b.charge_now_uah = *b.charge_full_uah * *b.percent / 100;

  // Drivers disagree on the sign of current_now; the status says which way
  // the charge flows. A power is turned into a current at the voltage the
  // energies were turned into charges at, so that charge over current is
  // energy over power, whatever voltage_now does as the battery drains.
  if (auto ua = read_number(dir / "current_now"))
    b.current_ua = std::abs(*ua);
  else if (auto uw = read_number(dir / "power_now"); uw && design_uv)
    b.current_ua = std::abs(*uw) / *design_uv * 1e6;

  b.temp_tenths = read_positive(dir / "temp");
  b.chemistry = parse_chemistry(read_text(dir / "technology"));
  if (!read_text(dir / "type")) return std::nullopt;
  return b;
}

}  // namespace

struct SysfsSource::Reading {
  bool listed = false;  // the folder could be read at all
  bool mains_known = false, mains_online = false;
  std::vector<Battery> batteries;
};

SysfsSource::SysfsSource(std::string root) : root_(std::move(root)) {}

SysfsSource::Reading SysfsSource::scan() const {
  Reading reading;
  std::error_code error;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error))
    supplies.push_back(it->path());
  if (error) return reading;
  reading.listed = true;
  std::sort(supplies.begin(), supplies.end());
  for (const fs::path& dir : supplies) {
    const auto type = read_text(dir / "type");
    if (!type) continue;  // not a supply, or gone since the listing
    if (*type == "Battery") {
      const auto scope = read_text(dir / "scope");
      if (scope && *scope != "System") continue;
      if (auto present = read_number(dir / "present"); present && *present == 0) continue;
      if (auto battery = read_battery(dir)) reading.batteries.push_back(*battery);
    } else if (is_external_power(*type)) {
      if (auto online = read_number(dir / "online")) {
        reading.mains_known = true;
        reading.mains_online = reading.mains_online || *online != 0;
      }
    }
  }
  return reading;
}

SYSTEM_POWER_STATUS_EX2 SysfsSource::read() {
  const Reading r = scan();
  SYSTEM_POWER_STATUS_EX2 s = unknown_status();
  s.BackupBatteryVoltage = 0;
  const auto any = [&](auto test) {
    return std::any_of(r.batteries.begin(), r.batteries.end(), test);
  };
  const auto has = [&](Status status) {
    return any([&](const Battery& b) { return b.status == status; });
  };

  if (r.mains_known) {
    s.ACLineStatus = r.mains_online ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  } else if (has(Status::discharging)) {
    s.ACLineStatus = AC_LINE_OFFLINE;
  } else if (has(Status::charging) || has(Status::full) || has(Status::not_charging)) {
    s.ACLineStatus = AC_LINE_ONLINE;
  }
  if (r.batteries.empty()) {
    if (r.listed) s.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    return s;
  }

  // Energy-weighted when every battery can be weighed; otherwise the one
  // figure each gives, averaged, rather than none.
  double energy_now = 0, energy_full = 0, percent_sum = 0;
  int weighed = 0, percents = 0;
  double charge_now = 0, charge_full = 0;
  bool charges_known = true;
  double net_current_ua = 0;
  bool current_known = false;
  double voltage_sum = 0;
  int voltages = 0;
  for (const Battery& b : r.batteries) {
    if (b.energy_full_uwh && b.energy_now_uwh) {
      energy_now += *b.energy_now_uwh;
      energy_full += *b.energy_full_uwh;
      ++weighed;
    }
    if (b.percent) {
      percent_sum += *b.percent;
      ++percents;
    }
    if (b.charge_full_uah && b.charge_now_uah) {
      charge_now += *b.charge_now_uah;
      charge_full += *b.charge_full_uah;
    } else {
      charges_known = false;
    }
    if (b.voltage_uv) {
      voltage_sum += *b.voltage_uv;
      ++voltages;
    }
    if (b.current_ua) {
      current_known = true;
      const bool draining = b.status == Status::discharging ||
                            (b.status == Status::unknown && s.ACLineStatus == AC_LINE_OFFLINE);
      net_current_ua += draining ? *b.current_ua : -*b.current_ua;
    }
  }
  const size_t count = r.batteries.size();
  std::optional<double> percent;
  if (weighed == static_cast<int>(count) && energy_full > 0)
    percent = energy_now / energy_full * 100;
  else if (percents > 0)
    percent = percent_sum / percents;
  if (percent) s.BatteryLifePercent = clamp_to<BYTE>(std::min(*percent, 100.0));
  s.BatteryFlag = battery_flag(s.BatteryLifePercent, has(Status::charging));
  if (voltages > 0) s.BatteryVoltage = clamp_to<DWORD>(voltage_sum / voltages / 1000);
  if (current_known) s.BatteryCurrent = clamp_to<LONG>(net_current_ua / 1000);

  if (s.BatteryCurrent > 0 && charges_known) {
    const double hours_per_uah = 1.0 / net_current_ua;
    s.BatteryLifeTime = life_seconds(charge_now * hours_per_uah * 3600);
    s.BatteryFullLifeTime = life_seconds(charge_full * hours_per_uah * 3600);
  }

  double temp = 0;
  for (const Battery& b : r.batteries) temp = std::max(temp, b.temp_tenths.value_or(0));
  s.BatteryTemperature = clamp_to<DWORD>(temp);
  s.BatteryChemistry = r.batteries.front().chemistry;
  for (const Battery& b : r.batteries)
    if (b.chemistry != s.BatteryChemistry) s.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
  return s;
}

std::optional<DWORD> SysfsSource::full_capacity_mah() {
  const Reading r = scan();
  if (r.batteries.empty()) return std::nullopt;
  double uah = 0;
  for (const Battery& b : r.batteries) {
    if (!b.charge_full_uah) return std::nullopt;
    uah += *b.charge_full_uah;
  }
  if (uah < 1000) return std::nullopt;
  return clamp_to<DWORD>(uah / 1000);
}

}  // namespace power
