// The Configuration and About dialogs, run modally from dialog resources 106
// and 103 on the program's thread while the test works their controls.
#include <algorithm>
#include <cerrno>

#include "app/indicator/indicator_device.h"
#include "dialogs/dialogs.h"
#include "resource_ids.h"

namespace indicator_test {
namespace {

// The same path stands in narrow form, after "HKCU\\", in Value() and in the tests that read the
// saved file, so a change here has to be made there too.
constexpr wchar_t kKey[] = L"Software\\Tarnwick\\Kestrune";

class DialogTest : public IndicatorDevice {
 protected:
  // Runs from the inside out: a message box still up blocks the dialog's OK handling, the dialog
  // blocks the program's thread, and that thread uses the device. Each must be gone before the
  // next. Some tests also call this by hand to change devices.
  void TearDown() override {
    if (HWND box = FindWindowW(L"MessageBox", nullptr))
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // A dialog the test has already closed leaves its old handle in dialog_, hence the IsWindow
    // check.
    if (dialog_ && IsWindow(dialog_)) Command(IDC_CANCEL);
    // The destructor joins the thread and fails the test if it is still running.
    program_.reset();
    IndicatorDevice::TearDown();
  }

  // A registry kept in a file of the device's folder, as on a device.
  void UseRegistryFile() { device().load_registry(device().folder() / "registry.reg"); }

  // The dialog stores into an existing key and does not make one, so tests that expect stored
  // values call this before OK or an arrow.
  void CreateKey() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Runs dialog `id` with the main window as owner and the indicator in the
  // taskbar, both made on the program's thread.
  void Open(int id, DLGPROC procedure) {
    // The constructor returns only once the new thread waits or has ended, so the dialog can be
    // looked up right after it.
    program_.emplace([this, id, procedure] {
      MakeMainWindow();
      CreateIndicator();
      HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
      // Blocks here until the dialog ends, then keeps the id it ended with. result_ is atomic
      // because the test reads it from the other thread.
      result_ = DialogBoxIndirectParamW(nullptr,
                                        static_cast<LPCDLGTEMPLATEW>(LoadResource(nullptr, found)),
                                        AppState.hwndMain, procedure, 0);
      // A window can be destroyed only by the thread that made it, so this cannot move to
      // TearDown.
      DestroyWindow(AppState.hwndIndicator);
      DestroyWindow(AppState.hwndMain);
    });
    dialog_ = FindWindowW(L"Dialog", nullptr);
    ASSERT_NE(dialog_, nullptr);
  }
  void OpenConfig() { Open(IDD_CONFIGURATION, ConfigDlgProc); }

  HWND Item(int id) { return GetDlgItem(dialog_, id); }
  std::string Field(int id) { return Narrow(TextOf(Item(id))); }
  // Changes only the control. Settings keeps its old value until OK reads the field.
  void Type(int id, const wchar_t* text) {
    SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  bool Checked(int id) { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // Sends what a button press would send, then lets the program's thread run on until it waits or
  // ends. SendMessageW returns only after the handler does, so a command that puts up a message
  // box must be posted instead.
  void Command(int id) {
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(id)));
    kernel::clock().settle();
  }
  // `code` is the whole wParam: the scroll code in the low word and the thumb position in the high
  // word. Callers use MAKEWPARAM to give a position.
  void Scroll(UINT message, WPARAM code, int bar) {
    SendMessageW(dialog_, message, code, reinterpret_cast<LPARAM>(Item(bar)));
  }
  // The dialog has ended and its thread returned.
  bool Closed() {
    // The thread still has windows to destroy after the dialog ends, so it is given time before
    // being asked. program_ must still be set here.
    kernel::clock().settle();
    return program_->Done();
  }

  // Gives the registry's text form, such as "dword:000003e8". A value that cannot be read gives
  // "", which the tests take as never stored.
  std::string Value(const std::string& name) {
    kernel::Result<std::string> value =
        registry().get("HKCU\\Software\\Tarnwick\\Kestrune\\" + name);
    return value ? *value : "";
  }
  // Eight lower-case hex digits, as the registry writes them: 201 becomes "dword:000000c9".
  static std::string Dword(uint32_t value) {
    char text[32];
    snprintf(text, sizeof text, "dword:%08x", value);
    return text;
  }

  std::optional<ProgramThread> program_;
  std::atomic<INT_PTR> result_{0};
  HWND dialog_ = nullptr;
};

using ConfigDialogTest = DialogTest;
using AboutDialogTest = DialogTest;

// Times are kept in milliseconds and shown as whole seconds, cut off and unsigned: 1500 shows 1,
// 999 shows 0, and -3000 gives -3, printed as 4294967293 (2^32 - 3). A box is checked for exactly
// 1, so 2 shows unchecked.
TEST_F(ConfigDialogTest, ShowsTheSettingsInSecondsAndCheckedOnlyForOne) {
  struct Case {
    LONG wait, threshold, refresh, log_size, batt_power, enabled, reboot, log;
    const char* fields;  // wait threshold refresh log-size mAh, then the three boxes
  } cases[] = {
      {20000, 7, 5000, 1000, 1100, 1, 0, 0, "20 7 5 1000 1100 E--"},  // the defaults
      {1500, 150, 999, 0, 2400, 2, 1, 1, "1 150 0 0 2400 -RL"},
      {-3000, 0, 61000, 5, 1, 0, 2, 1, "4294967293 0 61 5 1 --L"},
  };
  Start(kSmallScreen, ShellKind::device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Settings.WaitTime = c.wait;
    Settings.Threshold = c.threshold;
    Settings.RefreshRate = c.refresh;
    Settings.LogSize = c.log_size;
    Settings.BattPower = c.batt_power;
    Settings.Enabled = c.enabled;
    Settings.Reboot = c.reboot;
    Settings.Log = c.log;
    OpenConfig();
    const std::string shown = Field(IDC_WAIT_TIME) + " " + Field(IDC_THRESHOLD) + " " +
                              Field(IDC_REFRESH_RATE) + " " + Field(IDC_LOG_SIZE) + " " +
                              Field(IDC_BATT_POWER) + " " + (Checked(IDC_ENABLED) ? "E" : "-") +
                              (Checked(IDC_REBOOT) ? "R" : "-") + (Checked(IDC_LOG) ? "L" : "-");
    EXPECT_EQ(shown, c.fields);
    Command(IDC_CANCEL);
    EXPECT_TRUE(Closed());
    program_.reset();
  }
}

TEST_F(ConfigDialogTest, OkTakesEveryFieldAndStoresTenValues) {
  Start(kSmallScreen, ShellKind::device);
  CreateKey();
  Settings.WaitTime = 1500;  // shown as 1, taken back as 1000 untouched
  // Any value but 2 would do: OK sets Style to 2 although the dialog has no field for it here, and
  // the check below needs to see it change.
  Settings.Style = 5;
  Settings.Reboot = 2;  // shown unchecked, stored as 0
  Settings.SleepTimer = 12000;
  OpenConfig();
  Type(IDC_THRESHOLD, L"150");  // taken as typed: no range on OK
  Type(IDC_REFRESH_RATE, L"");  // empty reads as 0
  Type(IDC_LOG_SIZE, L"250");
  Type(IDC_BATT_POWER, L"1800");
  SendMessageW(Item(IDC_LOG), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(Item(IDC_ENABLED), BM_SETCHECK, BST_UNCHECKED, 0);
  Command(IDC_OK);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(result_, IDC_OK);

  EXPECT_EQ(Settings.WaitTime, 1000);
  EXPECT_EQ(Settings.Threshold, 150);
  EXPECT_EQ(Settings.RefreshRate, 0);
  EXPECT_EQ(Settings.LogSize.load(), 250);
  EXPECT_EQ(Settings.BattPower, 1800);
  EXPECT_EQ(Settings.Enabled.load(), 0);
  EXPECT_EQ(Settings.Reboot.load(), 0);
  EXPECT_EQ(Settings.Log.load(), 1);
  EXPECT_EQ(Settings.Style, 2);
  // The dialog has no SleepTimer field, so the setting keeps its value.
  EXPECT_EQ(Settings.SleepTimer, 12000);
  EXPECT_EQ(Settings.Position, 220);

  const char* stored[][2] = {
      {"SleepTimer", "dword:00002ee0"},  {"LogSize", "dword:000000fa"},
      {"WaitTime", "dword:000003e8"},    {"Threshold", "dword:00000096"},
      {"RefreshRate", "dword:00000000"}, {"Style", "dword:00000002"},
      {"Enabled", "dword:00000000"},     {"Log", "dword:00000001"},
      {"Reboot", "dword:00000000"},      {"BattPower", "dword:00000708"},
  };
  // SleepTimer is stored as well although no field shows it: 12000 is 0x2ee0.
  for (const auto& value : stored) EXPECT_EQ(Value(value[0]), value[1]) << value[0];
  EXPECT_EQ(Value("Position"), "");  // only its arrows store it
  // One refresh at once, with the redraw asked for.
  EXPECT_EQ(g_ticks, 1);
  // The main window reads forceRedraw while handling the tick, so this holds only if the flag is
  // set before the tick arrives.
  EXPECT_EQ(g_ticks_with_redraw, 1);
}

// The ten values reach the registry file in one write, so a crash leaves
// all of them or none.
TEST_F(ConfigDialogTest, OkStoresItsTenValuesInOneWrite) {
  Start(kSmallScreen, ShellKind::device);
  UseRegistryFile();
  CreateKey();
  // Counted after CreateKey so that making the key is not taken for one of the dialog's writes.
  const int before = registry().writes();
  OpenConfig();
  Type(IDC_WAIT_TIME, L"45");
  Type(IDC_LOG_SIZE, L"250");
  Type(IDC_BATT_POWER, L"1800");
  Command(IDC_OK);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(registry().writes(), before + 1);
  // Loads the file afresh, so the checks see what reached the disk and not the registry in memory.
  // 45 seconds is 45000, or 0xafc8.
  const auto saved = registry::Registry::load(registry().path());
  ASSERT_TRUE(saved) << saved.error().message();
  for (const char* name : {"SleepTimer", "LogSize", "WaitTime", "Threshold", "RefreshRate", "Style",
                           "Enabled", "Log", "Reboot", "BattPower"})
    EXPECT_TRUE((*saved)->get(std::string("HKCU\\Software\\Tarnwick\\Kestrune\\") + name).ok())
        << name;
  EXPECT_EQ((*saved)->get("HKCU\\Software\\Tarnwick\\Kestrune\\WaitTime").value(),
            "dword:0000afc8");
}

// A full disk, or a key that has gone, keeps the new values in memory and
// tells the user, in the program's own box, that they will not last.
TEST_F(ConfigDialogTest, AnOkThatCannotBeSavedSaysSo) {
  Start(kSmallScreen, ShellKind::device);
  UseRegistryFile();
  // The order matters: the first pass makes the key and then fails its writes, and the end of that
  // pass removes the key, which leaves the second pass without one.
  for (const char* fault : {"disk full", "no key"}) {
    SCOPED_TRACE(fault);
    g_ticks = 0;
    if (fault[0] == 'd') {
      CreateKey();
      // Set after the key is made, so the fault meets the dialog's save and not the key's
      // creation.
      registry().fail_writes(ENOSPC);
    }
    OpenConfig();
    Type(IDC_WAIT_TIME, L"45");
    // Posted: the box stands inside the dialog's handling of OK.
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_OK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(IDC_OK)));
    kernel::clock().settle();
    HWND box = FindWindowW(L"MessageBox", L"Kestrune");
    ASSERT_NE(box, nullptr);
    std::vector<std::wstring> texts;
    // The message is looked for among the texts of all the box's children, so the test does not
    // depend on control ids or their order.
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      texts.push_back(TextOf(c));
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        L"Can't save settings, they will be lost at the next start!"),
              texts.end());
    EXPECT_EQ(Settings.WaitTime, 45000);
    EXPECT_EQ(g_ticks, 1);  // the refresh does not wait for the box
    // Ends the box, which lets the dialog's OK handler return and the dialog close.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(Closed());
    // Lifted before the key is removed below, and so that the second pass fails for want of the
    // key alone.
    registry().fail_writes(0);
    const auto saved = registry::Registry::load(registry().path());
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_FALSE((*saved)->get("HKCU\\Software\\Tarnwick\\Kestrune\\WaitTime").ok());
    program_.reset();
    (void)registry().remove("HKCU\\Software\\Tarnwick");  // absent either way
  }
}

// Every notification places the indicator and stores Position, changed or not.
TEST_F(ConfigDialogTest, PositionArrowsStepOnePixelWithinTheTaskbar) {
  // A left step is taken only above 10, a right step only below 230 on the small screen or 470 on
  // the large one. A start outside the range is not pulled in: 5 stays at 5 going left but moves
  // to 6 going right, and 300 moves to 299. A scroll code with a non-zero high word counts as no
  // step.
  struct Case {
    const Screen& screen;
    LONG start;
    WPARAM code;
    LONG expected;
  } cases[] = {
      {kSmallScreen, 100, SB_LINELEFT, 99},
      {kSmallScreen, 100, SB_PAGELEFT, 99},
      {kSmallScreen, 100, SB_LEFT, 99},
      {kSmallScreen, 100, SB_LINERIGHT, 101},
      {kSmallScreen, 100, SB_PAGERIGHT, 101},
      {kSmallScreen, 100, SB_RIGHT, 101},
      {kSmallScreen, 100, SB_THUMBPOSITION, 100},
      {kSmallScreen, 100, SB_THUMBTRACK, 100},
      {kSmallScreen, 100, SB_ENDSCROLL, 100},
      {kSmallScreen, 100, MAKEWPARAM(SB_LINELEFT, 1), 100},
      {kSmallScreen, 10, SB_LINELEFT, 10},
      {kSmallScreen, 229, SB_LINERIGHT, 230},
      {kSmallScreen, 230, SB_LINERIGHT, 230},
      {kSmallScreen, 5, SB_LINERIGHT, 6},
      {kSmallScreen, 5, SB_LINELEFT, 5},
      {kSmallScreen, 300, SB_LINELEFT, 299},
      {kLargeScreen, 470, SB_RIGHT, 470},
      {kLargeScreen, 469, SB_PAGERIGHT, 470},
      {kLargeScreen, 11, SB_PAGELEFT, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen.name) + " from " + std::to_string(c.start) + " code " +
                 std::to_string(c.code));
    // The screen may differ from case to case, so each gets a new device. dialog_ is cleared only
    // afterwards, because TearDown needs it to close the previous dialog.
    TearDown();
    dialog_ = nullptr;
    Start(c.screen, ShellKind::device);
    CreateKey();
    Settings.Position = c.start;
    OpenConfig();
    Scroll(WM_HSCROLL, c.code, IDC_POSITION_ARROWS);
    EXPECT_EQ(Settings.Position, c.expected);
    EXPECT_EQ(Value("Position"), Dword(c.expected));
    const RECT at = IndicatorRect();
    // Position is the indicator's right edge: on the small screen, 99 puts a 35-pixel indicator at
    // 64 to 99.
    EXPECT_EQ(at.right, c.expected);
    EXPECT_EQ(at.top, c.screen.taskbar >= 32 ? 8 : 2);
    EXPECT_EQ(at.right - at.left, c.screen.taskbar >= 32 ? 50 : 35);
  }
}

// The arrows step the setting (not what is typed) and show it in the field.
TEST_F(ConfigDialogTest, ThresholdArrowsStepWithinOneToNinetyNine) {
  // Up steps only below 99 and down only above 1, with no clamping: 150 stays on up and goes to
  // 149 on down, while 0 stays on down and goes to 1 on up.
  struct Case {
    LONG start;
    WPARAM code;
    LONG expected;
  } cases[] = {
      {7, SB_LINEUP, 8},    {7, SB_PAGEUP, 8},     {7, SB_TOP, 8},
      {7, SB_LINEDOWN, 6},  {7, SB_PAGEDOWN, 6},   {7, SB_BOTTOM, 6},
      {7, SB_ENDSCROLL, 7}, {7, SB_THUMBTRACK, 7}, {7, MAKEWPARAM(SB_LINEUP, 3), 7},
      {99, SB_LINEUP, 99},  {1, SB_LINEDOWN, 1},   {0, SB_LINEUP, 1},
      {0, SB_LINEDOWN, 0},  {150, SB_LINEUP, 150}, {150, SB_LINEDOWN, 149},
  };
  Start(kSmallScreen, ShellKind::device);
  CreateKey();
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.start) + " code " + std::to_string(c.code));
    Settings.Threshold = c.start;
    OpenConfig();
    // A step taken from the typed text would give 51 or 49. Starting from 7 the field must show 8
    // or 6, and it is rewritten even when no step is taken.
    Type(IDC_THRESHOLD, L"50");
    Scroll(WM_VSCROLL, c.code, IDC_THRESHOLD_ARROWS);
    EXPECT_EQ(Settings.Threshold, c.expected);
    EXPECT_EQ(Field(IDC_THRESHOLD), std::to_string(c.expected));
    EXPECT_EQ(Value("Threshold"), Dword(c.expected));
    Command(IDC_CANCEL);
    ASSERT_TRUE(Closed());
    program_.reset();
  }
}

// A tap on a real arrow: the line code, then end-scroll, each handled.
TEST_F(ConfigDialogTest, TappingTheRightArrowMovesTheIndicator) {
  Start(kSmallScreen, ShellKind::device);
  CreateKey();
  Settings.Position = 200;
  OpenConfig();
  RECT bar{};
  GetWindowRect(Item(IDC_POSITION_ARROWS), &bar);
  // Two pixels in from the bar's right end, at half its height, lies on the right arrow. The press
  // is settled before the release so that the step and the end-scroll are handled in turn, and the
  // release must add no second step.
  windows().tap_down(bar.right - 2, (bar.top + bar.bottom) / 2);
  kernel::clock().settle();
  windows().tap_up(bar.right - 2, (bar.top + bar.bottom) / 2);
  kernel::clock().settle();
  EXPECT_EQ(Settings.Position, 201);
  EXPECT_EQ(IndicatorRect().right, 201);
  EXPECT_EQ(Value("Position"), Dword(201));
}

// Arrows act on Settings and the registry at once, so Cancel has nothing to undo. Fields and boxes
// are read only by OK, so the typed 99 and the checked box are dropped.
TEST_F(ConfigDialogTest, CancelKeepsWhatTheArrowsDidAndTakesNoField) {
  Start(kSmallScreen, ShellKind::device);
  CreateKey();
  Settings.Position = 150;
  OpenConfig();
  Scroll(WM_HSCROLL, SB_LINERIGHT, IDC_POSITION_ARROWS);
  Scroll(WM_VSCROLL, SB_LINEUP, IDC_THRESHOLD_ARROWS);
  Type(IDC_WAIT_TIME, L"99");
  SendMessageW(Item(IDC_LOG), BM_SETCHECK, BST_CHECKED, 0);
  Command(IDC_CANCEL);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(result_, IDC_CANCEL);
  EXPECT_EQ(Settings.Position, 151);
  EXPECT_EQ(Settings.Threshold, 8);
  EXPECT_EQ(Value("Position"), Dword(151));
  EXPECT_EQ(Value("Threshold"), Dword(8));
  EXPECT_EQ(Settings.WaitTime, 20000);
  EXPECT_EQ(Settings.Log.load(), 0);
  EXPECT_EQ(Value("WaitTime"), "");
  // Both arrow steps and Cancel together bring a single refresh.
  EXPECT_EQ(g_ticks, 1);
  EXPECT_EQ(g_ticks_with_redraw, 1);
}

// The title bar's "ok" sends IDOK, which is no answer: only OK and Cancel close.
TEST_F(ConfigDialogTest, IsFullScreenAndTheDoneButtonDoesNotCloseIt) {
  Start(kLargeScreen, ShellKind::device);
  OpenConfig();
  RECT rect{};
  GetWindowRect(dialog_, &rect);
  EXPECT_EQ(rect.top, kLargeScreen.taskbar);
  EXPECT_EQ(rect.right - rect.left, kLargeScreen.width);
  EXPECT_EQ(rect.bottom, kLargeScreen.height);
  Command(IDOK);
  EXPECT_FALSE(Closed());
  EXPECT_TRUE(IsWindowVisible(dialog_));
  // An id that belongs to no control is ignored in the same way. The dialog stays open and is
  // closed by TearDown.
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(1234, 0), 0);
  EXPECT_FALSE(Closed());
  EXPECT_EQ(g_ticks, 0);
}

TEST_F(ConfigDialogTest, GoldenScreenshots) {
  for (const Screen* screen : {&kSmallScreen, &kLargeScreen}) {
    SCOPED_TRACE(screen->name);
    // Closes the dialog left open by the previous screen before the next device starts.
    TearDown();
    dialog_ = nullptr;
    Start(*screen, ShellKind::device);
    OpenConfig();
    kernel::clock().settle();
    // The dialog below the taskbar; the indicator's own pictures are taken
    // with the indicator tests.
    ExpectGolden(
        Crop(ScreenShot(), 0, screen->taskbar, screen->width, screen->height - screen->taskbar),
        std::string("app_config_dialog_") + screen->name + ".png");
  }
}

// IDC_CANCEL does not end this dialog, and that is all TearDown sends, so a test that opens it has
// to end it with IDC_OK itself.
TEST_F(AboutDialogTest, OnlyItsOkButtonClosesItAndNothingChanges) {
  Start(kSmallScreen, ShellKind::device);
  Settings.Position = 123;
  Open(IDD_ABOUT, AboutDlgProc);
  RECT rect{};
  GetWindowRect(dialog_, &rect);
  EXPECT_EQ(rect.top, kSmallScreen.taskbar);
  EXPECT_EQ(rect.bottom, kSmallScreen.height);
  Command(IDOK);  // the title bar's "ok"
  EXPECT_FALSE(Closed());
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, 0), 0);
  EXPECT_FALSE(Closed());
  Command(IDC_OK);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(result_, IDC_OK);
  EXPECT_EQ(Settings.Position, 123);
  EXPECT_EQ(Settings.Threshold, 7);
  EXPECT_FALSE(AppState.forceRedraw);
  EXPECT_EQ(g_ticks, 0);
}

}  // namespace
}  // namespace indicator_test
