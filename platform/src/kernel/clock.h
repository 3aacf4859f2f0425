// The device clock: device time, local time, and every wait of every device
// thread.
//
// One mutex (the kernel lock, `mutex()`) guards the clock and whatever state
// a waiter tests: a module that blocks a thread on its own state (a message
// queue, a thread's end) keeps that state under this lock, tests it in the
// `ready` predicate of `wait`, and calls `wake` on the matching WaitList
// after changing it. Because `wake` counts a woken thread as running before
// it has even been scheduled, the clock never mistakes a thread that is
// about to run for an idle one.
//
// Real clock: device time is host monotonic time since the clock was made.
// Simulated clock: device time moves only through `advance`, which fires
// each deadline in time order and, after each step, lets the device settle
// (every device thread blocked) before it takes the next.
//
// Device threads are those the device started (CreateThread, the program's
// main thread, the shell). A host thread that waits (a test calling Sleep)
// counts as running while it is woken and not yet back from its wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>

#include "device/kernel.h"

namespace kernel {

// Device milliseconds since boot.
using DeviceTime = uint64_t;
constexpr DeviceTime kNever = UINT64_MAX;

// Thrown out of a wait when the clock halts (device shut down or reset); the
// thread start routine catches it so the thread unwinds and ends.
struct ThreadHalted {};

struct Waiter;

// The threads blocked on one condition. Owned by the state it belongs to;
// guarded by the kernel lock.
class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;

 private:
  friend class Clock;
  std::list<Waiter*> waiters_;
};

class Clock {
 public:
  enum class Mode { real, simulated };
  using Lock = std::unique_lock<std::mutex>;
  using Predicate = bool (*)(void* context);

  explicit Clock(Mode mode);
  // Halts the clock and waits for every device thread to end.
  ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  Mode mode() const { return mode_; }
  std::mutex& mutex() { return mutex_; }

  DeviceTime now();
  DeviceTime now_locked(const Lock& lock) const;

  // Local time as seconds since 1970-01-01 00:00:00 in local terms (no zone).
  SYSTEMTIME local_time();
  void set_local_time(const SYSTEMTIME& time);

  // Blocks until `ready(context)` holds (true) or device time reaches
  // `deadline` (false). `lock` must hold mutex(). `ready` runs under the lock.
  // Throws ThreadHalted once the clock has halted, and holds device threads
  // back while the device is suspended.
  template <class F>
  bool wait(Lock& lock, WaitList& list, DeviceTime deadline, F&& ready) {
    using Fn = std::remove_reference_t<F>;
    return wait_impl(
        lock, list, deadline, [](void* f) { return static_cast<bool>((*static_cast<Fn*>(f))()); },
        const_cast<void*>(static_cast<const void*>(&ready)));
  }
  // Marks every thread waiting on `list` runnable. Caller holds mutex().
  void wake(const Lock& lock, WaitList& list);

  // Simulated clock only: moves device time forward by `ms`, firing every
  // deadline in between in order and settling after each. False when the
  // device did not settle within `limit` of host time after a step (each
  // step has the whole limit) or the clock is real,
  // and when `cancel` (if given) became true: time then stays where the
  // last step left it.
  bool advance(uint64_t ms, std::chrono::milliseconds limit = std::chrono::seconds(10),
               const std::atomic<bool>* cancel = nullptr);
  // Returns when every device thread is blocked; false after `limit`.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Suspend: device threads stop at their next wait (and the caller of
  // hold_while_suspended at once) until resume; device time runs on.
  void suspend();
  void resume();
  bool suspended();
  // Blocks a device thread for as long as the device is suspended.
  void hold_while_suspended();

  // Ends every wait with ThreadHalted, now and later.
  void halt();
  // Halts, then returns once every device thread has ended. A thread still
  // running 30 s (host time) later never waits again, a bug worth stopping
  // for rather than a hang: that is said on stderr and the process aborts.
  // The destructor does the same.
  void end_threads();

  // Device thread bookkeeping. `add_thread` runs in the creating thread, so
  // a new thread counts as running before it is scheduled; `enter_thread`
  // marks the calling thread as a device thread of this clock;
  // `remove_thread` runs when a device thread ends.
  void add_thread();
  void enter_thread();
  void remove_thread();
  int thread_count();

 private:
  bool wait_impl(Lock& lock, WaitList& list, DeviceTime deadline, Predicate ready, void* context);
  void wake_waiter(Waiter* waiter);
  bool settle_locked(Lock& lock, std::chrono::steady_clock::time_point until);

  const Mode mode_;
  std::mutex mutex_;
  std::condition_variable quiet_;
  const std::chrono::steady_clock::time_point boot_;
  DeviceTime sim_now_ = 0;
  int64_t local_offset_ms_ = 0;  // local time = host (or base) + offset
  int64_t sim_local_base_ms_;  // simulated: local time at device time 0
  int threads_ = 0;  // live device threads
  int running_ = 0;  // device threads (and woken host waiters) not blocked
  bool halted_ = false;
  bool suspended_ = false;
  WaitList resume_;
  std::multimap<DeviceTime, Waiter*> timed_;  // blocked waiters with a deadline
  std::set<Waiter*> blocked_;  // every blocked waiter
};

// The clock of the running device. Installed by the host or a test fixture.
Clock& clock();
bool has_clock();

// Installs a clock for its lifetime; the previous one comes back after.
class ClockScope {
 public:
  explicit ClockScope(Clock::Mode mode);
  ~ClockScope();
  Clock& get() { return *clock_; }

 private:
  std::unique_ptr<Clock> clock_;
  Clock* previous_;
};

// Local-time arithmetic, zone-free: milliseconds since 1970-01-01 00:00.
int64_t to_local_ms(const SYSTEMTIME& time);
// This computer's local time in the same terms.
int64_t host_local_ms();
SYSTEMTIME from_local_ms(int64_t ms);
// False when the fields do not name a real date and time.
bool valid_system_time(const SYSTEMTIME& time);

}  // namespace kernel
