// The prompt threads and the power actions: what each box asks, what each
// answer writes and logs.
#include <gtest/gtest.h>

#include "app/monitor/monitor_device.h"
#include "monitor/monitor.h"

namespace app_test {
namespace {

// Runs each prompt, BedTime and SoftReset on a thread of its own, without the monitor loop around
// them. The test thread answers the box or wakes the device, then compares the box, log, registry
// values, exit code or power actions. The clock stays at 0 except in the BedTime test, so the
// expected lines begin with 0.
class Prompts : public MonitorDevice {};

struct PromptCase {
  const char* what;
  LPTHREAD_START_ROUTINE prompt;
  int answer;  // 0: the box could not be shown
  LONG log;
  std::string want_box, want_log, want_ok2sleep, want_counter;
};

TEST_F(Prompts, AnswersWriteTheRegistryAndTheLog) {
  const std::string low = "Kestrune: Battery Low, Go To Sleep? (40024)";
  const std::string reboot = "Kestrune: Looks like the System won't come down, Reboot? (40024)";
  const std::string restored = "Kestrune: ABORTED! Power Restored! (40030)";
  // Yes writes Ok2Sleep 0 and No writes 1; a box that could not be shown counts as No. Only
  // NotifyBatt clears the counter, and PowerRestoredMsg writes neither value. With logging off the
  // registry is still written.
  const PromptCase cases[] = {
      {"low, yes", NotifyBatt, IDYES, 1, low, "0 NotifyBatt: You answered Yes\n", Dword(0),
       Dword(0)},
      {"low, no", NotifyBatt, IDNO, 1, low, "0 NotifyBatt: You answered NO\n", Dword(1), Dword(0)},
      {"low, no box", NotifyBatt, 0, 1, low, "0 NotifyBatt: You answered NO\n", Dword(1), Dword(0)},
      {"low, yes, no logging", NotifyBatt, IDYES, 0, low, "", Dword(0), Dword(0)},
      {"reboot, yes", RebootMsg, IDYES, 1, reboot,
       "0 RebootMsg: Asking to Reboot\n0 RebootMsg: You answered YES\n", Dword(0), Dword(3)},
      {"reboot, no", RebootMsg, IDNO, 1, reboot,
       "0 RebootMsg: Asking to Reboot\n0 RebootMsg: You answered NO\n", Dword(1), Dword(3)},
      {"restored", PowerRestoredMsg, IDOK, 1, restored, "", Dword(5), Dword(3)},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Settings.Log = c.log;
    // The prompts write only 0 or 1 here, so a 5 or 3 read back later means that the value was
    // left alone.
    SetValue("Ok2Sleep", Dword(5));
    SetValue("StubbornCounter", Dword(3));
    SetValue("StubbornCount", Dword(2));
    if (c.answer == 0) ResetBoxes(0);
    HANDLE thread = CreateThread(nullptr, 0, c.prompt, reinterpret_cast<LPVOID>(5), 0, nullptr);
    ASSERT_TRUE(clock().settle());
    if (c.answer != 0) {
      // Checked only when a box waits for its answer; a box that fails to show returns at once,
      // and by now the prompt has already written its No.
      EXPECT_EQ(Value("Ok2Sleep"), Dword(5));  // nothing written before the answer
      ASSERT_EQ(OpenBoxes(), 1);
      ASSERT_TRUE(AnswerBox(Boxes()[0].text, c.answer));
      ASSERT_TRUE(clock().settle());
    }
    EXPECT_EQ(BoxText(), "0 " + c.want_box + " -> " + std::to_string(c.answer) + "\n");
    EXPECT_EQ(LogText(), c.want_log);
    EXPECT_EQ(Value("Ok2Sleep"), c.want_ok2sleep);
    EXPECT_EQ(Value("StubbornCounter"), c.want_counter);
    EXPECT_EQ(Value("StubbornCount"), Dword(2));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The same code for every prompt and answer. It also shows that the thread has ended, since a
    // running one would report STILL_ACTIVE.
    EXPECT_EQ(code, 21u);
    CloseHandle(thread);
  }
}

// BedTime does not return until the device wakes, so it needs a thread apart from the one that
// does the waking.
DWORD WINAPI RunBedTime(LPVOID) {
  BedTime();
  return 0;
}

DWORD WINAPI RunSoftReset(LPVOID result) {
  *static_cast<BOOL*>(result) = SoftReset();
  return 0;
}

TEST_F(Prompts, BedTimeLogsAndPressesThePowerKeyOnce) {
  HANDLE thread = CreateThread(nullptr, 0, RunBedTime, nullptr, 0, nullptr);
  ASSERT_TRUE(clock().settle());
  EXPECT_TRUE(actions().suspended());
  EXPECT_EQ(LogText(), "0 BedTime: Nite Nite\n");
  ASSERT_TRUE(clock().advance(3000));
  actions().wake();
  ASSERT_TRUE(clock().settle());
  // The silent second event belongs to the same press.
  EXPECT_EQ(ActionText(), "0 suspend\n3 wake\n3 ignored\n");
  CloseHandle(thread);
}

TEST_F(Prompts, ARefusedResetReturnsFalse) {
  actions().set_restart_hook(nullptr);  // without a hook the device refuses
  // Starts as TRUE so that the FALSE checked below can only have come from SoftReset's return
  // value.
  BOOL result = TRUE;
  HANDLE thread = CreateThread(nullptr, 0, RunSoftReset, &result, 0, nullptr);
  ASSERT_TRUE(clock().settle());
  EXPECT_FALSE(result);
  EXPECT_EQ(ActionText(), "0 refused\n");
  CloseHandle(thread);
}

}  // namespace
}  // namespace app_test
