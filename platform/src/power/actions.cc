/*
 * Turns power-off key presses and reset requests into attempts on a back end, and keeps a history
 * of what came of them. power_key and reset go through attempt, which runs the back end's
 * suspend_device or reset_device, gathers the notices that record adds on the same thread, and
 * hands them to the outcome observer. Observers and the restart hook are copied out under the
 * base's mutex, which is released before they are called. ActionsScope swaps the current back end
 * in and out of one process-wide pointer.
 */
#include "power/actions.h"

#include <atomic>
#include <cassert>
#include <cstdio>

#include "power/logind_actions.h"

namespace power {
namespace {

// Not an owner: the ActionsScope that stored the pointer keeps the object alive.
std::atomic<Actions*> g_actions{nullptr};

std::mutex g_key_hook_mutex;
KeyHook g_key_hook;  // guarded by g_key_hook_mutex

// The notices of the attempt under way on this thread, if one is.
thread_local std::vector<std::string>* t_attempt_notices = nullptr;

}  // namespace

std::string_view kind_name(Event::Kind kind) {
  switch (kind) {
    case Event::Kind::suspend:
      return "suspend";
    case Event::Kind::ignored:
      return "ignored";
    case Event::Kind::wake:
      return "wake";
    case Event::Kind::reset:
      return "reset";
    case Event::Kind::refused:
      return "refused";
    case Event::Kind::failed:
      return "failed";
    case Event::Kind::inhibited:
      return "inhibited";
    case Event::Kind::power:
      return "power";
  }
  // Reached only by a value outside the enum.
  return "?";
}

std::string Event::line() const {
  // Exactly enough for the widest values: 20 digits of tick, seven WORD fields of 5 digits, 8
  // separators and the terminating null make 64.
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%llu %04u-%02u-%02u %02u:%02u:%02u.%03u ",
                static_cast<unsigned long long>(tick), local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
  std::string text = stamp;
  text += kind_name(kind);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

void Actions::power_key(DWORD flags) {
  if (flags & KEYEVENTF_KEYUP) return;
  const kernel::DeviceTime now = kernel::clock().now();
  bool same_press, stubborn;
  {
    std::lock_guard lock(mutex_);
    // With the last press ended at 20000, an event at 20999 is dropped and one at 21000 is a new
    // press. A clock reading before that end also counts as a new press.
    same_press =
        last_press_end_ && now >= *last_press_end_ && now - *last_press_end_ < kSamePressMs;
    stubborn = stubborn_;
  }
  if (same_press) {
    record(Event::Kind::ignored, "same key press");
    return;
  }
  if (stubborn)
    record(Event::Kind::ignored, "stubborn device");
  else
    attempt(Outcome::Action::sleep, [this] { suspend_device(); });
  // For a suspend this is the wake-up: the program's second key event comes
  // right after it.
  const kernel::DeviceTime end = kernel::clock().now();
  // A stubborn press gets here too, so its repeats are dropped as well. A same-press event has
  // returned earlier and does not prolong the window.
  std::lock_guard lock(mutex_);
  last_press_end_ = end;
}

DWORD Actions::reset() {
  DWORD error = ERROR_SUCCESS;
  // When reset_device throws, the exception passes through attempt and the return below is never
  // reached.
  attempt(Outcome::Action::reset, [&] { error = reset_device(); });
  return error;
}

void Actions::attempt(Outcome::Action action, const std::function<void()>& act) {
  Outcome outcome{action, {}};
  // Cleared however `act` ends: a reset under way unwinds through here.
  struct Collecting {
    explicit Collecting(std::vector<std::string>* notices) { t_attempt_notices = notices; }
    ~Collecting() { t_attempt_notices = nullptr; }
  };
  {
    Collecting collecting(&outcome.notices);
    act();
  }
  std::function<void(const Outcome&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = outcome_observer_;
  }
  // Skipped when act throws, so a reset that goes ahead reports no outcome.
  if (observer) observer(outcome);
}

void Actions::set_stubborn(bool stubborn) {
  std::lock_guard lock(mutex_);
  stubborn_ = stubborn;
}

bool Actions::stubborn() const {
  std::lock_guard lock(mutex_);
  return stubborn_;
}

void Actions::set_restart_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  restart_hook_ = std::move(hook);
}

std::function<void()> Actions::restart_hook() const {
  std::lock_guard lock(mutex_);
  return restart_hook_;
}

void Actions::set_suspend_observer(std::function<void(bool)> observer) {
  std::lock_guard lock(mutex_);
  suspend_observer_ = std::move(observer);
}

std::function<void(bool)> Actions::suspend_observer() const {
  std::lock_guard lock(mutex_);
  return suspend_observer_;
}

void Actions::set_notice_observer(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  notice_observer_ = std::move(observer);
}

void Actions::set_outcome_observer(std::function<void(const Outcome&)> observer) {
  std::lock_guard lock(mutex_);
  outcome_observer_ = std::move(observer);
}

void Actions::record(Event::Kind kind, std::string detail) {
  kernel::Clock& clock = kernel::clock();
  // Copies detail rather than moving it, because the notice list and the observer still need it
  // below.
  Event event{kind, clock.now(), clock.local_time(), detail};
  std::function<void(const std::string&)> notice;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    // The 1001st event pushes out the oldest.
    if (events_.size() > kMaxEvents) events_.pop_front();
    if (kind == Event::Kind::refused || kind == Event::Kind::failed ||
        kind == Event::Kind::inhibited) {
      notice = notice_observer_;
      // Null outside an attempt, and thread-local, so notices from other threads never mix into
      // this one's outcome.
      if (t_attempt_notices) t_attempt_notices->push_back(detail);
    }
  }
  if (notice) notice(detail);
}

void Actions::record_power(std::string detail) { record(Event::Kind::power, std::move(detail)); }

std::vector<Event> Actions::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

std::vector<std::string> Actions::event_lines() const {
  std::vector<std::string> lines;
  // Works on the copy that events returns, so the formatting runs without the lock.
  for (const Event& event : events()) lines.push_back(event.line());
  return lines;
}

void SimActions::suspend_device() {
  {
    // This is SimActions' own mutex, not the base's. record and suspend_observer lock the base's,
    // so calling them here does not deadlock. The block ends before the thread is held, since wake
    // needs this mutex to resume the clock.
    std::lock_guard lock(mutex_);
    kernel::Clock& clock = kernel::clock();
    if (clock.suspended()) {
      record(Event::Kind::ignored, "already suspended");
    } else {
      record(Event::Kind::suspend);
      clock.suspend();
      if (auto observer = suspend_observer()) observer(true);
    }
  }
  // Only a device thread is held; a host thread (the console) goes on.
  kernel::clock().hold_while_suspended();
}

bool SimActions::wake() {
  std::lock_guard lock(mutex_);
  kernel::Clock& clock = kernel::clock();
  if (!clock.suspended()) return false;
  // Recorded before the clock resumes, so the wake precedes whatever the released threads record.
  record(Event::Kind::wake);
  clock.resume();
  if (auto observer = suspend_observer()) observer(false);
  return true;
}

bool SimActions::suspended() const { return kernel::clock().suspended(); }

DWORD SimActions::reset_device() {
  auto hook = restart_hook();
  if (!hook) {
    record(Event::Kind::refused, "reset: no restart hook");
    return ERROR_NOT_SUPPORTED;
  }
  record(Event::Kind::reset);
  hook();
  // Reached once the hook has returned; unwinds the calling device thread.
  throw kernel::ThreadHalted{};
}

void NoActions::suspend_device() { record(Event::Kind::refused, "suspend: no power actions"); }

DWORD NoActions::reset_device() {
  record(Event::Kind::refused, "reset: no power actions");
  return ERROR_NOT_SUPPORTED;
}

// Names match exactly, case included. Check for null before building an ActionsScope, which
// asserts on it.
std::unique_ptr<Actions> make_actions(std::string_view name) {
  if (name == "sim") return std::make_unique<SimActions>();
  if (name == "none") return std::make_unique<NoActions>();
  if (name == "logind") return std::make_unique<LogindActions>();
  return nullptr;
}

ActionsScope::ActionsScope(std::unique_ptr<Actions> actions)
    : actions_(std::move(actions)), previous_(nullptr) {
  assert(actions_ && "an actions scope needs a back end");
  previous_ = g_actions.exchange(actions_.get());
}

// Runs before actions_ is destroyed, so the pointer has left this back end by then. Nested scopes
// must end in reverse order, or a stale pointer comes back.
ActionsScope::~ActionsScope() { g_actions.store(previous_); }

// The acquire pairs with the store made on installing, so a thread that sees the pointer also sees
// the finished object.
Actions* installed_actions() { return g_actions.load(std::memory_order_acquire); }

KeyHook set_key_hook(KeyHook hook) {
  std::lock_guard lock(g_key_hook_mutex);
  // After the swap the parameter holds the old hook, which goes back to the caller instead of
  // being destroyed under the lock.
  std::swap(g_key_hook, hook);
  return hook;
}

KeyHook key_hook() {
  std::lock_guard lock(g_key_hook_mutex);
  return g_key_hook;
}

}  // namespace power
