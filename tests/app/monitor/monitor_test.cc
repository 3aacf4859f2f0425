// The monitor's decisions, each row a scenario on the simulated clock: the
// thread starts at second 0 with the registry as start-up leaves it, the
// clock moves a second at a time, and the test answers boxes, wakes the
// device or changes the power at given seconds. Log lines, boxes and power
// actions are then compared whole, with the second each happened at.
#include <gtest/gtest.h>

#include <vector>

#include "app/monitor/monitor_device.h"
#include "core/settings_store.h"
#include "kernel/handles.h"
#include "monitor/monitor.h"

namespace app_test {
namespace {

// Runs MonitorThread as a thread of the simulated device while the test body plays the user, the
// battery and the clock. A test moves time with advance, and settle lets the threads finish what
// is due at the present second; a check made without it could read the log too early. Settings and
// registry values go in before the thread starts, because its first cycle runs at second 0. The
// outcome is then read back from the log, the boxes, the power actions and the registry.
class Monitor : public MonitorDevice {};

// These wide texts tell AnswerBox which box to answer, so they must match the prompts' wording.
// The expected results spell the same wording in narrow strings, so a changed prompt needs both
// edited.
const wchar_t kLow[] = L"Battery Low, Go To Sleep?";
const wchar_t kReboot[] = L"Looks like the System won't come down, Reboot?";
const wchar_t kRestored[] = L"ABORTED! Power Restored!";
const wchar_t kQuennard[] = L"Couldn't Read Registry Entry";

// Only an answer names a box. A wake uses neither box nor value, so {30, Step::wake} leaves both
// at their defaults, while {10, Step::ac, nullptr, AC_LINE_ONLINE} needs the nullptr to get to
// value.
struct Step {
  int at;  // device second
  enum { answer, wake, ac } what;
  const wchar_t* box = nullptr;  // for answer
  int value = 0;  // the answer, or the AC line status
};

// Rows are filled by position, so a field added in the middle shifts the values of every row.
// want_restarts stands last with a default, so that only the rows ending in a reset give it.
struct Scenario {
  const char* what;
  BYTE ac, percent;
  DWORD threshold;
  LONG enabled, reboot;
  // With reboot at 1, the counter value at which the reset prompt comes before sleep. A cycle
  // raises the counter first, so from 0 a limit of 1 is reached in the first cycle and a limit of
  // 2 in the second unanswered one.
  DWORD stubborn_count;
  std::vector<Step> steps;
  // The clock stops at this second, and a step set for it would not run. A run of 41 takes in the
  // cycle that begins at 40; a run of 30 ends before it.
  int run;  // seconds
  std::string want_log, want_boxes, want_actions, want_ok2sleep, want_counter;
  int want_restarts = 0;
};

const char kStart[] = "0 =====================\n0 Kestrune Starting\n";

// The counter goes up before the choice to ask: from 0 the first cycle counts 1 and asks, and the
// next one, if nobody answered, counts 2 and does not.
std::string Low(int at) {
  const std::string t = std::to_string(at) + " ";
  return t + "Kestrune Sleep mode is Enabled\n" + t + "Device on batteries\n" + t +
         "Threshold has been reached\n" + t + "Increased Stubborncount\n";
}
std::string Asking(int at) {
  const std::string t = std::to_string(at) + " ";
  return Low(at) + t + "Asking user to shutdown\n" + t + "Sleeping after sleep notification\n";
}
// A cycle that does not ask still waits as long as one that does: NotAsking(100) is followed by
// its decision at 120, just as Asking(0) is by the one at 20.
std::string NotAsking(int at) {
  const std::string t = std::to_string(at) + " ";
  return Low(at) + t + "StubbornCount greater than 1, not asking\n" + t +
         "Sleeping after sleep notification\n";
}
std::string Line(int at, const char* text) { return std::to_string(at) + " " + text + "\n"; }
// The second line is logged by BedTime itself before the device goes down, so both lines carry the
// second of the suspend.
std::string ToSleep(int at) {
  return Line(at, "Device going to sleep") + Line(at, "BedTime: Nite Nite");
}
// Caption and flags are those of the two yes/no questions. The ABORTED box has other flags, 40030,
// and is therefore written out in its own row.
std::string Box(int at, const char* text, int result) {
  return std::to_string(at) + " Kestrune: " + text + " (40024) -> " + std::to_string(result) + "\n";
}

TEST_F(Monitor, DecisionTable) {
  const char* low = "Battery Low, Go To Sleep?";
  const char* reboot = "Looks like the System won't come down, Reboot?";
  const std::string on_power =
      Line(0, "Kestrune Sleep mode is Enabled") + Line(0, "Device is connected to Power") +
      Line(20, "Kestrune Sleep mode is Enabled") + Line(20, "Device is connected to Power");
  const Scenario scenarios[] = {
      {"external power",
       AC_LINE_ONLINE,
       5,
       7,
       1,
       0,
       2,
       {},
       30,
       kStart + on_power,
       "",
       "",
       Dword(0),
       Dword(0)},
      {"backup power counts as power",
       AC_LINE_BACKUP_POWER,
       5,
       7,
       1,
       0,
       2,
       {},
       30,
       kStart + on_power,
       "",
       "",
       Dword(0),
       Dword(0)},
      {"unknown line counts as power",
       AC_LINE_UNKNOWN,
       5,
       7,
       1,
       0,
       2,
       {},
       30,
       kStart + on_power,
       "",
       "",
       Dword(0),
       Dword(0)},
      {"above the threshold",
       AC_LINE_OFFLINE,
       8,
       7,
       1,
       0,
       2,
       {},
       30,
       kStart + Line(0, "Kestrune Sleep mode is Enabled") + Line(0, "Device on batteries") +
           Line(20, "Kestrune Sleep mode is Enabled") + Line(20, "Device on batteries"),
       "",
       "",
       Dword(0),
       Dword(0)},
      {"unknown percent is above 7",
       AC_LINE_OFFLINE,
       BATTERY_PERCENTAGE_UNKNOWN,
       7,
       1,
       0,
       2,
       {},
       10,
       kStart + Line(0, "Kestrune Sleep mode is Enabled") + Line(0, "Device on batteries"),
       "",
       "",
       Dword(0),
       Dword(0)},
      {"sleep mode off",
       AC_LINE_OFFLINE,
       5,
       7,
       0,
       0,
       2,
       {},
       50,
       kStart + Line(0, "Kestrune Sleep mode is Disabled") +
           Line(20, "Kestrune Sleep mode is Disabled") +
           Line(40, "Kestrune Sleep mode is Disabled"),
       "",
       "",
       "",
       Dword(0)},
      {"equal percent; NO within the wait; asked again next cycle",
       AC_LINE_OFFLINE,
       7,
       7,
       1,
       0,
       2,
       {{5, Step::answer, kLow, IDNO}},
       41,
       kStart + Asking(0) + Line(5, "NotifyBatt: You answered NO") +
           Line(20, "Sleepmode is disabled") + Asking(40),
       Box(0, low, IDNO) + Box(40, low, 0),
       "",
       Dword(0),
       Dword(1)},
      {"YES: sleep after the wait until woken",
       AC_LINE_OFFLINE,
       5,
       7,
       1,
       0,
       2,
       {{5, Step::answer, kLow, IDYES}, {30, Step::wake}},
       51,
       kStart + Asking(0) + Line(5, "NotifyBatt: You answered Yes") +
           Line(20, "Sleepmode is enabled") + ToSleep(20) + Line(30, "Device work up") + Asking(50),
       Box(0, low, IDYES) + Box(50, low, 0),
       "20 suspend\n30 wake\n30 ignored\n",
       Dword(0),
       Dword(1)},
      {"power back during the wait",
       AC_LINE_OFFLINE,
       5,
       7,
       1,
       0,
       2,
       {{10, Step::ac, nullptr, AC_LINE_ONLINE}, {15, Step::answer, kLow, IDYES}},
       41,
       kStart + Asking(0) + Line(15, "NotifyBatt: You answered Yes") +
           Line(20, "Device reconnected to power") + Line(40, "Kestrune Sleep mode is Enabled") +
           Line(40, "Device is connected to Power"),
       Box(0, low, IDYES) + "20 Kestrune: ABORTED! Power Restored! (40030) -> 0\n",
       "",
       Dword(0),
       Dword(0)},
      {"unattended: sleep, then the reset prompt, then the reset",
       AC_LINE_OFFLINE,
       5,
       7,
       1,
       1,
       2,
       {{80, Step::wake}},
       150,
       kStart + Asking(0) + Line(20, "Sleepmode is enabled") + ToSleep(20) +
           Line(80, "Device work up") + NotAsking(100) + Line(120, "Sleepmode is enabled") +
           Line(120, "RebootMsg: Asking to Reboot") + Line(140, "Kestrune Is resetting device"),
       Box(0, low, 0) + Box(120, reboot, 0),
       "20 suspend\n80 wake\n80 ignored\n140 reset\n",
       Dword(0),
       Dword(2),
       1},
      {"reset prompt answered NO: sleep instead",
       AC_LINE_OFFLINE,
       5,
       7,
       1,
       1,
       2,
       {{80, Step::wake}, {125, Step::answer, kReboot, IDNO}, {150, Step::wake}},
       151,
       kStart + Asking(0) + Line(20, "Sleepmode is enabled") + ToSleep(20) +
           Line(80, "Device work up") + NotAsking(100) + Line(120, "Sleepmode is enabled") +
           Line(120, "RebootMsg: Asking to Reboot") + Line(125, "RebootMsg: You answered NO") +
           ToSleep(140) + Line(150, "Device work up"),
       Box(0, low, 0) + Box(120, reboot, IDNO),
       "20 suspend\n80 wake\n80 ignored\n140 suspend\n150 wake\n150 ignored\n",
       Dword(1),
       Dword(2)},
      {"Reboot 2 never offers the reset",
       AC_LINE_OFFLINE,
       5,
       7,
       1,
       2,
       2,
       {{30, Step::wake}, {100, Step::wake}},
       101,
       kStart + Asking(0) + Line(20, "Sleepmode is enabled") + ToSleep(20) +
           Line(30, "Device work up") + NotAsking(50) + Line(70, "Sleepmode is enabled") +
           ToSleep(70) + Line(100, "Device work up"),
       Box(0, low, 0),
       "20 suspend\n30 wake\n30 ignored\n70 suspend\n100 wake\n100 ignored\n",
       Dword(0),
       Dword(2)},
      {"StubbornCount 1: the reset comes in the first cycle",
       AC_LINE_OFFLINE,
       5,
       7,
       1,
       1,
       1,
       {},
       45,
       kStart + Asking(0) + Line(20, "Sleepmode is enabled") +
           Line(20, "RebootMsg: Asking to Reboot") + Line(40, "Kestrune Is resetting device"),
       Box(0, low, 0) + Box(20, reboot, 0),
       "40 reset\n",
       Dword(0),
       Dword(1),
       1},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    TearDown();
    SetUp();
    battery().set_ac(s.ac);
    battery().set_percent(s.percent);
    Settings.Enabled = s.enabled;
    Settings.Reboot = s.reboot;
    SetMonitorValues(s.threshold, 20000, s.stubborn_count);

    HANDLE monitor =
        CreateThread(nullptr, 0, MonitorThread, reinterpret_cast<LPVOID>(5), 0, nullptr);
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(clock().settle());
    for (int second = 0; second < s.run; ++second) {
      for (const Step& step : s.steps) {
        if (step.at != second) continue;
        if (step.what == Step::answer) {
          EXPECT_TRUE(AnswerBox(step.box, step.value)) << second;
        } else if (step.what == Step::wake) {
          EXPECT_TRUE(actions().wake()) << second;
        }
        if (step.what == Step::ac) battery().set_ac(static_cast<BYTE>(step.value));
        ASSERT_TRUE(clock().settle());
      }
      ASSERT_TRUE(clock().advance(1000));
    }
    EXPECT_EQ(LogText(), s.want_log);
    EXPECT_EQ(BoxText(), s.want_boxes);
    EXPECT_EQ(ActionText(), s.want_actions);
    EXPECT_EQ(Value("Ok2Sleep"), s.want_ok2sleep);
    EXPECT_EQ(Value("StubbornCounter"), s.want_counter);
    EXPECT_EQ(restarts_, s.want_restarts);
    CloseHandle(monitor);
  }
}

// The line status read after the decision wait: any but offline is power
// (backup power and an unknown line as much as the mains), and the cycle
// ends with the notice instead of the sleep; offline throughout sleeps.
TEST_F(Monitor, AnyLineStatusButOfflineAfterTheWaitIsPowerBack) {
  struct Case {
    const char* what;
    BYTE during_the_wait;
    const char* want_end;  // the cycle's last line, at second 20
    const char* want_actions;
  };
  const Case cases[] = {
      {"online", AC_LINE_ONLINE, "Device reconnected to power", ""},
      {"backup power", AC_LINE_BACKUP_POWER, "Device reconnected to power", ""},
      {"unknown", AC_LINE_UNKNOWN, "Device reconnected to power", ""},
      {"still offline", AC_LINE_OFFLINE, "BedTime: Nite Nite", "20 suspend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    battery().set_ac(AC_LINE_OFFLINE);
    battery().set_percent(5);
    SetMonitorValues(7, 20000, 2);
    HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
    ASSERT_TRUE(clock().advance(10000));
    battery().set_ac(c.during_the_wait);
    ASSERT_TRUE(clock().advance(11000));
    const std::string log = LogText();
    const size_t last = log.rfind('\n', log.size() - 2);
    EXPECT_EQ(log.substr(last + 1), Line(20, c.want_end)) << log;
    EXPECT_EQ(ActionText(), c.want_actions);
    const bool restored = BoxText().find("ABORTED! Power Restored!") != std::string::npos;
    EXPECT_EQ(restored, c.want_actions[0] == '\0') << BoxText();
    CloseHandle(monitor);
  }
}

// While the device is down, nothing of the program runs: no second prompt,
// no line, until it is woken.
TEST_F(Monitor, TheSuspendedDeviceStaysAsleepUntilWoken) {
  battery().set_percent(5);
  SetMonitorValues(7, 20000, 2);
  HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
  ASSERT_TRUE(clock().advance(21000));
  ASSERT_TRUE(actions().suspended());
  const std::string before = LogText();
  ASSERT_TRUE(clock().advance(600000));
  EXPECT_EQ(LogText(), before);
  EXPECT_TRUE(actions().suspended());
  EXPECT_EQ(OpenBoxes(), 1);
  actions().wake();
  ASSERT_TRUE(clock().settle());
  EXPECT_EQ(LogText(), before + Line(621, "Device work up"));
  CloseHandle(monitor);
}

// A threshold of 0 stands for unreadable settings: the box comes back at
// once each time it is dismissed, and the power is never looked at.
TEST_F(Monitor, ThresholdZeroRepeatsTheQuennardBoxWithoutWaiting) {
  SetValue("Threshold", Dword(0));
  SetValue("WaitTime", Dword(20000));
  HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
  // Each settle lets the monitor put up its next box; an answer given before that would find none
  // open.
  ASSERT_TRUE(clock().settle());
  ASSERT_TRUE(clock().advance(3000));
  ASSERT_TRUE(AnswerBox(kQuennard, IDOK));
  ASSERT_TRUE(clock().settle());
  ASSERT_TRUE(AnswerBox(kQuennard, IDOK));
  ASSERT_TRUE(clock().settle());
  // Result 1 is IDOK. The second and third box both open at second 3, which shows that no wait
  // lies between a dismissal and the next box.
  EXPECT_EQ(BoxText(),
            "0 Quennard: Couldn't Read Registry Entry (40000) -> 1\n"
            "3 Quennard: Couldn't Read Registry Entry (40000) -> 1\n"
            "3 Quennard: Couldn't Read Registry Entry (40000) -> 0\n");
  EXPECT_EQ(LogText(), std::string(kStart) + Line(0, "Kestrune Sleep mode is Enabled") +
                           Line(3, "Kestrune Sleep mode is Enabled") +
                           Line(3, "Kestrune Sleep mode is Enabled"));
  CloseHandle(monitor);
}

// A Wait Time of 0 (an empty field in Configuration) does not spin the loop:
// every wait lasts at least a second, so a one-wait cycle runs once a second
// and a threshold cycle, with its two waits, once every two seconds. 1 ms
// stored is lengthened the same way; 1500 stays as it is.
TEST_F(Monitor, AWaitTimeOfZeroStillWaitsASecond) {
  struct Case {
    const char* what;
    LONG enabled;
    BYTE ac, percent;
    DWORD wait_ms;
    const char* line;  // one line a cycle
    int cycles;  // in the first 10 seconds, the one at second 0 included
  };
  const Case cases[] = {
      {"sleep mode off", 0, AC_LINE_OFFLINE, 50, 0, "Kestrune Sleep mode is Disabled", 11},
      {"on external power", 1, AC_LINE_ONLINE, 50, 0, "Device is connected to Power", 11},
      {"above the threshold", 1, AC_LINE_OFFLINE, 50, 0, "Device on batteries", 11},
      {"below the threshold", 1, AC_LINE_OFFLINE, 5, 0, "Threshold has been reached", 6},
      {"one millisecond", 1, AC_LINE_ONLINE, 50, 1, "Device is connected to Power", 11},
      {"a second and a half", 1, AC_LINE_ONLINE, 50, 1500, "Device is connected to Power", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    battery().set_ac(c.ac);
    battery().set_percent(c.percent);
    Settings.Enabled = c.enabled;
    SetMonitorValues(7, c.wait_ms, 2);
    // The low-battery prompt stays unanswered; the device is woken each
    // time it is put to sleep, so that the loop goes on.
    HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(clock().settle());
    for (int step = 0; step < 10; ++step) {
      ASSERT_TRUE(clock().advance(1000));
      if (actions().suspended()) actions().wake();
      ASSERT_TRUE(clock().settle());
    }
    const std::string log = LogText();
    int cycles = 0;
    for (size_t at = log.find(c.line); at != std::string::npos; at = log.find(c.line, at + 1))
      ++cycles;
    EXPECT_EQ(cycles, c.cycles) << log;
    CloseHandle(monitor);
  }
}

// Each cycle closes the handles of the prompt threads it started: cycle
// after cycle asks again (every box answered No at once), and the open
// handles stay as many as after the first.
TEST_F(Monitor, EachCycleClosesItsPromptThreadsHandles) {
  ResetBoxes(IDNO);
  battery().set_percent(5);
  SetMonitorValues(7, 20000, 2);
  HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
  ASSERT_TRUE(clock().advance(1000));
  const size_t first_cycle = kernel::open_handle_count();
  for (int cycle = 1; cycle <= 3; ++cycle) {
    ASSERT_TRUE(clock().advance(40000));  // a cycle: the wait after the answer, then the pause
    EXPECT_EQ(kernel::open_handle_count(), first_cycle) << "cycle " << cycle;
  }
  EXPECT_EQ(Boxes().size(), 4u);  // one question a cycle
  CloseHandle(monitor);
}

}  // namespace
}  // namespace app_test
