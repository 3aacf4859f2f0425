// Power sources: where GetSystemPowerStatusEx/Ex2 take their readings.
//
// The host chooses one (simulated, UPower or sysfs) and installs it with a
// SourceScope; tests make a fresh one each. A reading never fails: what a
// source cannot tell holds the platform's unknown values, and why it cannot
// is told once, as a notice, to whoever observes the source.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/power.h"

namespace power {

// One line a source tells its user.
struct Notice {
  enum class Kind {
    // Where the figures come from changed: the daemon is not running or
    // came back, the folder cannot be read or can be again. A device event.
    source,
    // One figure of one supply is not believed (out of its range, not a
    // number) and reads as unknown. Said once.
    reading,
  };
  Kind kind;
  std::string text;
};

class Source {
 public:
  using NoticeObserver = std::function<void(const Notice&)>;

  virtual ~Source() = default;
  virtual std::string_view name() const = 0;
  // A current reading. Any thread may call it.
  virtual SYSTEM_POWER_STATUS_EX2 read() = 0;
  // The battery's full charge in mAh, when the source knows it (the
  // device's default for the program's battery capacity setting). Any
  // thread may call it.
  virtual std::optional<DWORD> full_capacity_mah() { return std::nullopt; }

  // Told every notice, on the thread that came upon it (a reader's, or the
  // source's own); one at a time, and it must not call the source. The
  // notices given before the first observer was set (up to kKeptNotices)
  // are told to it at once: a source says how it started. Setting another
  // (or none) waits for a call in progress, so that what the old one used
  // may go once this returns.
  void set_notice_observer(NoticeObserver observer);
  static constexpr size_t kKeptNotices = 16;

 protected:
  void notify(const Notice& notice);

 private:
  std::mutex observer_mutex_;
  NoticeObserver observer_;  // guarded by observer_mutex_, as is what follows
  bool observed_ = false;  // an observer was ever set
  std::vector<Notice> kept_;  // until then
};

// A record with every field unknown (or 0 where the platform has no unknown
// value): the starting point of every reading.
SYSTEM_POWER_STATUS_EX2 unknown_status();

// BatteryFlag for a charge level: CRITICAL up to 5%, LOW below 33%, HIGH
// from 66%, none between; CHARGING added when `charging`. An unknown percent
// gives BATTERY_FLAG_UNKNOWN.
BYTE battery_flag(BYTE percent, bool charging);

// A reading in a record field of type T: rounded, and held to what T can
// carry (a sysfs or bus figure can be anything).
template <class T>
T clamp_to(double value) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::clamp(std::round(value), lo, hi));
}

// A life time in whole seconds; negative or NaN gives BATTERY_LIFE_UNKNOWN,
// a time that would reach it stops one short (the all-ones value stays
// reserved for unknown).
DWORD life_seconds(double seconds);

// Every field of `status` as "Name value", one a line, in record order
// (numbers in decimal, BatteryCurrent signed): the console's `power` reply.
std::vector<std::string> status_lines(const SYSTEM_POWER_STATUS_EX2& status);

// Installs a source for the C API for the scope's lifetime; the previous one
// comes back after. Uninstall only when no device thread can still call.
class SourceScope {
 public:
  explicit SourceScope(std::unique_ptr<Source> source);
  ~SourceScope();
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;
  Source& get() { return *source_; }

 private:
  std::unique_ptr<Source> source_;
  Source* previous_;
};

// The installed source, or null.
Source* installed_source();

}  // namespace power
