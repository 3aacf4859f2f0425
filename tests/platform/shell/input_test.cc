// The shell calls the program makes: the hold gesture, the menu bar and
// its commands, full-screen dialogs with the "ok" button, activation.
#include "platform/shell/fixture.h"

#include "user/window_view.h"

namespace shell_test {
namespace {

// What PressProc last saw. The values are atomic because the procedure can run on a Program's
// thread while the test reads them on its own. A gesture of -1 means that no result has come back
// yet.
std::atomic<long> g_gesture{-1};
std::atomic<WPARAM> g_command{0};
std::atomic<LPARAM> g_command_lparam{-1};
std::atomic<int> g_commands{0};

// A stylus press runs the recogniser as the program's indicator does.
LRESULT CALLBACK PressProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN) {
    SHRGINFO info{};
    // The record size the call accepts; GestureBadCalls shows 19 being refused.
    info.cbSize = 20;
    info.hwndClient = hwnd;
    info.ptDown = {LOWORD(l), HIWORD(l)};
    // Asks for the gesture as the return value instead of a notification to the window.
    info.dwFlags = SHRG_RETURNCMD;
    // Stored only when the recogniser returns, so a call still waiting for the stylus leaves -1
    // behind.
    g_gesture = static_cast<long>(SHRecognizeGesture(&info));
    return 0;
  }
  // Records the command and still falls through to the default procedure.
  if (m == WM_COMMAND) {
    g_command = w;
    g_command_lparam = l;
    ++g_commands;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

class Input : public Device {
 protected:
  // The globals outlive each test, so they are put back here. The base class is built first, so
  // the device exists by the time the window class is registered.
  Input() {
    g_gesture = -1;
    g_command = 0;
    g_commands = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PressProc;
    wc.lpszClassName = L"Press";
    RegisterClassW(&wc);
  }
  // The window belongs to the thread that calls this. Tests that need its messages handled call it
  // from a Program's setup, which then runs the message loop.
  static HWND make_main() {
    return CreateWindowExW(0, L"Press", L"main", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(Input, GestureTable) {
  // The window needs a thread of its own: its procedure sits in the recogniser while the test
  // moves the stylus and the clock.
  Program program([] { make_main(); });
  struct Case {
    const char* what;
    std::function<void(Input&)> act;
    long expected;
  };
  // The cases fix the limits: a hold counts at 500 ms but not at 499, a wobble of 3 pixels is
  // forgiven, and a move of 10 or more ends the gesture.
  const Case cases[] = {
      {"a tap", [](Input& t) { t.tap_at(100, 100); }, 0},
      {"a hold of 500 ms",
       [](Input& t) {
         t.sys().tap_down(100, 100);
         t.clock().advance(500);
       },
       GN_CONTEXTMENU},
      {"released at 499 ms",
       [](Input& t) {
         t.sys().tap_down(100, 100);
         t.clock().advance(499);
         t.sys().tap_up(100, 100);
         t.clock().settle();
       },
       0},
      {"moved away",
       [](Input& t) {
         t.sys().tap_down(100, 100);
         t.clock().advance(200);
         // The stylus is still down when the result is checked, so the move alone must make the
         // recogniser return 0.
         t.sys().tap_move(110, 100);
         t.clock().settle();
       },
       0},
      {"a small wobble, then moved away",
       [](Input& t) {
         t.sys().tap_down(100, 100);
         t.clock().advance(100);
         t.sys().tap_move(102, 100);
         t.clock().settle();
         t.sys().tap_move(120, 100);  // joins the unread wobble
         t.clock().settle();
       },
       0},
      {"a hold with a small wobble",
       [](Input& t) {
         t.sys().tap_down(100, 100);
         t.clock().advance(200);
         t.sys().tap_move(103, 98);
         // 200 ms before the wobble and 300 after make 500, so a small move doesn't start the time
         // again.
         t.clock().advance(300);
       },
       GN_CONTEXTMENU},
      {"a right click from the display",
       [](Input& t) {
         // No 500 ms are advanced here: the shell's hold is taken for the gesture without the
         // wait.
         t.shell().hold(100, 100);
         t.clock().settle();
       },
       GN_CONTEXTMENU},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so an answer left by the one before can't pass for this one.
    g_gesture = -1;
    c.act(*this);
    EXPECT_EQ(g_gesture.load(), c.expected) << c.what;
    // Some cases leave the stylus down; lifting it lets the next one start with a fresh press.
    sys().tap_up(100, 100);
    clock().advance(1000);  // past any hold mark
  }
  // A right click marks only its own press.
  shell().hold(150, 150);
  clock().advance(2000);
  // Forgets the result of the right click itself, so that only the plain tap is judged.
  g_gesture = -1;
  tap_at(150, 150);
  EXPECT_EQ(g_gesture.load(), 0) << "a stale mark";
}

TEST_F(Input, GestureBadCalls) {
  SHRGINFO info{};
  info.cbSize = 19;
  // Clears the last error, so a code left by an earlier call can't satisfy the check.
  SetLastError(0);
  EXPECT_EQ(SHRecognizeGesture(&info), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SHRecognizeGesture(nullptr), 0u);
  info.cbSize = 20;
  // A handle value that stands for no window, so the window check fails and not the size check.
  info.hwndClient = reinterpret_cast<HWND>(0x40);
  EXPECT_EQ(SHRecognizeGesture(&info), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Not even a hold standing at the point given makes a bad window's press
  // a gesture.
  info.ptDown = {10, 40};
  // Placed before the error is cleared, so whatever the hold sets can't be mistaken for the
  // recogniser's own error.
  shell().hold(10, 40);
  SetLastError(0);
  EXPECT_EQ(SHRecognizeGesture(&info), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A record that is valid but for what the caller passes; MenuBarFailures then spoils its size on
// purpose.
SHMENUBARINFO bar_info(HWND parent, UINT id) {
  SHMENUBARINFO info{};
  info.cbSize = 36;
  info.hwndParent = parent;
  info.nToolBarId = id;
  return info;
}

TEST_F(Input, MenuBarFromTheResource) {
  HWND main = make_main();
  SHMENUBARINFO info = bar_info(main, 102);
  ASSERT_TRUE(SHCreateMenuBar(&info));
  RECT r;
  GetWindowRect(info.hwndMB, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320);
  // The bar is 26 pixels high and fills the width at the bottom of the 240 by 320 screen.
  EXPECT_EQ(r.top, 320 - 26);
  HWND button = find_child(info.hwndMB, L"Options");
  EXPECT_NE(button, nullptr);
  EXPECT_EQ(GetParent(info.hwndMB), main) << "owned by its parent";
  // The bar follows its parent out of sight and back.
  ShowWindow(main, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(info.hwndMB));
  ShowWindow(main, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(info.hwndMB));
  DestroyWindow(main);
  // Destroying the owner takes the bar with it, so the test has no bar to destroy itself.
  EXPECT_FALSE(IsWindow(info.hwndMB));
}

TEST_F(Input, MenuBarFailures) {
  HWND main = make_main();
  struct Case {
    DWORD size;
    UINT id;
    DWORD error;
    const char* what;
  };
  const Case cases[] = {
      {36, 999, ERROR_RESOURCE_NAME_NOT_FOUND, "no such resource"},
      {36, 103, ERROR_INVALID_DATA, "fewer buttons than announced"},
      {36, 104, ERROR_INVALID_DATA, "a pop-up the menu lacks"},
      {36, 106, ERROR_INVALID_DATA, "a missing caption"},
      {35, 102, ERROR_INVALID_PARAMETER, "a short record"},
  };
  for (const Case& c : cases) {
    SHMENUBARINFO info = bar_info(main, c.id);
    info.cbSize = c.size;
    // A junk handle, so finding null afterwards proves that the failed call cleared the field.
    info.hwndMB = reinterpret_cast<HWND>(0x1234);
    SetLastError(0);
    EXPECT_FALSE(SHCreateMenuBar(&info)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(info.hwndMB, nullptr) << c.what;
  }
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
  // The resource is a good one, so only the missing parent can make this fail.
  SHMENUBARINFO orphan = bar_info(nullptr, 102);
  EXPECT_FALSE(SHCreateMenuBar(&orphan));
  // A call that fails partway must not leave a half-built bar behind.
  EXPECT_EQ(FindWindowW(L"MenuBar", nullptr), nullptr);
  DestroyWindow(main);
}

TEST_F(Input, MenuBarButtonsSendTheirCommandsToTheParent) {
  // Declared before the program, so it outlives the thread that writes to it by reference.
  std::atomic<HWND> bar{nullptr};
  // The bar is made on the program's thread, whose loop then serves the taps. The constructor
  // settles the clock before it returns, and the handle is read after that.
  Program program([&] {
    SHMENUBARINFO info = bar_info(make_main(), 105);
    SHCreateMenuBar(&info);
    bar = info.hwndMB;
  });
  ASSERT_NE(bar.load(), nullptr);
  // The drop-down opens the menu's pop-up above the bar.
  tap(find_child(bar, L"Options"));
  HWND popup = FindWindowW(L"PopupMenu", nullptr);
  ASSERT_NE(popup, nullptr);
  RECT menu, strip;
  GetWindowRect(popup, &menu);
  GetWindowRect(bar, &strip);
  // The pop-up stands directly on the bar, flush with the left edge of the screen.
  EXPECT_EQ(menu.bottom, strip.top);
  EXPECT_EQ(menu.left, 0);
  tap(find_child(popup, L"About"));
  EXPECT_EQ(FindWindowW(L"PopupMenu", nullptr), nullptr);
  // The low word is the item's id and the high word is 0, as for a menu choice.
  EXPECT_EQ(g_command.load(), MAKEWPARAM(40003, 0));
  // Dismissed: nothing is sent.
  tap(find_child(bar, L"Options"));
  // A tap outside the pop-up closes it without a choice, so the count stays at the one command
  // from About.
  tap_at(200, 60);
  EXPECT_EQ(g_commands.load(), 1);
  // A plain button sends its own command.
  tap(find_child(bar, L"Done"));
  EXPECT_EQ(g_command.load(), MAKEWPARAM(40077, 0));
  EXPECT_EQ(g_command_lparam.load(), 0) << "a menu command, from no control";
  EXPECT_EQ(g_commands.load(), 2);
}

// A bar button is its caption's width with 8 pixels each side (40 at
// least), light grey with black text; held down it is dark blue with white
// text, and lifted it is grey again, the other buttons with it.
TEST_F(Input, MenuBarButtonsFitTheirCaptionsAndShowThePress) {
  std::atomic<HWND> bar{nullptr};
  Program program([&] {
    SHMENUBARINFO info = bar_info(make_main(), 105);
    SHCreateMenuBar(&info);
    bar = info.hwndMB;
  });
  ASSERT_NE(bar.load(), nullptr);
  HWND options = find_child(bar, L"Options"), done = find_child(bar, L"Done");
  // The captions are measured in 12 pixel bold Tahoma; another font here would give other widths
  // than the bar's.
  LOGFONTW lf{};
  lf.lfHeight = -12;
  lf.lfWeight = FW_BOLD;
  wcscpy(lf.lfFaceName, L"Tahoma");
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, CreateFontIndirectW(&lf));
  for (HWND button : {options, done}) {
    const std::wstring caption = text_of(button);
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    RECT r;
    GetWindowRect(button, &r);
    // A caption 50 pixels wide needs a button of 66; one of 20 would need 36 and is widened to 40.
    EXPECT_EQ(r.right - r.left, std::max<LONG>(40, extent.cx + 16))
        << std::string(caption.begin(), caption.end());
  }
  // Putting the old font back returns the one made above, which may be deleted only once it is out
  // of the DC.
  DeleteObject(SelectObject(dc, old));
  ReleaseDC(nullptr, dc);

  // The button's corner, and whether any of its text is white.
  auto look = [&](HWND button) {
    RECT r;
    GetWindowRect(button, &r);
    const gdi::Surface s = grab(r);
    bool white = false;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) white = white || s.pixel(x, y) == 0xFFFFFF;
    return std::make_pair(s.pixel(1, 1), white);
  };
  const auto plain = std::make_pair(gdi::Pixel{0xD8D8D8}, false);
  EXPECT_EQ(look(done), plain);
  RECT r;
  GetWindowRect(done, &r);
  sys().tap_down(r.left + 5, r.top + 5);
  clock().settle();
  EXPECT_EQ(look(done), std::make_pair(gdi::Pixel{0x103070}, true));
  EXPECT_EQ(look(options), plain);
  sys().tap_up(r.left + 5, r.top + 5);
  clock().settle();
  // Forces a fresh paint, so the grey seen below is what the buttons draw now and not what was
  // left on the screen.
  InvalidateRect(bar, nullptr, TRUE);
  InvalidateRect(options, nullptr, TRUE);
  clock().settle();
  EXPECT_EQ(look(done), plain);
  EXPECT_EQ(look(options), plain);
}

TEST_F(Input, FullScreenDialogWithAnOkButton) {
  Program program([] {
    // Made small and off the corner, so the size checked below can only come from SHInitDialog.
    HWND dialog = CreateWindowExW(0, L"Press", L"Configuration", WS_POPUP | WS_VISIBLE, 20, 60, 200,
                                  150, nullptr, nullptr, nullptr, nullptr);
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog,
                       SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
    SHInitDialog(&info);
  });
  HWND dialog = FindWindowW(L"Press", L"Configuration");
  RECT r;
  GetWindowRect(dialog, &r);
  EXPECT_EQ(r.left, 0);
  // Full screen still leaves the top 26 pixels to the taskbar.
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320);
  HWND ok = find_child(dialog, L"ok");
  ASSERT_NE(ok, nullptr);
  RECT button;
  GetWindowRect(ok, &button);
  // The button sits in the dialog's top right corner, just under the taskbar.
  EXPECT_EQ(button.right, 240);
  EXPECT_EQ(button.top, 26);
  // White text on the taskbar's colour.
  const gdi::Surface picture = grab(button);
  // Opposite corners are compared, which shows the colour reaching across the whole button.
  EXPECT_EQ(picture.pixel(0, 0), gdi::to_pixel(shell::kDefaultTaskbarColour));
  EXPECT_EQ(picture.pixel(picture.width() - 1, picture.height() - 1),
            gdi::to_pixel(shell::kDefaultTaskbarColour));
  bool white = false;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) white = white || picture.pixel(x, y) == 0xFFFFFF;
  EXPECT_TRUE(white);
  // Its paint was ended: the button keeps what it drew, and gave its DC back.
  const std::optional<user::PaintView> drawn = user::last_paint(sys(), ok);
  ASSERT_TRUE(drawn && !drawn->drawing.texts.empty());
  EXPECT_EQ(drawn->drawing.texts[0].text, L"ok");
  EXPECT_EQ(sys().open_dc_count(), 0u);
  // The button must reach the dialog's procedure as a single WM_COMMAND with id 1.
  tap(ok);
  EXPECT_EQ(LOWORD(g_command.load()), 1) << "IDOK";
  EXPECT_EQ(g_commands.load(), 1);
}

TEST_F(Input, DialogAndActivationBadCalls) {
  EXPECT_FALSE(SHInitDialog(nullptr));
  SHINITDLGINFO info{SHIDIM_FLAGS, reinterpret_cast<HWND>(0x48), SHIDIF_SIZEDLGFULLSCREEN};
  // The flags are valid, so the failure comes from a handle that stands for no window.
  EXPECT_FALSE(SHInitDialog(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SHACTIVATEINFO activate{};
  activate.cbSize = 12;
  // A null window is accepted here: the call only notes in the record whether the program is
  // active.
  EXPECT_TRUE(SHHandleWMActivate(nullptr, WA_ACTIVE, 0, &activate, 0));
  EXPECT_EQ(activate.fActive, 1u);
  EXPECT_TRUE(SHHandleWMActivate(nullptr, WA_INACTIVE, 0, &activate, 0));
  EXPECT_EQ(activate.fActive, 0u);
  EXPECT_TRUE(SHHandleWMSettingChange(nullptr, 0, 0, &activate));
  // Too short a record is refused, where 12 was accepted above.
  activate.cbSize = 8;
  EXPECT_FALSE(SHHandleWMActivate(nullptr, WA_ACTIVE, 0, &activate, 0));
  EXPECT_FALSE(SHHandleWMSettingChange(nullptr, 0, 0, nullptr));
}

}  // namespace
}  // namespace shell_test
