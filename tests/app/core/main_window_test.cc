// Start-up and the main window, through WinMain on a simulated device with
// the shell running.
#include <gtest/gtest.h>

#include "app/core/program_device.h"
#include "app/core/setting_defaults.h"
#include "core/app_state.h"

namespace app_test {
namespace {

class MainWindow : public ProgramDevice, public testing::WithParamInterface<Screen> {};

// Close button (x, y, w, h) in the panel's client coordinates, the default
// Position, hiRes.
struct Expected {
  RECT close;
  LONG position;
  BOOL hiRes;
};
Expected ExpectedFor(const Screen& screen) {
  // The panel is the work area below the taskbar.
  const int bottom = screen.height - screen.taskbar;
  if (screen.taskbar >= 32) return {{90, bottom - 100, 90 + 300, bottom - 100 + 45}, 220, TRUE};
  return {{20, bottom - 60, 20 + 200, bottom - 60 + 30}, 100, FALSE};
}

TEST_P(MainWindow, StartsHiddenWithItsButtonMenuBarSettingsAndCounter) {
  battery().set_percent(64);
  StartDevice(GetParam());
  StartProgram();
  const Expected expected = ExpectedFor(GetParam());
  ASSERT_FALSE(ProgramEnded());

  HWND main = AppState.hwndMain;
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(FindWindowW(L"Kestrune", L"Kestrune"), main);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(AppState.hiRes, expected.hiRes);

  // The Close button keeps the place it got before the window was
  // shortened by the menu bar.
  ASSERT_NE(AppState.hwndClose, nullptr);
  EXPECT_EQ(TextOf(AppState.hwndClose), L"Close");
  RECT button{};
  GetWindowRect(AppState.hwndClose, &button);
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  EXPECT_EQ(button.left - origin.x, expected.close.left);
  EXPECT_EQ(button.top - origin.y, expected.close.top);
  EXPECT_EQ(button.right - origin.x, expected.close.right);
  EXPECT_EQ(button.bottom - origin.y, expected.close.bottom);

  ASSERT_NE(AppState.hwndMenuBar, nullptr);
  EXPECT_EQ(FindWindowW(L"MenuBar", nullptr), AppState.hwndMenuBar);
  RECT window{}, bar{};
  GetWindowRect(main, &window);
  GetWindowRect(AppState.hwndMenuBar, &bar);
  EXPECT_EQ(window.top, GetParam().taskbar);
  EXPECT_EQ(window.bottom, bar.top);
  EXPECT_EQ(bar.bottom, GetParam().height);
  EXPECT_NE(AppState.hMenu, nullptr);

  // The indicator, and the first tick already ran inside creation.
  EXPECT_NE(AppState.hwndIndicator, nullptr);
  EXPECT_EQ(AppState.battPercent, 64);
  EXPECT_NE(AppState.fontPanel, nullptr);
  EXPECT_NE(AppState.brSilver, nullptr);

  // A first start writes every setting with its default, and the counter
  // pair; the monitor's first enabled cycle writes Ok2Sleep.
  EXPECT_EQ(Value("Position"), Dword(expected.position));
  for (const SettingDefault& d : kSettingDefaults) {
    if (std::string(d.name) == "Position") continue;  // the screen's, above
    EXPECT_EQ(Value(d.name), Dword(d.value)) << d.name;
  }
  EXPECT_EQ(Value("StubbornCounter"), Dword(0));
  EXPECT_EQ(Value("StubbornCount"), Dword(2));
  EXPECT_EQ(Value("Ok2Sleep"), Dword(0));
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindow, testing::Values(kSmallScreen, kLargeScreen),
                         [](const auto& info) { return std::string(info.param.name); });

class StartUp : public ProgramDevice {};

// The refresh timer runs at the stored RefreshRate, read at start-up.
TEST_F(StartUp, TheRefreshTimerTicksEveryRefreshRate) {
  SetValue("RefreshRate", Dword(3000));
  battery().set_percent(64);
  StartDevice(kSmallScreen);
  StartProgram();
  battery().set_percent(60);
  Advance(2999);
  EXPECT_EQ(AppState.battPercent, 64);
  Advance(1);
  EXPECT_EQ(AppState.battPercent, 60);
  battery().set_percent(55);
  Advance(2999);
  EXPECT_EQ(AppState.battPercent, 60);
  Advance(1);
  EXPECT_EQ(AppState.battPercent, 55);
}

// The counter is reset before the monitor exists: a count left from an
// earlier run never reaches the monitor's first cycle.
TEST_F(StartUp, TheMonitorStartsAfterTheCounterReset) {
  SetValue("StubbornCounter", Dword(5));
  SetValue("StubbornCount", Dword(0xFFFFFFFD));
  SetValue("Log", Dword(1));
  battery().set_ac(0);
  battery().set_percent(5);
  StartDevice(kSmallScreen);
  StartProgram();
  EXPECT_EQ(Value("StubbornCounter"), Dword(1));
  EXPECT_EQ(Value("StubbornCount"), Dword(2));
  EXPECT_EQ(OpenBoxes(), 1);
  EXPECT_NE(LogText().find("0 Asking user to shutdown\n"), std::string::npos) << LogText();
}

// A quit that is there before the loop's first message ends the program
// before the monitor was ever started.
TEST_F(StartUp, NoMonitorWhenTheFirstMessageIsTheQuit) {
  SetValue("Log", Dword(1));
  StartDevice(kSmallScreen);
  StartProgram([] { PostQuitMessage(0); });
  EXPECT_TRUE(ProgramEnded());
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(Value("Ok2Sleep"), "");
  EXPECT_FALSE(RootFileExists("kestrune.txt"));
  EXPECT_EQ(Value("StubbornCounter"), Dword(0));
}

}  // namespace
}  // namespace app_test
