// The logind back end against python3-dbusmock's logind template on a
// private bus of the test's own, so nothing here suspends this machine.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "device/power.h"
#include "kernel/clock.h"
#include "platform/power/mock_bus.h"
#include "power/logind_actions.h"
#include "support/error_line.h"

namespace {

using namespace power_testing;

// Becomes true only if the reboot call in PowerOffThenReset returns to its caller. It is atomic
// because the created thread writes it and the test's own thread reads it.
std::atomic<bool> g_returned{false};

// Thread body: an off key press, a second one marked silent, then a reset. The exit code 21 can
// only appear if the thread runs to its end, so a test can tell a normal finish from an unwound
// one.
DWORD WINAPI PowerOffThenReset(LPVOID) {
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
  KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
  g_returned = true;
  return 21;
}

// Puts one line per event, in order, as "kind" or "kind: detail". The time stamps are left out, so
// tests can compare the whole list as one string.
std::string Kinds(power::Actions& actions) {
  std::string kinds;
  for (const power::Event& e : actions.events())
    kinds +=
        std::string(power::kind_name(e.kind)) + (e.detail.empty() ? "" : ": " + e.detail) + "\n";
  return kinds;
}

// A test calls Start() first, since Refuse() talks to the running mock through logind_. Actions()
// then builds the back end under test on the same private bus.
class LogindTest : public ::testing::Test {
 protected:
  // The parameters are a JSON object handed to the dbusmock template, which is how a test sets
  // answers such as CanHibernate.
  void Start(const std::string& parameters = "{}") {
    if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    logind_ = std::make_unique<MockService>(bus_, kLogindName, kLogindPath, "logind", parameters);
    ASSERT_TRUE(logind_->running()) << "python3-dbusmock's logind template did not start";
  }
  // Makes a Manager method fail as logind does when it will not.
  void Refuse(const char* method, const char* error_name, const char* message) {
    // This is Python source that the mock runs when the method is called. The message is pasted
    // between single quotes, so it must hold no single quote, and a backslash sequence in it is
    // decoded by Python.
    const std::string code = std::string("raise dbus.exceptions.DBusException('") + message +
                             "', name='" + error_name + "')";
    // Puts the raising code in place of the template's own method. The "b" is its input signature,
    // matching the one boolean that the power methods are called with.
    ASSERT_TRUE(logind_->mock("AddMethod", "sssss", "org.freedesktop.login1.Manager", method, "b",
                              "", code.c_str()));
  }
  // By default the back end suspends and may not reboot. The observer keeps a pointer to the
  // fixture, so the returned object must be gone before the fixture is; the tests ensure this with
  // scopes inside their bodies.
  std::unique_ptr<power::LogindActions> Actions(power::SleepKind sleep = power::SleepKind::suspend,
                                                bool allow_reboot = false) {
    auto actions = std::make_unique<power::LogindActions>(bus_.address(), sleep, allow_reboot);
    actions->set_notice_observer([this](const std::string& line) {
      // The first test drives the back end from a second thread, so the list is only touched under
      // the lock.
      std::lock_guard lock(mutex_);
      notices_.push_back(line);
    });
    return actions;
  }
  // Returns a copy, so the lock is released before the caller compares anything.
  std::vector<std::string> Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  // Declared before logind_ so that it is destroyed after it: the mock is stopped while its bus is
  // still running.
  PrivateBus bus_;
  std::unique_ptr<MockService> logind_;
  std::mutex mutex_;
  std::vector<std::string> notices_;
};

TEST_F(LogindTest, SuspendAndAnAllowedRebootAreAskedOfTheLoginManager) {
  Start();
  {
    kernel::ClockScope clock(kernel::Clock::Mode::simulated);
    power::ActionsScope scope(Actions(power::SleepKind::suspend, /*allow_reboot=*/true));
    // The flag is global to the process, so it is cleared before the thread can set it.
    g_returned = false;
    HANDLE thread = CreateThread(nullptr, 0, PowerOffThenReset, nullptr, 0, nullptr);
    ASSERT_TRUE(clock.get().settle());
    // 99 is neither the expected 0 nor the thread's own 21, so a call that wrote nothing would
    // fail the check below.
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);  // unwound by the accepted reboot
    EXPECT_FALSE(g_returned);
    CloseHandle(thread);
    // The silent second press is recorded but starts no second suspend.
    EXPECT_EQ(Kinds(scope.get()), "suspend\nignored: same key press\nreset\n");
  }
  // Inhibitors are listed before the sleep is asked for, and the ignored press adds no call. The
  // "false" is the boolean argument passed to each power method.
  EXPECT_EQ(logind_->calls(),
            (std::vector<std::string>{"ListInhibitors", "Suspend false", "Reboot false"}));
  EXPECT_TRUE(Notices().empty());
}

TEST_F(LogindTest, WithoutLeaveToRebootAResetIsRefusedAndSaid) {
  Start();
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(Actions());
  // Cleared so that the error read afterwards must come from this call.
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  const std::string refusal = "reset: rebooting this computer is not allowed (--allow-reboot)";
  EXPECT_EQ(Kinds(scope.get()), "refused: " + refusal + "\n");
  EXPECT_EQ(Notices(), std::vector<std::string>{refusal});
  // The refusal is decided before the bus is used: not even ListInhibitors was called.
  EXPECT_TRUE(logind_->calls().empty());
}

TEST_F(LogindTest, ARefusedRebootReturnsTheMappedError) {
  Start();
  Refuse("Reboot", "org.freedesktop.DBus.Error.AccessDenied", "Not allowed in this test");
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(Actions(power::SleepKind::suspend, true));
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  // The D-Bus error name AccessDenied arrives at the caller as the matching Win32 code, while the
  // message goes to the event and the notice.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const std::vector<power::Event> events = scope.get().events();
  // Must stop the test on failure, because events[0] is read next.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].line(), "0 2026-01-01 00:00:00.000 failed: reset: Not allowed in this test");
  EXPECT_EQ(Notices(), std::vector<std::string>{"reset: Not allowed in this test"});
}

TEST_F(LogindTest, ARefusedSleepIsOneEventAndOneNotice) {
  Start();
  Refuse("Suspend", "org.freedesktop.DBus.Error.AccessDenied", "Operation inhibited");
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(Actions());
  keybd_event(VK_OFF, 0, 0, 0);
  // keybd_event returns nothing, so the event and the notice are the only signs that the sleep
  // failed.
  EXPECT_EQ(Kinds(scope.get()), "failed: suspend: Operation inhibited\n");
  EXPECT_EQ(Notices(), std::vector<std::string>{"suspend: Operation inhibited"});
}

TEST_F(LogindTest, TheSleepKindChoosesTheMethod) {
  Start();
  // Plain suspend gives an event without detail; the other kinds add their name after "suspend: ".
  const struct {
    power::SleepKind kind;
    const char* method;
    const char* event;
  } cases[] = {
      {power::SleepKind::suspend, "Suspend false", "suspend\n"},
      {power::SleepKind::hibernate, "Hibernate false", "suspend: hibernate\n"},
      {power::SleepKind::hybrid_sleep, "HybridSleep false", "suspend: hybrid-sleep\n"},
      {power::SleepKind::suspend_then_hibernate, "SuspendThenHibernate false",
       "suspend: suspend-then-hibernate\n"},
  };
  ASSERT_TRUE(logind_->mock("ClearCalls", ""));
  for (const auto& c : cases) {
    // A new clock and back end for each case start with an empty event list, so the whole list can
    // be compared with the one expected event.
    kernel::ClockScope clock(kernel::Clock::Mode::simulated);
    power::ActionsScope scope(Actions(c.kind));
    keybd_event(VK_OFF, 0, 0, 0);
    EXPECT_EQ(Kinds(scope.get()), c.event) << c.method;
    const std::vector<std::string> calls = logind_->calls();
    ASSERT_FALSE(calls.empty());
    // The mock's log keeps growing from case to case, and other calls can come before the sleep
    // itself, so only the last entry is compared.
    EXPECT_EQ(calls.back(), c.method);
  }
}

// Blocking and delaying inhibitors of sleep, each as what it does; one of
// shutdown alone is none of the sleep's business.
TEST_F(LogindTest, SleepInhibitorsAreNamedAsBlockingOrDelaying) {
  Start();
  // The first argument is a colon-separated list; this one counts because "sleep" is among its
  // entries. Each inhibitor lasts as long as its object, so all three are still held at the key
  // press.
  Inhibitor backup(*logind_, "sleep:shutdown", "Backup tool", "Writing the nightly backup",
                   "block");
  Inhibitor delay(*logind_, "sleep", "Chat", "Saying goodbye", "delay");
  Inhibitor shutdown(*logind_, "shutdown", "Updater", "Installing", "block");
  ASSERT_TRUE(backup.held() && delay.held() && shutdown.held());
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(Actions());
  keybd_event(VK_OFF, 0, 0, 0);
  const std::string inhibited = "sleep inhibited by Backup tool: Writing the nightly backup";
  const std::string delayed = "sleep delayed by Chat: Saying goodbye";
  // Both modes are recorded under the kind "inhibited" and differ only in wording. The suspend is
  // still requested after them: a blocking inhibitor is reported here, and the decision is left to
  // logind.
  EXPECT_EQ(Kinds(scope.get()),
            "inhibited: " + inhibited + "\ninhibited: " + delayed + "\nsuspend\n");
  EXPECT_EQ(Notices(), (std::vector<std::string>{inhibited, delayed}));
}

// Any program may take an inhibitor, with any words: they reach the
// terminal and the event list escaped and cut, as one line.
TEST_F(LogindTest, AnInhibitorsWordsAreQuotedEscapedAndCut) {
  Start();
  // 322 bytes in all: 22 before the run of x (8 + 1 + 8 + 5, the escape sequence being 5) and then
  // 300.
  const std::string why = "line one\nline two\x1b[31m" + std::string(300, 'x');
  // The name is split into two literals because a hex escape takes every hex digit after it, and
  // "Bac" would be read as part of \x07.
  Inhibitor hostile(*logind_, "sleep",
                    "\x1b]0;owned\x07"
                    "Backup",
                    why.c_str(), "block");
  ASSERT_TRUE(hostile.held());
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(Actions());
  keybd_event(VK_OFF, 0, 0, 0);
  // The cut counts original bytes, not escaped ones: 22 + 138 = 160 are kept and 322 - 160 = 162
  // are reported as dropped.
  const std::string inhibited =
      "sleep inhibited by \\x1B]0;owned\\x07Backup: line one\\nline two\\x1B[31m" +
      std::string(138, 'x') + "... (162 more bytes)";
  EXPECT_EQ(Notices(), std::vector<std::string>{inhibited});
  EXPECT_EQ(Kinds(scope.get()), "inhibited: " + inhibited + "\nsuspend\n");
}

// logind's words reach the terminal too: a refusal's message and the
// start check's answer are quoted escaped, as one line.
TEST_F(LogindTest, LogindsWordsAreQuotedEscaped) {
  Start(R"({"CanHibernate": "\u001b]0;owned\u0007no"})");
  // The doubled backslash leaves \n for Python to decode into a real newline, while the escape
  // character is already in the string as a raw byte.
  Refuse("Suspend", "org.freedesktop.DBus.Error.AccessDenied", "Operation\\ninhibited\x1b[31m");
  EXPECT_EQ(test_support::error_line(Actions(power::SleepKind::hibernate)->check_sleep()),
            "hibernate is not available here (logind's CanHibernate: \\x1B]0;owned\\x07no)");
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(Actions());
  keybd_event(VK_OFF, 0, 0, 0);
  EXPECT_EQ(Notices(), std::vector<std::string>{"suspend: Operation\\ninhibited\\x1B[31m"});
}

TEST_F(LogindTest, TheStartCheckSaysWhenTheSleepIsNotAvailable) {
  // CanSuspend keeps the template's own answer, which passes the check. "challenge" is logind's
  // answer when authorization would be needed, and it counts as not available.
  Start(R"({"CanHibernate": "no", "CanHybridSleep": "challenge"})");
  EXPECT_TRUE(Actions(power::SleepKind::suspend)->check_sleep());
  const kernel::Status hibernate = Actions(power::SleepKind::hibernate)->check_sleep();
  ASSERT_FALSE(hibernate);
  EXPECT_EQ(hibernate.error(), kernel::Error(ERROR_NOT_SUPPORTED,
                                             "hibernate is not available "
                                             "here (logind's CanHibernate: no)"));
  EXPECT_EQ(test_support::error_line(Actions(power::SleepKind::hybrid_sleep)->check_sleep()),
            "hybrid-sleep is not available here (logind's CanHybridSleep: challenge)");
  // With the service gone nobody can answer, which must read as a failed check and not as "not
  // available".
  logind_->stop();
  // rfind from position 0 tests for a prefix; the reason after it is left open.
  EXPECT_EQ(test_support::error_line(Actions(power::SleepKind::suspend)->check_sleep())
                .rfind("cannot check whether suspend is available: ", 0),
            0u);
}

// Uses no fixture, since it needs neither a dbus-daemon nor the mock.
TEST(LogindActions, AnUnreachableBusIsAFailureReportedAndRecorded) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  auto actions = std::make_unique<power::LogindActions>("unix:path=/nonexistent/kestrune-test-bus",
                                                        power::SleepKind::suspend, true);
  // Captured by reference, so it is declared before the scope that ends up owning the back end and
  // is destroyed after it.
  std::vector<std::string> notices;
  actions->set_notice_observer([&](const std::string& line) { notices.push_back(line); });
  power::ActionsScope scope(std::move(actions));
  keybd_event(VK_OFF, 0, 0, 0);
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Each action gives exactly one notice, although a suspend would normally make two calls,
  // ListInhibitors and then Suspend.
  EXPECT_EQ(notices,
            (std::vector<std::string>{"suspend: cannot reach the bus: No such file or directory",
                                      "reset: cannot reach the bus: No such file or directory"}));
  EXPECT_EQ(Kinds(scope.get()),
            "failed: suspend: cannot reach the bus: No such file or directory\n"
            "failed: reset: cannot reach the bus: No such file or directory\n");
  const kernel::Status checked =
      power::LogindActions("unix:path=/nonexistent/kestrune-test-bus").check_sleep();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(),
            kernel::Error(ERROR_FILE_NOT_FOUND,
                          "cannot check whether suspend is available: cannot reach the bus: No "
                          "such file or directory"));
}

}  // namespace
