// The power-off key and the reset request on each action back end, under the
// simulated clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/kernel.h"
#include "device/power.h"
#include "kernel/clock.h"
#include "power/actions.h"
#include "power/logind_actions.h"

namespace {

using kernel::Clock;

// What the program's TurnOff does: a press, then a silent second event.
DWORD WINAPI SuspendDevice(LPVOID done) {
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
  // Set only once both key events have returned, so it stays false while the thread is held in the
  // first.
  static_cast<std::atomic<bool>*>(done)->store(true);
  return 21;
}

// Tells whether KernelIoControl came back to SoftReset. It outlives a test, so the test that reads
// it clears it first.
std::atomic<bool> g_reset_returned{false};

DWORD WINAPI SoftReset(LPVOID) {
  KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
  g_reset_returned = true;
  return 21;
}

DWORD ExitCode(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

// Joins the recorded events, one to a line: the device's milliseconds, its local time, then what
// happened. Comparing the whole text also catches events that are extra or out of order.
std::string Lines(const power::Actions& actions) {
  std::string all;
  for (const std::string& line : actions.event_lines()) all += line + "\n";
  return all;
}

// The order of the members matters: the clock is made before the back end and destroyed after it,
// so the back end has a simulated clock for its whole life.
struct Device {
  kernel::ClockScope clock{Clock::Mode::simulated};
  power::ActionsScope actions;
  explicit Device(const char* back_end) : actions(power::make_actions(back_end)) {}
};

TEST(SimActions, TheKeyHoldsTheDeviceThreadUntilWakeAndTheSecondEventIsTheSamePress) {
  Device device("sim");
  power::Actions& actions = device.actions.get();
  std::vector<bool> observed;
  actions.set_suspend_observer([&](bool down) { observed.push_back(down); });

  std::atomic<bool> done{false};
  HANDLE thread = CreateThread(nullptr, 0, SuspendDevice, &done, 0, nullptr);
  // Settling returns although the thread has not ended: a thread held by the key counts as at
  // rest.
  ASSERT_TRUE(device.clock.get().settle());
  EXPECT_TRUE(actions.suspended());
  ASSERT_TRUE(device.clock.get().advance(5000));  // time runs while suspended
  EXPECT_FALSE(done);
  EXPECT_EQ(ExitCode(thread), STILL_ACTIVE);

  EXPECT_TRUE(actions.wake());
  ASSERT_TRUE(device.clock.get().settle());
  EXPECT_TRUE(done);
  EXPECT_EQ(ExitCode(thread), 21u);
  EXPECT_FALSE(actions.suspended());
  EXPECT_FALSE(actions.wake());  // awake already: nothing to record
  // The second event comes 5000 ms after the press and still counts as the same one, so the time
  // in which presses are taken together runs from the wake, not from the first press.
  EXPECT_EQ(Lines(actions),
            "0 2026-01-01 00:00:00.000 suspend\n"
            "5000 2026-01-01 00:00:05.000 wake\n"
            "5000 2026-01-01 00:00:05.000 ignored: same key press\n");
  EXPECT_EQ(observed, (std::vector<bool>{true, false}));
  CloseHandle(thread);
}

TEST(SimActions, APressWhileSuspendedIsHeldToo) {
  Device device("sim");
  power::Actions& actions = device.actions.get();
  std::atomic<bool> done_a{false}, done_b{false};
  HANDLE a = CreateThread(nullptr, 0, SuspendDevice, &done_a, 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, SuspendDevice, &done_b, 0, nullptr);
  ASSERT_TRUE(device.clock.get().settle());
  // Only one of the two presses suspends the device, and the other is recorded as ignored, but
  // both threads are held until the same wake.
  EXPECT_FALSE(done_a || done_b);
  ASSERT_TRUE(device.clock.get().advance(100));
  EXPECT_TRUE(actions.wake());
  ASSERT_TRUE(device.clock.get().settle());
  EXPECT_TRUE(done_a && done_b);
  // The lines do not name a thread, so the text is the same whichever of the two pressed first.
  // After the wake each thread sends its second event, which gives the last two lines.
  EXPECT_EQ(Lines(actions),
            "0 2026-01-01 00:00:00.000 suspend\n"
            "0 2026-01-01 00:00:00.000 ignored: already suspended\n"
            "100 2026-01-01 00:00:00.100 wake\n"
            "100 2026-01-01 00:00:00.100 ignored: same key press\n"
            "100 2026-01-01 00:00:00.100 ignored: same key press\n");
  CloseHandle(a);
  CloseHandle(b);
}

TEST(SimActions, APressAfterTheSamePressWindowSuspendsAgain) {
  Device device("sim");
  power::Actions& actions = device.actions.get();
  Clock& clock = device.clock.get();
  // From a host thread (the console) the key suspends without holding it.
  keybd_event(VK_OFF, 0, 0, 0);
  // Succeeds only if the device was suspended, which shows that the press took effect though the
  // call returned at once.
  ASSERT_TRUE(actions.wake());
  ASSERT_TRUE(clock.advance(999));
  // 999 ms after the wake is still the same press; 1000 ms is not. Being ignored here does not
  // start the time anew, or the press at 1000 would be ignored too.
  keybd_event(VK_OFF, 0, 0, 0);
  EXPECT_FALSE(actions.suspended());
  ASSERT_TRUE(clock.advance(1));
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);  // a key-up does nothing
  EXPECT_FALSE(actions.suspended());
  keybd_event(VK_OFF, 0, 0, 0);
  EXPECT_TRUE(actions.suspended());
  EXPECT_EQ(Lines(actions),
            "0 2026-01-01 00:00:00.000 suspend\n"
            "0 2026-01-01 00:00:00.000 wake\n"
            "999 2026-01-01 00:00:00.999 ignored: same key press\n"
            "1000 2026-01-01 00:00:01.000 suspend\n");
  actions.wake();
}

TEST(SimActions, AStubbornDeviceOnlyRecordsTheKey) {
  Device device("sim");
  power::Actions& actions = device.actions.get();
  actions.set_stubborn(true);
  std::atomic<bool> done{false};
  HANDLE thread = CreateThread(nullptr, 0, SuspendDevice, &done, 0, nullptr);
  ASSERT_TRUE(device.clock.get().settle());
  // No wake and no advance was needed: a stubborn device lets the key return at once.
  EXPECT_TRUE(done);
  EXPECT_FALSE(actions.suspended());
  // The first press did not suspend, yet the event after it is still taken as part of it.
  EXPECT_EQ(Lines(actions),
            "0 2026-01-01 00:00:00.000 ignored: stubborn device\n"
            "0 2026-01-01 00:00:00.000 ignored: same key press\n");
  CloseHandle(thread);
}

TEST(SimActions, ResetCallsTheRestartHookAndNeverReturnsToTheCaller) {
  Device device("sim");
  power::Actions& actions = device.actions.get();
  int restarts = 0;
  actions.set_restart_hook([&] { ++restarts; });
  g_reset_returned = false;
  HANDLE thread = CreateThread(nullptr, 0, SoftReset, nullptr, 0, nullptr);
  ASSERT_TRUE(device.clock.get().settle());
  // The hook is called on behalf of the device thread, so the count is read only after settling.
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(g_reset_returned);
  // Neither STILL_ACTIVE nor the 21 that SoftReset returns: the thread has ended without getting
  // past its KernelIoControl call.
  EXPECT_EQ(ExitCode(thread), 0u);  // unwound, not returned
  EXPECT_EQ(Lines(actions), "0 2026-01-01 00:00:00.000 reset\n");
  CloseHandle(thread);
}

TEST(SimActions, ResetWithoutARestartHookIsRefused) {
  Device device("sim");
  // Starts at 99 so that the 0 below shows the refused call wrote to it.
  DWORD returned = 99;
  SetLastError(0);
  // A refused reset does return to its caller, here the test's own thread, with an error; it is
  // still recorded.
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(Lines(device.actions.get()),
            "0 2026-01-01 00:00:00.000 refused: reset: no restart hook\n");
}

TEST(KernelIoControl, OtherCodesAreNotSupported) {
  Device device("sim");
  int restarts = 0;
  device.actions.get().set_restart_hook([&] { ++restarts; });
  // IOCTL_HAL_REBOOT + 4 is the neighbouring control code: the low two bits hold the transfer
  // method, so adding 4 raises the function number by one.
  for (DWORD code : {0u, 0x01010000u, IOCTL_HAL_REBOOT + 4}) {
    SetLastError(0);
    EXPECT_FALSE(KernelIoControl(code, nullptr, 0, nullptr, 0, nullptr)) << code;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  }
  EXPECT_EQ(restarts, 0);
  // Unlike a refused reset, an unknown code leaves no trace in the history.
  EXPECT_TRUE(device.actions.get().events().empty());
}

TEST(NoActions, RecordEverythingAndDoNothing) {
  Device device("none");
  power::Actions& actions = device.actions.get();
  std::atomic<bool> done{false};
  HANDLE thread = CreateThread(nullptr, 0, SuspendDevice, &done, 0, nullptr);
  ASSERT_TRUE(device.clock.get().settle());
  // With no power actions the press is refused at once, so the thread runs to its end without a
  // wake. The refused press still makes the silent event after it the same press.
  EXPECT_TRUE(done);
  EXPECT_FALSE(actions.suspended());
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(Lines(actions),
            "0 2026-01-01 00:00:00.000 refused: suspend: no power actions\n"
            "0 2026-01-01 00:00:00.000 ignored: same key press\n"
            "0 2026-01-01 00:00:00.000 refused: reset: no power actions\n");
  CloseHandle(thread);
}

// An attempt's outcome names what stood in its way, nothing when nothing
// did; a key press that is no attempt (the same press, a stubborn device)
// has none.
TEST(Outcomes, EachAttemptIsToldWithItsNotices) {
  using Action = power::Outcome::Action;
  using Told = std::vector<std::pair<Action, std::vector<std::string>>>;
  // `told` lists the outcomes in order, each with its notices; an empty list of notices means that
  // nothing stood in the way.
  struct Case {
    const char* back_end;
    bool stubborn;
    Told told;
  };
  const Case cases[] = {
      {"none",
       false,
       {{Action::sleep, {"suspend: no power actions"}},
        {Action::reset, {"reset: no power actions"}}}},
      {"sim", false, {{Action::sleep, {}}, {Action::reset, {"reset: no restart hook"}}}},
      {"sim", true, {{Action::reset, {"reset: no restart hook"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.back_end) + (c.stubborn ? ", stubborn" : ""));
    Device device(c.back_end);
    power::Actions& actions = device.actions.get();
    actions.set_stubborn(c.stubborn);
    Told told;
    actions.set_outcome_observer(
        [&](const power::Outcome& outcome) { told.emplace_back(outcome.action, outcome.notices); });
    std::atomic<bool> done{false};
    HANDLE thread = CreateThread(nullptr, 0, SuspendDevice, &done, 0, nullptr);
    ASSERT_TRUE(device.clock.get().settle());
    // Frees the thread the plain "sim" device holds. In the other two cases the device never
    // slept, so the result is not checked.
    actions.wake();
    ASSERT_TRUE(device.clock.get().settle());
    EXPECT_TRUE(done);
    // No restart hook is set in any case, so the reset is refused and the call comes back to the
    // test.
    KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(told, c.told);
    CloseHandle(thread);
  }
}

// The history keeps the last thousand events, oldest first: the one before
// them is let go.
TEST(Events, TheHistoryKeepsTheLastThousand) {
  Device device("none");
  power::Actions& actions = device.actions.get();
  // Records 1001 events, "0" to "1000", one more than is kept: "0" is dropped and "1" becomes the
  // oldest.
  for (int i = 0; i <= 1000; ++i) actions.record_power(std::to_string(i));
  const std::vector<power::Event> events = actions.events();
  ASSERT_EQ(events.size(), 1000u);
  EXPECT_EQ(events.front().detail, "1");
  EXPECT_EQ(events.back().detail, "1000");
}

TEST(PowerKeys, WithoutABackEndTheKeyAndResetFail) {
  // Only a clock is set up here, with no ActionsScope, so no back end stands behind the calls.
  kernel::ClockScope clock(Clock::Mode::simulated);
  SetLastError(0);
  // keybd_event returns nothing, so the last error is the only sign that it failed.
  keybd_event(VK_OFF, 0, 0, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(PowerKeys, OtherKeysGoToTheInputHook) {
  Device device("sim");
  std::vector<std::string> keys;
  keybd_event(0x41, 0, 0, 0);  // no hook: ignored
  power::KeyHook previous =
      power::set_key_hook([&](BYTE vk, BYTE scan, DWORD flags, DWORD_PTR extra) {
        keys.push_back(std::to_string(vk) + "/" + std::to_string(scan) + "/" +
                       std::to_string(flags) + "/" + std::to_string(extra));
      });
  // Setting a hook hands back the one it replaces; none was set, so it is empty.
  EXPECT_FALSE(previous);
  keybd_event(0x41, 30, KEYEVENTF_KEYUP, 7);
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);  // the power key is not input
  // The hook refers to the local `keys`, so it has to be removed before the test ends.
  power::set_key_hook(nullptr);
  keybd_event(0x42, 0, 0, 0);
  // 0x41 is 65, the scan code 30, KEYEVENTF_KEYUP 2 and the extra value 7. The same key sent
  // before the hook was set and 0x42 sent after its removal are missing.
  EXPECT_EQ(keys, (std::vector<std::string>{"65/30/2/7"}));
  EXPECT_TRUE(device.actions.get().events().empty());
}

TEST(MakeActions, ByName) {
  for (const char* name : {"sim", "logind", "none"}) {
    auto actions = power::make_actions(name);
    ASSERT_NE(actions, nullptr) << name;
    EXPECT_EQ(actions->name(), name);
  }
  // Names are matched exactly, capitals included, and an unknown or empty one gives null instead
  // of a default back end.
  EXPECT_EQ(power::make_actions("Sim"), nullptr);
  EXPECT_EQ(power::make_actions(""), nullptr);
}

}  // namespace
