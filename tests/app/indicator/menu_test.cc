// The indicator's tap-and-hold menu and its commands, with the program's UI
// on a thread of its own and the device's shell.
#include <sstream>

#include "indicator_device.h"
#include "power/actions.h"
#include "resource_ids.h"

namespace indicator_test {
namespace {

class MenuTest : public IndicatorDevice {
 protected:
  void TearDown() override {
    if (program_ && !program_->Done()) PostThreadMessageW(program_thread_id_, WM_QUIT, 0, 0);
    CloseStandingWindows();
    program_.reset();
    IndicatorDevice::TearDown();
  }

  void StartProgram() {
    Start(kSmallScreen, ShellKind::device);
    device().add({.storage = true, .actions = "none"});
    ASSERT_TRUE(device().ok()) << device().error();
    program_.emplace([this] {
      program_thread_id_ = GetCurrentThreadId();
      MakeMainWindow();
      AppState.hInstance = GetModuleHandleW(nullptr);
      AppState.hMenu = LoadMenuW(AppState.hInstance, MAKEINTRESOURCEW(IDR_OPTIONS_MENU));
      CreateIndicator();
      MessageLoop();
      DestroyWindow(AppState.hwndIndicator);
      DestroyWindow(AppState.hwndMain);
    });
    ASSERT_NE(AppState.hwndIndicator, nullptr);
  }

  // Boxes and dialogs left standing by a failed test are answered, so the
  // program's thread can end.
  void CloseStandingWindows() {
    for (int guard = 0; guard < 5 && program_ && !program_->Done(); ++guard) {
      if (HWND dialog = FindWindowW(L"Dialog", nullptr))
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_OK, 0), 0);
      if (HWND dialog = FindWindowW(L"Dialog", nullptr))
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, 0), 0);
      if (HWND box = FindWindowW(L"MessageBox", nullptr)) Press(box, L"No");
      if (FindWindowW(L"PopupMenu", nullptr)) windows().key_down(VK_ESCAPE);
      kernel::clock().settle();
    }
  }

  // Runs a command of the menu on the program's thread.
  void Run(UINT command) {
    PostMessageW(AppState.hwndMain, kRunCommand, command, 0);
    kernel::clock().settle();
  }

  // A tap-and-hold at the indicator's client point (x, y).
  void Hold(int x, int y) {
    const RECT at = IndicatorRect();
    shell().hold(at.left + x, at.top + y);
    kernel::clock().settle();
  }

  static HWND Child(HWND parent, const wchar_t* text) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (TextOf(c) == text) return c;
    return nullptr;
  }
  void Press(HWND parent, const wchar_t* text) {
    HWND button = Child(parent, text);
    ASSERT_NE(button, nullptr) << Narrow(text);
    RECT r{};
    GetWindowRect(button, &r);
    windows().tap_down((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    windows().tap_up((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    kernel::clock().settle();
  }

  // "KIND[: DETAIL]" a power event, one a line.
  std::string Events() {
    std::string out;
    for (const power::Event& event : device().actions().events())
      out += std::string(power::kind_name(event.kind)) +
             (event.detail.empty() ? "" : ": " + event.detail) + "\n";
    return out;
  }
  std::string LogFile() { return test_support::read_file(device().root() / "kestrune.txt"); }

  std::optional<ProgramThread> program_;
  std::atomic<DWORD> program_thread_id_{0};
};

TEST_F(MenuTest, APlainTapOpensNoMenu) {
  StartProgram();
  const RECT at = IndicatorRect();
  windows().tap_down(at.left + 10, at.top + 12);
  windows().tap_up(at.left + 10, at.top + 12);
  kernel::clock().settle();
  EXPECT_EQ(FindWindowW(L"PopupMenu", nullptr), nullptr);
  EXPECT_EQ(g_ticks, 0);
  EXPECT_FALSE(program_->Done());
}

// The menu's corner lands on the screen point with the tap's client
// coordinates; its items are the Options menu's.
TEST_F(MenuTest, AHoldOpensTheOptionsMenuAtTheTapPoint) {
  StartProgram();
  Hold(10, 12);
  HWND popup = FindWindowW(L"PopupMenu", nullptr);
  ASSERT_NE(popup, nullptr);
  RECT r{};
  GetWindowRect(popup, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 12);
  // Item windows are made in menu order, each above the one before.
  std::string items;
  for (HWND c = GetWindow(popup, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    items = "[" + Narrow(TextOf(c)) + "]" + items;
  EXPECT_EQ(items, "[Configuration][][TurnOff][][Status][][Soft Reset][][About][Quit]");

  Press(popup, L"Status");
  EXPECT_EQ(FindWindowW(L"PopupMenu", nullptr), nullptr);
  EXPECT_TRUE(IsWindowVisible(AppState.hwndMain));
  EXPECT_EQ(GetForegroundWindow(), AppState.hwndMain);
  EXPECT_EQ(g_ticks, 1);
}

TEST_F(MenuTest, ADismissedMenuRunsNothing) {
  StartProgram();
  Hold(10, 12);
  ASSERT_NE(FindWindowW(L"PopupMenu", nullptr), nullptr);
  windows().key_down(VK_ESCAPE);
  windows().key_up(VK_ESCAPE);
  kernel::clock().settle();
  EXPECT_EQ(FindWindowW(L"PopupMenu", nullptr), nullptr);
  EXPECT_EQ(g_ticks, 0);
  EXPECT_FALSE(IsWindowVisible(AppState.hwndMain));
  EXPECT_EQ(Events(), "");
  Run(0);
  Run(12345);
  EXPECT_EQ(g_ticks, 0);
  EXPECT_FALSE(program_->Done());
}

// The panel shows, refreshed, for the whole dialog, and the main window is
// told to ignore its commands meanwhile.
TEST_F(MenuTest, ConfigurationShowsThePanelAroundTheDialog) {
  StartProgram();
  Run(IDM_CONFIGURATION);
  HWND dialog = FindWindowW(L"Dialog", L"Configuration");
  ASSERT_NE(dialog, nullptr);
  // Owned by the indicator, which the platform records as its top level.
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), AppState.hwndTaskbar);
  EXPECT_EQ(AppState.configOpen, 1);
  EXPECT_EQ(g_config_open_at_tick, 1);
  EXPECT_EQ(g_ticks, 1);
  EXPECT_TRUE(IsWindowVisible(AppState.hwndMain));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, 0), 0);
  kernel::clock().settle();
  EXPECT_EQ(FindWindowW(L"Dialog", nullptr), nullptr);
  EXPECT_EQ(AppState.configOpen, 0);
  EXPECT_FALSE(IsWindowVisible(AppState.hwndMain));
  EXPECT_EQ(g_ticks, 2);  // the dialog's own refresh on Cancel
}

// Held again while a dialog is up, the indicator brings that dialog forward
// instead of opening another inside it: one Cancel closes the only one, and
// configOpen and the panel last until the outer run ends.
TEST_F(MenuTest, ADialogThatIsUpIsBroughtForwardNotOpenedAgain) {
  StartProgram();
  Run(IDM_CONFIGURATION);
  HWND config = FindWindowW(L"Dialog", L"Configuration");
  ASSERT_NE(config, nullptr);
  for (int i = 0; i < 50; ++i) Run(IDM_CONFIGURATION);
  EXPECT_EQ(GetForegroundWindow(), config);
  EXPECT_EQ(AppState.configOpen, 1);
  EXPECT_TRUE(IsWindowVisible(AppState.hwndMain));
  EXPECT_EQ(g_ticks, 1);  // only the outer run refreshed

  // About opens over it, once; the Configuration comes forward again.
  Run(IDM_ABOUT);
  HWND about = FindWindowW(L"Dialog", L"");
  ASSERT_NE(about, nullptr);
  ASSERT_NE(about, config);
  for (int i = 0; i < 50; ++i) Run(IDM_ABOUT);
  EXPECT_EQ(GetForegroundWindow(), about);
  Run(IDM_CONFIGURATION);
  EXPECT_EQ(GetForegroundWindow(), config);
  SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDC_OK, 0), 0);
  kernel::clock().settle();
  EXPECT_FALSE(IsWindow(about));
  EXPECT_EQ(AppState.configOpen, 1);

  SendMessageW(config, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, 0), 0);
  kernel::clock().settle();
  EXPECT_EQ(FindWindowW(L"Dialog", nullptr), nullptr);
  EXPECT_EQ(AppState.configOpen, 0);
  EXPECT_FALSE(IsWindowVisible(AppState.hwndMain));
  EXPECT_FALSE(program_->Done());

  // Once closed, each opens again.
  Run(IDM_ABOUT);
  about = FindWindowW(L"Dialog", nullptr);
  ASSERT_NE(about, nullptr);
  SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDC_OK, 0), 0);
  kernel::clock().settle();
  EXPECT_EQ(FindWindowW(L"Dialog", nullptr), nullptr);
}

TEST_F(MenuTest, TurnOffHidesThePanelAndSuspendsWithoutLogging) {
  StartProgram();
  Settings.Log = 1;
  Run(IDM_STATUS);
  ASSERT_TRUE(IsWindowVisible(AppState.hwndMain));
  Run(IDM_TURN_OFF);
  EXPECT_FALSE(IsWindowVisible(AppState.hwndMain));
  // The press and its silent second event; this back end only records them:
  // the first asks for a suspend, the second is the same press again.
  EXPECT_EQ(Events(), "refused: suspend: no power actions\nignored: same key press\n");
  EXPECT_EQ(LogFile(), "");
}

TEST_F(MenuTest, SoftResetAsksFirst) {
  StartProgram();
  Run(IDM_SOFT_RESET);
  HWND box = FindWindowW(L"MessageBox", L"Soft Reset?");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(Child(box, L"Soft Reset?"), nullptr);
  Press(box, L"No");
  EXPECT_EQ(FindWindowW(L"MessageBox", nullptr), nullptr);
  EXPECT_EQ(Events(), "");

  Run(IDM_SOFT_RESET);
  box = FindWindowW(L"MessageBox", L"Soft Reset?");
  ASSERT_NE(box, nullptr);
  Press(box, L"Yes");
  EXPECT_EQ(Events(), "refused: reset: no power actions\n");
}

TEST_F(MenuTest, AboutRunsItsDialogOwnedByTheIndicator) {
  StartProgram();
  Run(IDM_ABOUT);
  HWND dialog = FindWindowW(L"Dialog", nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), AppState.hwndTaskbar);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  kernel::clock().settle();
  EXPECT_TRUE(IsWindow(dialog));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_OK, 0), 0);
  kernel::clock().settle();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(g_ticks, 0);
}

TEST_F(MenuTest, QuitLogsTwoLinesWhenLoggingIsOnAndEndsTheLoop) {
  struct Case {
    LONG log;
    const char* lines;
  } cases[] = {{1, "> Kestrune Shutting Down\n|> ==========================\n|"}, {0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    TearDown();
    StartProgram();
    Settings.Log = c.log;
    Run(IDM_QUIT);
    EXPECT_TRUE(program_->Done());
    // Each line is a time stamp, "> " and the text.
    std::string lines;
    std::istringstream log(LogFile());
    for (std::string line; std::getline(log, line);) lines += line.substr(line.find("> ")) + "\n|";
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace indicator_test
