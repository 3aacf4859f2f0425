// Power actions: what the power-off key (keybd_event with VK_OFF) and the
// reboot request (KernelIoControl with IOCTL_HAL_REBOOT) do.
//
// The host makes one back end (make_actions) and installs it with an
// ActionsScope:
// - "sim": the key suspends the device (the kernel clock holds device
//   threads; device time runs on) and holds the calling device thread until
//   wake(); a reset records itself and calls the restart hook.
// - "logind": real sleep and reboot through the host's login manager over
//   the system bus (opt-in only, reboot only when allowed; see
//   logind_actions.h).
// - "none": everything is recorded and nothing happens; resets are refused.
//
// Common rules, for every back end: a key-up does nothing; a power-off key
// event that comes within 1000 ms of device time after the previous one was
// dealt with (for "sim": after the wake-up) belongs to the same press and is
// ignored; a stubborn device ignores the key. Every action, ignored key,
// wake, reset, refusal and failure is recorded with its device time.
//
// Any thread may call any member. Callbacks run on the thread that caused
// them: the restart hook with no lock held; the suspend observer while
// suspend and wake are kept in order, so it must not call back into
// power_key or wake.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/kernel.h"
#include "device/power.h"
#include "kernel/clock.h"

namespace power {

// One recorded action: a small value.
struct Event {
  enum class Kind { suspend, ignored, wake, reset, refused, failed, inhibited, power };
  Kind kind;
  kernel::DeviceTime tick;  // device ms since boot
  SYSTEMTIME local;  // device local time
  // Why, for ignored, refused, failed and inhibited; what changed, for
  // power; else empty.
  std::string detail;

  // "TICK YYYY-MM-DD HH:MM:SS.mmm KIND[: DETAIL]", e.g.
  // "20000 2026-01-04 00:00:20.000 ignored: same key press".
  std::string line() const;
};
std::string_view kind_name(Event::Kind kind);

// What one attempt at a sleep (a press of the power-off key that was not
// ignored) or at a reset (a request that did not reset) came upon.
struct Outcome {
  enum class Action { sleep, reset };
  Action action;
  // The details of the refused, failed and inhibited events it recorded,
  // in order; none: nothing stood in its way.
  std::vector<std::string> notices;
};

class Actions {
 public:
  // A press within this much device time of the previous one's end is the
  // same press.
  static constexpr kernel::DeviceTime kSamePressMs = 1000;

  virtual ~Actions() = default;
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;

  virtual std::string_view name() const = 0;

  // keybd_event(VK_OFF, 0, flags, 0), on the caller's thread. Returns when
  // the press has been dealt with (for "sim": after the device woke up).
  void power_key(DWORD flags);

  // KernelIoControl(IOCTL_HAL_REBOOT). When the reset happens this does not
  // return: it throws kernel::ThreadHalted, the kernel's way to unwind the
  // calling device thread. Otherwise it returns the device error code.
  DWORD reset();

  // Wakes a suspended device and records it: true when it was suspended.
  virtual bool wake() { return false; }
  virtual bool suspended() const { return false; }

  // A stubborn device will not come down: the key is only recorded.
  void set_stubborn(bool stubborn);
  bool stubborn() const;

  // Called (on the resetting thread, before it unwinds) when a reset
  // happens; the host restarts the program on the same device folder. It
  // must not wait for device threads to end: the caller is one. Only "sim"
  // uses it; without a hook "sim" refuses resets.
  void set_restart_hook(std::function<void()> hook);

  // Told true when the device goes down and false when it wakes (the
  // display turns the screen off and on). Only "sim" suspends.
  void set_suspend_observer(std::function<void(bool suspended)> observer);

  // Told the detail of every refused, failed and inhibited event as it is
  // recorded, on the recording thread with no lock held: the host says
  // them on stderr, so that nothing fails silently.
  void set_notice_observer(std::function<void(const std::string& detail)> observer);

  // Told each attempt's outcome once it is over, on the attempting thread
  // with no lock held: a cause its notices no longer name has gone (the
  // tray tells a cause again only when it comes back). A reset that
  // happens has no outcome.
  void set_outcome_observer(std::function<void(const Outcome& outcome)> observer);

  // Records a change of the power source's (where its figures come from),
  // told by the source: the device's events are the one history of what
  // happened to its power. Not told to the notice observer.
  void record_power(std::string detail);

  // The most recent events (up to kMaxEvents), oldest first.
  static constexpr size_t kMaxEvents = 1000;
  std::vector<Event> events() const;
  std::vector<std::string> event_lines() const;

 protected:
  Actions() = default;

  // An accepted press on a device that is not stubborn: record what was
  // done and do it.
  virtual void suspend_device() = 0;
  // A reset request: return an error code (recording the refusal or the
  // failure), or throw kernel::ThreadHalted once the reset is under way
  // (recorded).
  virtual DWORD reset_device() = 0;

  void record(Event::Kind kind, std::string detail = {});
  std::function<void()> restart_hook() const;
  std::function<void(bool)> suspend_observer() const;

 private:
  // Runs `act` as an attempt at `action`: the notices recorded on this
  // thread meanwhile are its outcome's.
  void attempt(Outcome::Action action, const std::function<void()>& act);

  mutable std::mutex mutex_;
  bool stubborn_ = false;
  std::optional<kernel::DeviceTime> last_press_end_;
  std::function<void()> restart_hook_;
  std::function<void(bool)> suspend_observer_;
  std::function<void(const std::string&)> notice_observer_;
  std::function<void(const Outcome&)> outcome_observer_;
  std::deque<Event> events_;
};

// Suspends through the kernel clock; see the top of this file.
class SimActions : public Actions {
 public:
  std::string_view name() const override { return "sim"; }
  bool wake() override;
  bool suspended() const override;

 protected:
  void suspend_device() override;
  DWORD reset_device() override;

 private:
  mutable std::mutex mutex_;  // orders a suspend against a wake
};

class NoActions : public Actions {
 public:
  std::string_view name() const override { return "none"; }

 protected:
  void suspend_device() override;
  DWORD reset_device() override;
};

// "sim", "none" or "logind" (on the system bus, suspend, no reboot); null
// for any other name.
std::unique_ptr<Actions> make_actions(std::string_view name);

// Installs a back end for the C API for the scope's lifetime; the previous
// one comes back after. Uninstall only when no device thread can still call.
class ActionsScope {
 public:
  explicit ActionsScope(std::unique_ptr<Actions> actions);
  ~ActionsScope();
  ActionsScope(const ActionsScope&) = delete;
  ActionsScope& operator=(const ActionsScope&) = delete;
  Actions& get() { return *actions_; }

 private:
  std::unique_ptr<Actions> actions_;
  Actions* previous_;
};

// The installed back end, or null.
Actions* installed_actions();

// Where keybd_event sends keys other than VK_OFF (the window system installs
// one); an empty hook removes it. Returns the previous hook.
using KeyHook = std::function<void(BYTE vk, BYTE scan, DWORD flags, DWORD_PTR extra)>;
KeyHook set_key_hook(KeyHook hook);
// The hook keybd_event calls now (a copy, so it runs with no lock held).
KeyHook key_hook();

}  // namespace power
