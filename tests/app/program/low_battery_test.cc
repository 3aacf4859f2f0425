// The whole program, started through WinMain on a simulated device with its
// shell, left alone on a low battery: it asks, suspends the device, and
// once the device is awake again and still low, offers a reset and asks the
// device for it.
#include <gtest/gtest.h>

#include "app/core/program_device.h"
#include "core/app_state.h"

namespace app_test {
namespace {

class LowBattery : public ProgramDevice {};

TEST_F(LowBattery, UnattendedItSleepsThenResetsTheDeviceThatStaysLow) {
  SetValue("WaitTime", Dword(20000));
  SetValue("StubbornCount", Dword(2));
  SetValue("Reboot", Dword(1));
  SetValue("Log", Dword(1));
  battery().set_ac(0);
  battery().set_percent(5);
  StartDevice(kSmallScreen);
  StartProgram();

  // The low-battery question stands unanswered; after the wait the device
  // goes down.
  EXPECT_EQ(OpenBoxes(), 1);
  Advance(20000);
  EXPECT_TRUE(actions().suspended());
  // Woken ten seconds later, still on a low battery.
  Advance(10000);
  ASSERT_TRUE(actions().wake());
  Settle();
  // The closing wait, a second cycle that no longer asks, its decision
  // wait, the reset question and its wait.
  Advance(20000 + 20000 + 20000);
  EXPECT_EQ(restarts_, 1);

  EXPECT_EQ(LogText(),
            "0 =====================\n"
            "0 Kestrune Starting\n"
            "0 Kestrune Sleep mode is Enabled\n"
            "0 Device on batteries\n"
            "0 Threshold has been reached\n"
            "0 Increased Stubborncount\n"
            "0 Asking user to shutdown\n"
            "0 Sleeping after sleep notification\n"
            "20 Sleepmode is enabled\n"
            "20 Device going to sleep\n"
            "20 BedTime: Nite Nite\n"
            "30 Device work up\n"
            "50 Kestrune Sleep mode is Enabled\n"
            "50 Device on batteries\n"
            "50 Threshold has been reached\n"
            "50 Increased Stubborncount\n"
            "50 StubbornCount greater than 1, not asking\n"
            "50 Sleeping after sleep notification\n"
            "70 Sleepmode is enabled\n"
            "70 RebootMsg: Asking to Reboot\n"
            "90 Kestrune Is resetting device\n");
  EXPECT_EQ(BoxText(),
            "0 Kestrune: Battery Low, Go To Sleep? (40024) -> 0\n"
            "70 Kestrune: Looks like the System won't come down, Reboot? (40024) -> 0\n");
  EXPECT_EQ(ActionText(), "20 suspend\n30 wake\n30 ignored\n90 reset\n");
  EXPECT_EQ(Value("StubbornCounter"), Dword(2));
  // The user-interface thread kept the indicator current meanwhile.
  EXPECT_EQ(AppState.battPercent, 5);
  EXPECT_FALSE(ProgramEnded());
}

}  // namespace
}  // namespace app_test
