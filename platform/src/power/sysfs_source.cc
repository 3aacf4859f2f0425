/*
 * Turns the kernel's power-supply texts into one battery status record and one full capacity, with
 * all system batteries summed. A call to read or full_capacity_mah takes the mutex and runs
 * refresh, which returns early while the last reading is fresh and otherwise calls scan. There
 * each supply goes through Numbers, which drops implausible figures and collects a Doubt for them,
 * and read_battery derives what figures it can. refresh then folds the batteries into the cached
 * status and capacity. Notices are gathered along the way and sent only after the mutex is
 * released.
 */
#include "power/sysfs_source.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "kernel/line_text.h"

namespace power {
namespace {

// What a figure may be, in the kernel's units (µV, µWh, µAh, µA, µW,
// tenths of a degree): the batteries of computers, with room to spare.
// Inclusive; where 0 is the driver's "not measured", it is unknown and no
// doubt.
struct Range {
  Attribute attribute;
  double low, high;
  bool zero_unmeasured;
};
// The rows for energy_now and charge_now leave zero_unmeasured off because 0 is a real reading
// there: an empty battery.
constexpr Range kRanges[] = {
    {Attribute::present, 0, 1, false},
    {Attribute::online, 0, 2, false},  // 2: online, its voltage negotiable
    {Attribute::capacity, 0, 100, false},  // %
    {Attribute::voltage_now, 0.5e6, 100e6, true},  // 0.5 V to 100 V
    {Attribute::voltage_min_design, 0.5e6, 100e6, true},
    {Attribute::energy_full, 0.1e6, 1000e6, true},  // 0.1 Wh to 1 kWh
    {Attribute::energy_now, 0, 1000e6, false},  // and at most 1.5 x energy_full
    {Attribute::charge_full, 0.01e6, 200e6, true},  // 10 mAh to 200 Ah
    {Attribute::charge_now, 0, 200e6, false},  // and at most 1.5 x charge_full
    {Attribute::current_now, -50e6, 50e6, false},  // ±50 A
    {Attribute::power_now, -500e6, 500e6, false},  // ±500 W
    {Attribute::temp, -400, 1000, false},  // -40 °C to 100 °C
};
// How far above its full figure a charge left is still taken as full.
constexpr double kOverFull = 1.5;

// An attribute without a row gives nullptr, which get takes as no limit at all.
const Range* range_of(Attribute attribute) {
  for (const Range& range : kRanges)
    if (range.attribute == attribute) return &range;
  return nullptr;
}

// Going through int64_t drops the fraction, so 75000000.0 prints as 75000000 and not with the six
// decimals std::to_string gives a double.
std::string number_text(double value) { return std::to_string(static_cast<int64_t>(value)); }

// One figure of one supply that is not believed, and why.
struct Doubt {
  std::string supply;
  Attribute attribute;
  std::string why;
};

// A supply's numbers, each checked against its range; what is not believed
// is noted in *doubts and reads as nothing.
class Numbers {
 public:
  Numbers(const SupplyText& supply, std::vector<Doubt>* doubts)
      : supply_(supply), doubts_(doubts) {}

  // An absent attribute is unknown without a doubt; a present one must be a whole decimal number
  // from first to last character. std::from_chars skips no blanks, so " 12" fails at once, "12x"
  // leaves ptr short of end, and a number too large for int64_t sets ec. All three are noted as
  // doubts.
  std::optional<double> get(Attribute attribute) const {
    const std::optional<std::string>& text = supply_[attribute];
    if (!text) return std::nullopt;
    int64_t whole = 0;
    const char* end = text->data() + text->size();
    const auto [ptr, ec] = std::from_chars(text->data(), end, whole);
    if (text->empty() || ec != std::errc{} || ptr != end) {
      doubt(attribute, "is not a number");
      return std::nullopt;
    }
    const double value = static_cast<double>(whole);
    const Range* range = range_of(attribute);
    if (!range) return value;
    // Tested before the range, or a driver's 0 for "not measured" would fall below low and be told
    // as a doubt.
    if (value == 0 && range->zero_unmeasured) return std::nullopt;
    if (value < range->low || value > range->high) {
      doubt(attribute, number_text(value) + " is not plausible (" + number_text(range->low) + ".." +
                           number_text(range->high) + ")");
      return std::nullopt;
    }
    return value;
  }

  // A charge left (energy_now, charge_now) against its full figure: a
  // little above is full, much above is not believed.
  std::optional<double> left(Attribute now, Attribute full_attribute,
                             std::optional<double> full) const {
    std::optional<double> value = get(now);
    // Without a full figure there is nothing to compare with, so the value stands on its range
    // check alone.
    if (!value || !full || *value <= *full) return value;
    // With a full figure of 50000000, a reading of 52000000 becomes 50000000, while 80000000 is
    // above the 75000000 limit and reads as unknown.
    if (*value <= *full * kOverFull) return full;
    doubt(now, number_text(*value) + " is more than half again " +
                   std::string(attribute_name(full_attribute)) + " (" + number_text(*full) + ")");
    return std::nullopt;
  }

  // Const although it records something: the list belongs to the caller, and only the pointer to
  // it is a member.
  void doubt(Attribute attribute, std::string why) const {
    doubts_->push_back({supply_.name, attribute, std::move(why)});
  }

 private:
  // Held by reference, so a Numbers must not outlive the supply or the doubt list it was built on;
  // scan makes one per supply inside its loop.
  const SupplyText& supply_;
  std::vector<Doubt>* doubts_;
};

enum class Status { charging, discharging, full, not_charging, unknown };

// The match is exact, including case. Any other text is unknown, and refresh then judges the
// direction of the current by the AC line.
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

// The rfind at position 0 is a prefix test, so "USB" and "USB_PD" both count as external power.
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

Battery read_battery(const SupplyText& supply, const Numbers& numbers) {
  Battery b;
  b.status = parse_status(supply[Attribute::status]);
  b.voltage_uv = numbers.get(Attribute::voltage_now);
  std::optional<double> design_uv = numbers.get(Attribute::voltage_min_design);
  // The design voltage is preferred because it does not move as the battery drains; the present
  // voltage only stands in for it. With neither, nothing is converted.
  if (!design_uv) design_uv = b.voltage_uv;

  b.energy_full_uwh = numbers.get(Attribute::energy_full);
  b.energy_now_uwh = numbers.left(Attribute::energy_now, Attribute::energy_full, b.energy_full_uwh);
  b.charge_full_uah = numbers.get(Attribute::charge_full);
  b.charge_now_uah = numbers.left(Attribute::charge_now, Attribute::charge_full, b.charge_full_uah);
  // One pair from the other through the design voltage (µWh = µAh * µV / 1e6).
  auto convert = [&](std::optional<double>& energy, std::optional<double>& charge) {
    // At 10 V (10000000 µV) a charge of 5000000 µAh becomes 50000000 µWh, and the other way round.
    // A figure the driver gave itself is never overwritten, and a pair with both sides missing
    // stays missing.
    if (!design_uv) return;
    if (!energy && charge) energy = *charge * *design_uv / 1e6;
    if (!charge && energy) charge = *energy / *design_uv * 1e6;
  };
  convert(b.energy_full_uwh, b.charge_full_uah);
  convert(b.energy_now_uwh, b.charge_now_uah);

  b.percent = numbers.get(Attribute::capacity);
  // Must follow the conversions, so that a battery with only charge attributes has its energies by
  // now. A full energy of 50000000 µWh at 40 percent gives 20000000 µWh left; given the energies
  // and no capacity, the same sum runs backwards to the percent.
  if (b.energy_full_uwh) {
    if (!b.energy_now_uwh && b.percent) b.energy_now_uwh = *b.energy_full_uwh * *b.percent / 100;
    if (b.energy_now_uwh && !b.percent) b.percent = *b.energy_now_uwh / *b.energy_full_uwh * 100;
  } else if (!b.percent && b.charge_full_uah && b.charge_now_uah) {
    b.percent = *b.charge_now_uah / *b.charge_full_uah * 100;
  }
  // The conversions ran before the percent could supply an energy left, so a charge left that is
  // still missing is filled from the percent here: 4000000 µAh at 50 percent gives 2000000.
  if (b.charge_full_uah && !b.charge_now_uah && b.percent)
    b.charge_now_uah = *b.charge_full_uah * *b.percent / 100;

  // Drivers disagree on the sign of current_now; the status says which way
  // the charge flows. A power is turned into a current at the voltage the
  // energies were turned into charges at, so that charge over current is
  // energy over power, whatever voltage_now does as the battery drains.
  if (auto ua = numbers.get(Attribute::current_now))
    b.current_ua = std::abs(*ua);
  else if (auto uw = numbers.get(Attribute::power_now); uw && design_uv)
    b.current_ua = std::abs(*uw) / *design_uv * 1e6;

  // Zero and below are kept as unknown, since refresh starts its maximum at 0 and could not show
  // them anyway.
  if (auto temp = numbers.get(Attribute::temp); temp && *temp > 0) b.temp_tenths = temp;
  b.chemistry = parse_chemistry(supply[Attribute::technology]);
  return b;
}

}  // namespace

struct SysfsSource::Reading {
  FolderState state = FolderState::unlistable;
  int error = 0;  // for unlistable
  bool mains_known = false, mains_online = false;
  std::vector<Battery> batteries;
};

SysfsSource::SysfsSource(std::string root, HostClock host_clock)
    : host_clock_(host_clock ? std::move(host_clock) : HostClock(std::chrono::steady_clock::now)),
      folder_(std::move(root)),
      status_(unknown_status()) {}

// The unnamed Lock parameter makes callers show that they hold the mutex, which folder_ and
// doubted_ need. Returns early with the error when the folder cannot be listed.
SysfsSource::Reading SysfsSource::scan(const Lock&, std::vector<Notice>* notices) {
  Reading reading;
  const SupplyFolder::Listing& listing = folder_.read();
  const std::vector<SupplyText>& supplies = listing.supplies;
  if (listing.error != 0) {
    reading.error = listing.error;
    // Forgetting what was told means that doubts still present are told again once the folder can
    // be listed.
    doubted_.clear();
    return reading;
  }
  // A folder with no entries counts as readable, a computer without batteries. One with entries
  // starts as no_supplies until some entry shows a type.
  reading.state = listing.entries == 0 ? FolderState::readable : FolderState::no_supplies;
  std::vector<Doubt> doubts;
  for (const SupplyText& supply : supplies) {
    const std::optional<std::string>& type = supply[Attribute::type];
    if (!type) continue;  // not a supply, or gone since the listing
    reading.state = FolderState::readable;
    const Numbers numbers(supply, &doubts);
    if (*type == "Battery") {
      const auto& scope = supply[Attribute::scope];
      // The state is already readable here, so a folder holding only a wireless mouse means "no
      // battery" and not "no power supply".
      if (scope && *scope != "System") continue;
      // Only a believed 0 leaves the battery out; a missing or doubted figure lets it count.
      if (auto present = numbers.get(Attribute::present); present && *present == 0) continue;
      reading.batteries.push_back(read_battery(supply, numbers));
    } else if (is_external_power(*type)) {
      if (auto online = numbers.get(Attribute::online)) {
        // A supply that reads 0 still makes the mains known, so offline can be told apart from
        // unknown. One online supply among several is enough for online.
        reading.mains_known = true;
        reading.mains_online = reading.mains_online || *online != 0;
      }
    }
  }
  // Each doubt once while its supply stays; a supply that left forgets.
  std::erase_if(doubted_, [&](const auto& told) {
    return std::none_of(supplies.begin(), supplies.end(),
                        [&](const SupplyText& supply) { return supply.name == told.first; });
  });
  for (const Doubt& doubt : doubts) {
    auto& bits = doubted_[doubt.supply];
    const size_t bit = static_cast<size_t>(doubt.attribute);
    // The bit stays set even if the figure recovers in between, so a value that flickers in and
    // out of its range gives one notice and not a stream of them.
    if (bits.test(bit)) continue;
    bits.set(bit);
    notices->push_back(
        {Notice::Kind::reading, kernel::one_line(folder_.root() + "/" + doubt.supply) + ": " +
                                    std::string(attribute_name(doubt.attribute)) + " " + doubt.why +
                                    "; read as unknown"});
  }
  return reading;
}

// Needs the mutex held throughout, as it rewrites the cached status, the capacity and the folder
// state together. Notices are only appended, for the caller to send after unlocking.
void SysfsSource::refresh(const Lock& lock, std::vector<Notice>* notices) {
  const auto host_now = host_clock_();
  const kernel::DeviceTime device_now = kernel::clock().now();
  // Both clocks must be inside the window: if either has moved 250 or more since the last reading,
  // the folder is read again. An empty read_at_host_ forces the first reading.
  if (read_at_host_ && host_now - *read_at_host_ < kReuseWindow &&
      device_now - read_at_device_ < static_cast<kernel::DeviceTime>(kReuseWindow.count()))
    return;
  // Stamped before the scan, so a failed reading is reused for the window just like a good one.
  read_at_host_ = host_now;
  read_at_device_ = device_now;

  std::vector<Notice> doubts;
  const Reading r = scan(lock, &doubts);
  // Only a change of state is told, so a folder that stays unreadable gives one notice and not one
  // per reading. A first reading that succeeds is silent.
  if (r.state != folder_state_) {
    const std::string root = kernel::one_line(folder_.root());
    if (r.state == FolderState::unlistable)
      notices->push_back(
          {Notice::Kind::source,
           "cannot read " + root + ": " + std::strerror(r.error) + "; the battery is unknown"});
    else if (r.state == FolderState::no_supplies)
      notices->push_back(
          {Notice::Kind::source, root + " holds no power supply; the battery is unknown"});
    else if (folder_state_ != FolderState::unread)
      notices->push_back({Notice::Kind::source, "reading " + root + " again"});
    folder_state_ = r.state;
  }
  notices->insert(notices->end(), doubts.begin(), doubts.end());

  SYSTEM_POWER_STATUS_EX2 s = unknown_status();
  s.BackupBatteryVoltage = 0;
  // Stored before any early return, so a folder that cannot be used leaves an unknown status and
  // no capacity rather than the previous reading's figures.
  status_ = s;
  capacity_mah_.reset();
  if (r.state != FolderState::readable) return;

  const auto any = [&](auto test) {
    return std::any_of(r.batteries.begin(), r.batteries.end(), test);
  };
  const auto has = [&](Status status) {
    return any([&](const Battery& b) { return b.status == status; });
  };
  // A supply's online figure outranks the batteries' statuses. Among these, one discharging
  // battery is enough for offline, whatever the others say.
  if (r.mains_known) {
    s.ACLineStatus = r.mains_online ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  } else if (has(Status::discharging)) {
    s.ACLineStatus = AC_LINE_OFFLINE;
  } else if (has(Status::charging) || has(Status::full) || has(Status::not_charging)) {
    s.ACLineStatus = AC_LINE_ONLINE;
  }
  // The AC line found above is kept; only the battery part of the record says there is none.
  if (r.batteries.empty()) {
    s.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    status_ = s;
    return;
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
    // Weighing matters when sizes differ: 40 of 50 Wh beside 10 of 20 Wh is 50 of 70, about 71
    // percent, where averaging 80 and 50 would give 65.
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
      // One battery without charges rules out the life times, because its current would still be
      // in the sum while its charge was not.
      charges_known = false;
    }
    if (b.voltage_uv) {
      voltage_sum += *b.voltage_uv;
      ++voltages;
    }
    if (b.current_ua) {
      current_known = true;
      // Draining adds and everything else subtracts: 1500000 µA out of one battery and 500000 µA
      // into another leave 1000000 µA, reported as 1000 mA. A battery of unknown status counts as
      // draining when the AC line is offline.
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
  // Needs the percent set above, since the flag is worked out from it.
  s.BatteryFlag = battery_flag(s.BatteryLifePercent, has(Status::charging));
  // The mean over the batteries that give a voltage, from µV to mV: 11800000 and 12200000 give
  // 12000.
  if (voltages > 0) s.BatteryVoltage = clamp_to<DWORD>(voltage_sum / voltages / 1000);
  if (current_known) s.BatteryCurrent = clamp_to<LONG>(net_current_ua / 1000);

  // Times exist only for a net drain. 4000000 µAh left at 1000000 µA is 4 hours, so 14400 seconds;
  // the full life time uses the same current with the full charge.
  if (s.BatteryCurrent > 0 && charges_known) {
    const double hours_per_uah = 1.0 / net_current_ua;
    s.BatteryLifeTime = life_seconds(charge_now * hours_per_uah * 3600);
    s.BatteryFullLifeTime = life_seconds(charge_full * hours_per_uah * 3600);
  }

  double temp = 0;
  // The hottest battery stands for all of them; one without a temperature adds nothing.
  for (const Battery& b : r.batteries) temp = std::max(temp, b.temp_tenths.value_or(0));
  s.BatteryTemperature = clamp_to<DWORD>(temp);
  s.BatteryChemistry = r.batteries.front().chemistry;
  // Batteries of different chemistries have none in common, and once the field is set to unknown
  // no later battery can change it back.
  for (const Battery& b : r.batteries)
    if (b.chemistry != s.BatteryChemistry) s.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
  status_ = s;

  double uah = 0;
  bool sized = true;
  for (const Battery& b : r.batteries) {
    // A sum that lacks one battery would understate the capacity, so a single unsized battery
    // leaves it unset. With all sized, 4400000 and 2200000 µAh give 6600 mAh.
    if (!b.charge_full_uah) sized = false;
    uah += b.charge_full_uah.value_or(0);
  }
  if (sized && uah >= 1000) capacity_mah_ = clamp_to<DWORD>(uah / 1000);
}

SYSTEM_POWER_STATUS_EX2 SysfsSource::read() {
  std::vector<Notice> notices;
  SYSTEM_POWER_STATUS_EX2 status;
  {
    Lock lock(mutex_);
    refresh(lock, &notices);
    status = status_;
  }
  // Sent with the mutex released, because an observer that calls back into this source would
  // otherwise block on a mutex its own thread holds.
  for (const Notice& notice : notices) notify(notice);
  return status;
}

// Shares refresh with read, so a call right after read takes its capacity from the same scan and
// the two agree.
std::optional<DWORD> SysfsSource::full_capacity_mah() {
  std::vector<Notice> notices;
  std::optional<DWORD> capacity;
  {
    Lock lock(mutex_);
    refresh(lock, &notices);
    capacity = capacity_mah_;
  }
  for (const Notice& notice : notices) notify(notice);
  return capacity;
}

}  // namespace power
