#include "kernel/clock.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kernel {

struct Waiter {
  std::condition_variable cv;
  bool woken = false;
  WaitList* list = nullptr;
  std::list<Waiter*>::iterator in_list;
  bool timed = false;
  std::multimap<DeviceTime, Waiter*>::iterator in_timed;
};

namespace {

// The clock this thread is a device thread of, if any.
thread_local Clock* t_device_clock = nullptr;

// Simulated devices start at a fixed local time so that runs repeat exactly;
// the host or a test sets another with set_local_time.
constexpr SYSTEMTIME kSimulatedEpoch = {2026, 1, 4, 1, 0, 0, 0, 0};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

int64_t host_local_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return (static_cast<int64_t>(ts.tv_sec) + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
}

int64_t to_local_ms(const SYSTEMTIME& t) {
  const int64_t days = days_from_civil(t.wYear, t.wMonth, t.wDay);
  return ((days * 24 + t.wHour) * 60 + t.wMinute) * 60000 + t.wSecond * 1000 + t.wMilliseconds;
}

SYSTEMTIME from_local_ms(int64_t ms) {
  const int64_t days = floor_div(ms, 86400000);
  int64_t rest = ms - days * 86400000;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.wHour = static_cast<WORD>(rest / 3600000);
  rest %= 3600000;
  t.wMinute = static_cast<WORD>(rest / 60000);
  rest %= 60000;
  t.wSecond = static_cast<WORD>(rest / 1000);
  t.wMilliseconds = static_cast<WORD>(rest % 1000);
  return t;
}

bool valid_system_time(const SYSTEMTIME& t) {
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
    return false;
  const SYSTEMTIME round_trip = from_local_ms(to_local_ms(t));
  return round_trip.wMonth == t.wMonth && round_trip.wDay == t.wDay;
}

Clock::Clock(Mode mode)
    : mode_(mode),
      boot_(std::chrono::steady_clock::now()),
      sim_local_base_ms_(to_local_ms(kSimulatedEpoch)) {}

Clock::~Clock() { end_threads(); }

void Clock::end_threads() {
  halt();
  Lock lock(mutex_);
  // Every device thread ends at its next wait; one that never waits again
  // is a bug worth stopping for rather than a hang.
  if (!quiet_.wait_for(lock, std::chrono::seconds(30), [&] { return threads_ == 0; })) {
    std::fprintf(stderr, "device clock: %d device threads did not end\n", threads_);
    std::abort();
  }
}

DeviceTime Clock::now() {
  Lock lock(mutex_);
  return now_locked(lock);
}

DeviceTime Clock::now_locked(const Lock&) const {
  if (mode_ == Mode::simulated) return sim_now_;
  return static_cast<DeviceTime>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - boot_)
                                     .count());
}

SYSTEMTIME Clock::local_time() {
  Lock lock(mutex_);
  const int64_t base = mode_ == Mode::simulated
                           ? sim_local_base_ms_ + static_cast<int64_t>(sim_now_)
                           : host_local_ms();
  return from_local_ms(base + local_offset_ms_);
}

void Clock::set_local_time(const SYSTEMTIME& time) {
  Lock lock(mutex_);
  const int64_t base = mode_ == Mode::simulated
                           ? sim_local_base_ms_ + static_cast<int64_t>(sim_now_)
                           : host_local_ms();
  local_offset_ms_ = to_local_ms(time) - base;
}

bool Clock::wait_impl(Lock& lock, WaitList& list, DeviceTime deadline, Predicate ready,
                      void* context) {
  assert(lock.owns_lock() && lock.mutex() == &mutex_);
  const bool device = t_device_clock == this;
  // A host thread counts as running for as long as it is inside the wait
  // and not blocked, so that advance() waits for it as for a device thread.
  if (!device) ++running_;
  struct Leave {
    Clock& clock;
    bool device;
    ~Leave() {
      if (!device && --clock.running_ == 0) clock.quiet_.notify_all();
    }
  } leave{*this, device};

  for (;;) {
    if (halted_) {
      if (device) throw ThreadHalted{};
      return false;
    }
    const bool frozen = device && suspended_;
    if (!frozen) {
      if (ready(context)) return true;
      if (now_locked(lock) >= deadline) return false;
    }
    Waiter waiter;
    WaitList& on = frozen ? resume_ : list;
    waiter.list = &on;
    waiter.in_list = on.waiters_.insert(on.waiters_.end(), &waiter);
    const DeviceTime until = frozen ? kNever : deadline;
    if (until != kNever) {
      waiter.timed = true;
      waiter.in_timed = timed_.emplace(until, &waiter);
    }
    blocked_.insert(&waiter);
    if (--running_ == 0) quiet_.notify_all();
    if (mode_ == Mode::real && until != kNever) {
      const auto wake_at = boot_ + std::chrono::milliseconds(until);
      while (!waiter.woken) {
        if (waiter.cv.wait_until(lock, wake_at) == std::cv_status::timeout && !waiter.woken)
          wake_waiter(&waiter);
      }
    } else {
      waiter.cv.wait(lock, [&] { return waiter.woken; });
    }
  }
}

void Clock::wake_waiter(Waiter* waiter) {
  if (waiter->woken) return;
  waiter->woken = true;
  waiter->list->waiters_.erase(waiter->in_list);
  if (waiter->timed) timed_.erase(waiter->in_timed);
  blocked_.erase(waiter);
  ++running_;
  waiter->cv.notify_one();
}

void Clock::wake(const Lock&, WaitList& list) {
  while (!list.waiters_.empty()) wake_waiter(list.waiters_.front());
}

bool Clock::settle_locked(Lock& lock, std::chrono::steady_clock::time_point until) {
  return quiet_.wait_until(lock, until, [&] { return running_ <= 0; });
}

bool Clock::settle(std::chrono::milliseconds limit) {
  assert(t_device_clock != this && "a device thread cannot wait for the device to settle");
  Lock lock(mutex_);
  return settle_locked(lock, std::chrono::steady_clock::now() + limit);
}

bool Clock::advance(uint64_t ms, std::chrono::milliseconds limit, const std::atomic<bool>* cancel) {
  assert(t_device_clock != this && "a device thread cannot advance the clock");
  if (mode_ != Mode::simulated) return false;
  Lock lock(mutex_);
  // The limit holds for each step: a long advance of a busy device may
  // take far longer than one step's limit in all.
  const auto step_until = [&] { return std::chrono::steady_clock::now() + limit; };
  const DeviceTime target = ms > kNever - sim_now_ ? kNever : sim_now_ + ms;
  if (!settle_locked(lock, step_until())) return false;
  while (!timed_.empty() && timed_.begin()->first <= target) {
    if (cancel && cancel->load()) return false;
    sim_now_ = std::max(sim_now_, timed_.begin()->first);
    while (!timed_.empty() && timed_.begin()->first <= sim_now_)
      wake_waiter(timed_.begin()->second);
    if (!settle_locked(lock, step_until())) return false;
  }
  sim_now_ = target;
  return true;
}

void Clock::suspend() {
  Lock lock(mutex_);
  suspended_ = true;
}

void Clock::resume() {
  Lock lock(mutex_);
  suspended_ = false;
  wake(lock, resume_);
}

bool Clock::suspended() {
  Lock lock(mutex_);
  return suspended_;
}

void Clock::hold_while_suspended() {
  Lock lock(mutex_);
  if (t_device_clock != this) return;
  WaitList never;
  // A frozen device thread parks on resume_ inside wait(); once resumed the
  // predicate ends the wait at once.
  wait(lock, never, kNever, [] { return true; });
}

void Clock::halt() {
  Lock lock(mutex_);
  halted_ = true;
  const std::set<Waiter*> blocked = blocked_;
  for (Waiter* w : blocked) wake_waiter(w);
}

void Clock::add_thread() {
  Lock lock(mutex_);
  ++threads_;
  ++running_;
}

void Clock::enter_thread() { t_device_clock = this; }

void Clock::remove_thread() {
  Lock lock(mutex_);
  --threads_;
  if (--running_ == 0 || threads_ == 0) quiet_.notify_all();
  if (t_device_clock == this) t_device_clock = nullptr;
}

int Clock::thread_count() {
  Lock lock(mutex_);
  return threads_;
}

Clock& clock() {
  // A device thread keeps the clock it was started on, also while that
  // clock's scope is being taken down and another is installed again: its
  // next wait must see the halt and end it.
  if (t_device_clock) return *t_device_clock;
  Clock* installed = g_clock.load();
  if (installed) return *installed;
  // Calls made before any device is set up run on a real clock of their own.
  static Clock fallback(Clock::Mode::real);
  return fallback;
}

bool has_clock() { return g_clock.load() != nullptr; }

ClockScope::ClockScope(Clock::Mode mode)
    : clock_(std::make_unique<Clock>(mode)), previous_(g_clock.exchange(clock_.get())) {}

ClockScope::~ClockScope() {
  g_clock.store(previous_);
  clock_.reset();
}

}  // namespace kernel
