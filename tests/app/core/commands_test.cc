// The main window's commands, a second start, theme changes and a device
// without a taskbar, through WinMain on a simulated device.
#include <gtest/gtest.h>

#include "app/core/program_device.h"
#include "core/app_state.h"
#include "gdi/gdi.h"
#include "resource_ids.h"

namespace app_test {
namespace {

class Commands : public ProgramDevice {
 protected:
  void SetUp() override {
    ProgramDevice::SetUp();
    SetValue("Log", Dword(1));
    StartDevice(kSmallScreen);
    StartProgram();
    ASSERT_FALSE(ProgramEnded());
  }
};

TEST_F(Commands, TheCloseButtonHidesThePanelAndTheProgramRunsOn) {
  ShowPanel();
  Tap(AppState.hwndClose);
  EXPECT_FALSE(IsWindowVisible(AppState.hwndMain));
  EXPECT_FALSE(ProgramEnded());
  EXPECT_TRUE(IsWindowVisible(AppState.hwndIndicator));
}

// While the indicator's Configuration dialog is up the panel does nothing
// at all, its Close button included.
TEST_F(Commands, EverythingIsIgnoredWhileTheIndicatorsConfigurationIsOpen) {
  ShowPanel();
  AppState.configOpen = 1;
  Command(0, reinterpret_cast<LPARAM>(AppState.hwndClose));
  Command(IDOK);
  Command(IDM_QUIT);
  Command(IDM_TURN_OFF);
  Command(IDM_SOFT_RESET);
  EXPECT_FALSE(ProgramEnded());
  EXPECT_TRUE(IsWindowVisible(AppState.hwndMain));
  EXPECT_TRUE(actions().events().empty());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Commands, OkClosesTheWindowAndEndsWithZero) {
  ShowPanel();
  HWND main = AppState.hwndMain;
  Command(IDOK);
  EXPECT_TRUE(ProgramEnded());
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(MainLeftStanding());
}

// Unlike the indicator's Quit, the panel's writes no log line, and the
// window is not destroyed on the way.
TEST_F(Commands, QuitEndsTheLoopWithoutALogLine) {
  ShowPanel();
  const std::string before = LogText();
  Command(IDM_QUIT);
  EXPECT_TRUE(ProgramEnded());
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_TRUE(MainLeftStanding());
  EXPECT_EQ(LogText(), before);
}

// The panel is gone before the device goes down, and nothing is logged.
TEST_F(Commands, TurnOffHidesThePanelThenSuspends) {
  ShowPanel();
  const std::string before = LogText();
  Command(IDM_TURN_OFF);
  EXPECT_TRUE(actions().suspended());
  EXPECT_FALSE(IsWindowVisible(AppState.hwndMain));
  ASSERT_TRUE(actions().wake());
  Settle();
  EXPECT_EQ(ActionText(), "0 suspend\n0 wake\n0 ignored\n");
  EXPECT_EQ(LogText(), before);
  EXPECT_FALSE(ProgramEnded());
}

TEST_F(Commands, SoftResetAsksAndResetsOnlyOnYes) {
  ShowPanel();
  Command(IDM_SOFT_RESET);
  ASSERT_TRUE(AnswerBox(L"Soft Reset?", IDNO));
  Settle();
  EXPECT_EQ(restarts_, 0);
  EXPECT_FALSE(ProgramEnded());

  Command(IDM_SOFT_RESET);
  ASSERT_TRUE(AnswerBox(L"Soft Reset?", IDYES));
  Settle();
  EXPECT_EQ(BoxText(),
            "0 Soft Reset?: Soft Reset? (40024) -> 7\n"
            "0 Soft Reset?: Soft Reset? (40024) -> 6\n");
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(ActionText(), "0 reset\n");
}

// The panel's Configuration and About run their dialogs over the panel,
// owned by it; the panel stays when they close, and Configuration from here
// does not mark the main window's commands as blocked.
TEST_F(Commands, ConfigurationAndAboutRunOverThePanelAndLeaveItShown) {
  ShowPanel();
  const struct {
    WORD command;
    const wchar_t* title;
    const wchar_t* close;
  } dialogs[] = {{IDM_CONFIGURATION, L"Configuration", L"Cancel"}, {IDM_ABOUT, L"", L"OK"}};
  for (const auto& dialog : dialogs) {
    Command(dialog.command);
    HWND shown = nullptr;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      if (w != AppState.hwndMenuBar && GetParent(w) == AppState.hwndMain &&
          TextOf(w) == dialog.title)
        shown = w;
    ASSERT_NE(shown, nullptr) << dialog.command;
    EXPECT_EQ(AppState.configOpen, 0);
    HWND button = nullptr;
    for (HWND c = GetWindow(shown, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (TextOf(c) == dialog.close) button = c;
    ASSERT_NE(button, nullptr) << dialog.command;
    SendMessageW(button, BM_CLICK, 0, 0);
    Settle();
    EXPECT_FALSE(IsWindow(shown)) << dialog.command;
    EXPECT_TRUE(IsWindowVisible(AppState.hwndMain)) << dialog.command;
  }
  EXPECT_FALSE(ProgramEnded());
  // The panel has the keys again.
  CtrlKey('Q');
  EXPECT_TRUE(ProgramEnded());
}

// Accelerators go to the window the key is addressed to: the panel itself.
TEST_F(Commands, CtrlQOnThePanelEndsTheProgramAndCtrlMDoesNothing) {
  ShowPanel();
  CtrlKey('M');
  EXPECT_FALSE(ProgramEnded());
  EXPECT_TRUE(IsWindowVisible(AppState.hwndMain));
  CtrlKey('Q');
  EXPECT_TRUE(ProgramEnded());
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_FALSE(MainLeftStanding());
}

TEST_F(Commands, StatusFromThePanelsOwnBarChangesNothing) {
  ShowPanel();
  Command(IDM_STATUS);
  EXPECT_TRUE(IsWindowVisible(AppState.hwndMain));
  EXPECT_FALSE(ProgramEnded());
}

// A theme change: the indicator's brush goes, and the next tick repaints
// the indicator in the shell's new colour even though no figure changed.
TEST_F(Commands, AThemeChangeRenewsTheIndicatorBrushAndAsksForARedraw) {
  ASSERT_NE(AppState.brIndicatorBack, nullptr);
  ASSERT_FALSE(AppState.forceRedraw);
  shell().set_taskbar_colour(RGB(0x20, 0x80, 0x40));
  Settle();
  EXPECT_TRUE(AppState.forceRedraw);
  EXPECT_EQ(AppState.brIndicatorBack, nullptr);
  Advance(5000);
  EXPECT_FALSE(AppState.forceRedraw);
  RECT r{};
  GetWindowRect(AppState.hwndIndicator, &r);
  auto screen = windows().screen_surface();
  auto lock = gdi::lock_drawing();
  EXPECT_EQ(screen->pixel(r.left, r.top), 0x208040u);
}

class SecondStart : public ProgramDevice {};

// A second start finds the first by class and title, brings it forward and
// ends before it registers, creates or writes anything.
TEST_F(SecondStart, BringsTheFirstForwardAndLeavesTheRegistryFileAlone) {
  const fs::path file = device().folder() / "registry.reg";
  device().load_registry(file);
  ASSERT_TRUE(device().ok()) << device().error();
  StartDevice(kSmallScreen);
  StartProgram();
  HWND first = AppState.hwndMain;
  // As the monitor would have counted, and a setting the user removed.
  SetValue("StubbornCounter", Dword(3));
  ASSERT_TRUE(registry().remove("HKCU\\Software\\Tarnwick\\Kestrune\\Style").ok());
  const std::string before = ReadFile(file);
  ASSERT_NE(before, "");
  SetForegroundWindow(shell().desktop());
  Settle();

  HANDLE second = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        return static_cast<DWORD>(WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
      },
      nullptr, 0, nullptr);
  ASSERT_TRUE(test_support::thread_ended(second));
  DWORD code = 99;
  GetExitCodeThread(second, &code);
  CloseHandle(second);
  EXPECT_EQ(code, 0u);
  Settle();

  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_EQ(AppState.hwndMain, first);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_FALSE(ProgramEnded());
}

class NoTaskbar : public ProgramDevice, public testing::WithParamInterface<Screen> {};

// Without the shell's taskbar the battery protection still runs: no
// indicator, sizes taken from the screen, and the monitor asks as usual.
TEST_P(NoTaskbar, TheMonitorStillPromptsWithoutAnIndicator) {
  battery().set_ac(0);
  battery().set_percent(5);
  StartDevice(GetParam(), /*with_shell=*/false);
  StartProgram();
  ASSERT_FALSE(ProgramEnded());
  EXPECT_EQ(AppState.hwndTaskbar, nullptr);
  EXPECT_EQ(AppState.hwndIndicator, nullptr);
  EXPECT_EQ(AppState.hiRes, GetParam().width >= 480);
  EXPECT_NE(AppState.hwndMain, nullptr);
  EXPECT_EQ(AppState.battPercent, 5);
  EXPECT_EQ(BoxText(), "0 Kestrune: Battery Low, Go To Sleep? (40024) -> 0\n");
  Advance(20000);
  EXPECT_TRUE(actions().suspended());
  ASSERT_TRUE(actions().wake());
  Advance(5000);
  EXPECT_FALSE(ProgramEnded());
}

INSTANTIATE_TEST_SUITE_P(Screens, NoTaskbar, testing::Values(kSmallScreen, kLargeScreen),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app_test
