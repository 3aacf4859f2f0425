/*
 * Holds the process-wide pointer to the installed source, the helpers that build and print status
 * records, and the delivery of notices. A SourceScope swaps its source in and puts the earlier one
 * back, while readers fetch the pointer atomically without a lock. Notices go through a mutex in
 * each source, which also guards those kept for the first observer.
 */
#include "power/source.h"

#include <atomic>
#include <cassert>

namespace power {
namespace {

// Does not own the source; the SourceScope that installed it does.
std::atomic<Source*> g_source{nullptr};

}  // namespace

SYSTEM_POWER_STATUS_EX2 unknown_status() {
  SYSTEM_POWER_STATUS_EX2 s{};
  s.ACLineStatus = AC_LINE_UNKNOWN;
  s.BatteryFlag = BATTERY_FLAG_UNKNOWN;
  s.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  s.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BackupBatteryFlag = BATTERY_FLAG_UNKNOWN;
  s.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  s.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
  return s;
}

BYTE battery_flag(BYTE percent, bool charging) {
  // Also catches the unknown marker, and returns before the charging bit could be added to it.
  if (percent > 100) return BATTERY_FLAG_UNKNOWN;
  BYTE flag = 0;
  if (percent <= 5)
    flag = BATTERY_FLAG_CRITICAL;
  else if (percent < 33)
    flag = BATTERY_FLAG_LOW;
  else if (percent >= 66)
    flag = BATTERY_FLAG_HIGH;
  return charging ? static_cast<BYTE>(flag | BATTERY_FLAG_CHARGING) : flag;
}

DWORD life_seconds(double seconds) {
  // Written as a negation because every comparison with NaN is false; testing for `seconds < 0`
  // would let NaN through.
  if (!(seconds >= 0)) return BATTERY_LIFE_UNKNOWN;
  // The cap comes before the cast, since converting a double too large for DWORD is undefined.
  // 59.6 gives 60, and infinity gives the cap.
  return static_cast<DWORD>(std::min<double>(std::round(seconds), BATTERY_LIFE_UNKNOWN - 1.0));
}

std::vector<std::string> status_lines(const SYSTEM_POWER_STATUS_EX2& s) {
  auto line = [](const char* name, long long value) {
    return std::string(name) + " " + std::to_string(value);
  };
  return {
      line("ACLineStatus", s.ACLineStatus),
      line("BatteryFlag", s.BatteryFlag),
      line("BatteryLifePercent", s.BatteryLifePercent),
      line("BatteryLifeTime", s.BatteryLifeTime),
      line("BatteryFullLifeTime", s.BatteryFullLifeTime),
      line("BackupBatteryFlag", s.BackupBatteryFlag),
      line("BackupBatteryLifePercent", s.BackupBatteryLifePercent),
      line("BackupBatteryLifeTime", s.BackupBatteryLifeTime),
      line("BackupBatteryFullLifeTime", s.BackupBatteryFullLifeTime),
      line("BatteryVoltage", s.BatteryVoltage),
      line("BatteryCurrent", s.BatteryCurrent),
      line("BatteryTemperature", s.BatteryTemperature),
      line("BatteryAverageCurrent", s.BatteryAverageCurrent),
      line("BatteryAverageInterval", s.BatteryAverageInterval),
      line("BatterymAHourConsumed", s.BatterymAHourConsumed),
      line("BackupBatteryVoltage", s.BackupBatteryVoltage),
      line("BatteryChemistry", s.BatteryChemistry),
  };
}

void Source::set_notice_observer(NoticeObserver observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
  // Only the first call replays and clears the kept notices, even if it sets an empty observer, in
  // which case they are dropped.
  if (observed_) return;
  observed_ = true;
  if (observer_)
    for (const Notice& notice : kept_) observer_(notice);
  kept_.clear();
}

void Source::notify(const Notice& notice) {
  // Held while the observer runs, so an observer that causes another notice from the same source
  // would deadlock.
  std::lock_guard lock(observer_mutex_);
  if (observer_)
    observer_(notice);
  else if (!observed_ && kept_.size() < kKeptNotices)
    kept_.push_back(notice);
}

SourceScope::SourceScope(std::unique_ptr<Source> source)
    : source_(std::move(source)), previous_(nullptr) {
  assert(source_ && "a source scope needs a source");
  // Nested scopes must end in reverse order, or a pointer to a destroyed source could be put back.
  previous_ = g_source.exchange(source_.get());
}

// Runs before the members are destroyed, so the pointer is switched back while this source still
// exists.
SourceScope::~SourceScope() { g_source.store(previous_); }

Source* installed_source() { return g_source.load(std::memory_order_acquire); }

}  // namespace power
