// The shell's windows: the taskbar on both screens, the theme colour query
// with topmost windows standing, theme changes, and the taskbar's picture.
#include <cstdlib>

#include "gdi/png.h"
#include "golden_allowance.h"
#include "menus/menu.h"
#include "platform/shell/fixture.h"
#include "support/error_line.h"

namespace shell_test {
namespace {

// The window the program asks for the theme colour, and its answer.
HWND query_target() { return GetWindow(GetWindow(GetDesktopWindow(), GW_CHILD), GW_CHILD); }
COLORREF query() {
  return static_cast<COLORREF>(SendMessageW(query_target(), 0x464, 0x10000008, 0));
}

std::atomic<int> g_setting_changes{0};
LRESULT CALLBACK ProgramProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SETTINGCHANGE) ++g_setting_changes;
  return DefWindowProcW(hwnd, m, w, l);
}

class Shell : public Device {
 protected:
  Shell() {
    g_setting_changes = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProgramProc;
    wc.lpszClassName = L"Program";
    RegisterClassW(&wc);
  }
  HWND make_window(DWORD ex_style) {
    return CreateWindowExW(ex_style, L"Program", L"program", WS_VISIBLE, 40, 100, 160, 80, nullptr,
                           nullptr, nullptr, nullptr);
  }
};

TEST_F(Shell, TheTaskbarRunsAlongTheTopOfBothScreens) {
  struct Case {
    int width, height, taskbar;
  };
  device_.remove_shell();
  for (const Case& c : {Case{240, 320, 26}, Case{480, 640, 52}}) {
    sys().set_screen(c.width, c.height, c.taskbar);
    shell::Shell running;
    HWND taskbar = FindWindowW(L"HHTaskBar", nullptr);
    ASSERT_EQ(taskbar, running.taskbar());
    RECT r, client;
    GetWindowRect(taskbar, &r);
    GetClientRect(taskbar, &client);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, c.width);
    EXPECT_EQ(client.bottom - client.top, c.taskbar);
    // The desktop's background is at the bottom of the list, the root on top.
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), running.root());
    EXPECT_EQ(GetWindow(running.taskbar(), GW_HWNDLAST), running.desktop());
    EXPECT_FALSE(IsWindowVisible(running.root()));
    EXPECT_EQ(sys().window_at(c.width / 2, c.height / 2), running.desktop());
    // The desktop's background covers the whole screen.
    RECT desktop;
    GetWindowRect(running.desktop(), &desktop);
    const RECT screen{0, 0, c.width, c.height};
    EXPECT_TRUE(EqualRect(&desktop, &screen));
  }
}

TEST_F(Shell, TheColourQueryReachesTheShellWhileMenusAndTopmostWindowsStand) {
  EXPECT_EQ(query_target(), shell().colours());
  EXPECT_EQ(query(), shell::kDefaultTaskbarColour);
  EXPECT_EQ(SendMessageW(query_target(), 0x464, 0x10000001, 0), 0) << "other indexes: no answer";
  // The root itself answers as its child does.
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(shell().root(), 0x464, 0x10000008, 0)),
            shell::kDefaultTaskbarColour);

  // A topmost window (as a question box) comes up, and the theme changes:
  // the program's next query still reaches the shell.
  HWND box = make_window(WS_EX_TOPMOST);
  EXPECT_EQ(query_target(), shell().colours());
  shell().set_taskbar_colour(RGB(0x80, 0x10, 0x20));
  EXPECT_EQ(query_target(), shell().colours());
  EXPECT_EQ(query(), RGB(0x80, 0x10, 0x20));
  EXPECT_EQ(GetWindow(shell().root(), GW_HWNDNEXT), box) << "the box stays above everything else";

  // A pop-up menu standing does not push the root down.
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 7, L"Seven");
  std::atomic<BOOL> chosen{-1};
  {
    Program program([&] {
      HWND owner = CreateWindowExW(0, L"Program", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
      chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 60, owner, nullptr);
    });
    HWND popup = FindWindowW(menus::kPopupClass, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(query_target(), shell().colours());
    EXPECT_EQ(GetWindow(shell().root(), GW_HWNDNEXT), popup);
    EXPECT_EQ(query(), RGB(0x80, 0x10, 0x20));
    tap_at(230, 300);  // dismissed
    EXPECT_EQ(chosen.load(), 0);
  }
  DestroyMenu(menu);

  // Neither raising a topmost window later nor asking for the top of the
  // order puts anything above the shell's root.
  HWND later = make_window(WS_EX_TOPMOST);
  SetWindowPos(later, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(later);
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), shell().root());
  EXPECT_EQ(GetWindow(shell().root(), GW_HWNDNEXT), later);
  EXPECT_EQ(query_target(), shell().colours());
  DestroyWindow(later);
  DestroyWindow(box);
}

TEST_F(Shell, ATaskbarColourRepaintsAndTellsTheTopLevelWindows) {
  HWND program = make_window(0);
  HWND child = CreateWindowExW(0, L"Program", L"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                               program, nullptr, nullptr, nullptr);
  clock().settle();
  auto pixel = [&](int x, int y) { return grab(RECT{x, y, x + 1, y + 1}).pixel(0, 0); };
  EXPECT_EQ(pixel(3, 3), gdi::to_pixel(shell::kDefaultTaskbarColour));
  shell().set_taskbar_colour(RGB(0x20, 0x90, 0x40));
  clock().settle();
  EXPECT_EQ(pixel(3, 3), 0x209040u);
  EXPECT_EQ(shell().taskbar_colour(), RGB(0x20, 0x90, 0x40));
  // Posted to each top-level window of the program, not to its children.
  MSG msg;
  int posted = 0;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_SETTINGCHANGE) {
      EXPECT_EQ(msg.hwnd, program);
      EXPECT_NE(msg.hwnd, child);
      ++posted;
    }
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(g_setting_changes.load(), 1);
  DestroyWindow(program);
}

// The taskbar's clock as last drawn (the draw trace's last "H:MM" text).
std::string shown_clock() {
  std::string shown;
  for (const std::string& call : gdi::trace()) {
    const size_t open = call.find("DrawTextW(");
    const size_t quote = call.find('"');
    if (open != 0 || quote == std::string::npos) continue;
    const std::string text = call.substr(quote + 1, call.find('"', quote + 1) - quote - 1);
    if (text.size() >= 4 && text[text.size() - 3] == ':') shown = text;
  }
  return shown;
}

// The clock turns at the start of each minute of local time, also once the
// time has been set to the middle of a minute: each tick aims at the next
// whole minute as the time then is.
TEST_F(Shell, TheTaskbarClockTurnsAtEachWholeMinuteAfterTheTimeIsSet) {
  ASSERT_TRUE(clock().settle());  // the taskbar's first paint
  gdi::set_trace(true);
  ASSERT_TRUE(clock().advance(59999));
  EXPECT_EQ(shown_clock(), "");  // not drawn again within the minute
  ASSERT_TRUE(clock().advance(1));
  EXPECT_EQ(shown_clock(), "0:01");
  clock().set_local_time({2026, 1, 0, 1, 10, 30, 45, 0});  // its tick stays due at 2:00
  ASSERT_TRUE(clock().advance(59999));
  EXPECT_EQ(shown_clock(), "0:01");
  ASSERT_TRUE(clock().advance(1));  // 10:31:45
  EXPECT_EQ(shown_clock(), "10:31");
  ASSERT_TRUE(clock().advance(14999));
  EXPECT_EQ(shown_clock(), "10:31");
  ASSERT_TRUE(clock().advance(1));  // 10:32:00
  EXPECT_EQ(shown_clock(), "10:32");
  ASSERT_TRUE(clock().advance(60000));
  EXPECT_EQ(shown_clock(), "10:33");
  gdi::set_trace(false);
}

// The taskbar's picture: the theme colour with the clock (0:00 on the
// simulated device) at its right in white.
TEST_F(Shell, GoldenTaskbar) {
  struct Case {
    int width, height, taskbar;
    const char* file;
  };
  device_.remove_shell();
  for (const Case& c : {Case{240, 320, 26, "shell_taskbar_qvga.png"},
                        Case{480, 640, 52, "shell_taskbar_vga.png"}}) {
    sys().set_screen(c.width, c.height, c.taskbar);
    shell::Shell running;
    clock().settle();
    const gdi::Surface picture = grab(RECT{0, 0, c.width, c.taskbar});
    const std::string golden = std::string(KESTRUNE_GOLDEN_DIR "/") + c.file;
    if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
      ASSERT_EQ(test_support::error_line(gdi::write_png(picture, golden)), "");
    }
    const auto expected = gdi::read_png(golden);
    ASSERT_TRUE(expected) << test_support::error_line(expected)
                          << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
    const gdi::Comparison result = gdi::compare(picture, *expected, 40, kGoldenAllowedPixels);
    EXPECT_TRUE(result.matches) << c.file << ": " << result.summary;
    EXPECT_EQ(picture.pixel(c.width / 2, c.taskbar / 2),
              gdi::to_pixel(shell::kDefaultTaskbarColour));
    bool white = false;
    for (int x = c.width * 3 / 4; x < c.width; ++x)
      white = white || picture.pixel(x, c.taskbar / 2) == 0xFFFFFFu;
    EXPECT_TRUE(white) << "the clock";
  }
}

}  // namespace
}  // namespace shell_test
