// The control classes driven by stylus and keys on one thread, with a
// parent that records what its controls tell it.
#include <gtest/gtest.h>

#include <string>

#include "controls/controls.h"
#include "device/controls.h"
#include "device/gdi.h"
#include "device/kernel.h"
#include "device/user.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "support/device.h"
#include "user/window_system.h"

namespace {

std::string g_heard;

void hear(const std::string& what) { g_heard += (g_heard.empty() ? "" : " ") + what; }

// Records WM_COMMAND as "command ID CODE" and scrolls as "hscroll CODE".
LRESULT CALLBACK ParentProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      hear("command " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
      return 0;
    case WM_HSCROLL:
      hear("hscroll " + std::to_string(w));
      return 0;
    case WM_VSCROLL:
      hear("vscroll " + std::to_string(w));
      return 0;
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

class Controls : public testing::Test {
 protected:
  Controls() {
    g_heard.clear();
    EXPECT_TRUE(controls::register_classes());
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = L"Parent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, L"Parent", L"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                              nullptr, nullptr);
  }

  HWND make(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
            int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }

  void pump() {
    MSG msg;
    for (int guard = 0; guard < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // A tap at a point of the parent's client area.
  void tap(int x, int y) {
    sys().tap_down(x, y + 26);
    sys().tap_up(x, y + 26);
    pump();
  }
  void key(int vk) {
    sys().key_down(vk);
    sys().key_up(vk);
    pump();
  }
  std::string heard() {
    std::string out = g_heard;
    g_heard.clear();
    return out;
  }
  std::wstring text(HWND hwnd) {
    wchar_t buffer[64] = {};
    GetWindowTextW(hwnd, buffer, 64);
    return buffer;
  }

  test_support::Device device_{{.screen = test_support::kSmallScreen}};
  user::WindowSystem& sys() { return device_.windows(); }
  kernel::Clock& clock() { return device_.clock(); }
  HWND parent_ = nullptr;
};

TEST_F(Controls, RegisteringTwiceChangesNothing) {
  EXPECT_TRUE(controls::register_classes());
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"button";
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(Controls, PushButtonClicksOnTapInsideAndOnSpace) {
  HWND button = make(L"BUTTON", L"Close", BS_DEFPUSHBUTTON, 20, 20, 100, 30, 7);
  ASSERT_NE(button, nullptr);
  pump();
  tap(30, 30);
  EXPECT_EQ(heard(), "command 7 0");
  EXPECT_EQ(GetFocus(), button);  // a tap takes the focus
  // Down inside, up outside: no click.
  sys().tap_down(30, 56);
  sys().tap_move(200, 250);
  sys().tap_up(200, 250);
  pump();
  EXPECT_EQ(heard(), "");
  key(VK_SPACE);
  EXPECT_EQ(heard(), "command 7 0");
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(heard(), "command 7 0");
  EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
}

TEST_F(Controls, AutoCheckBoxTogglesBeforeTelling) {
  HWND box = make(L"BUTTON", L"Log", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 100, 16, 1019);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  tap(15, 15);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(heard(), "command 1019 0");
  key(VK_SPACE);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(heard(), "command 1019 0");  // setting it says nothing
  // A push button has no check state.
  HWND push = make(L"BUTTON", L"OK", BS_PUSHBUTTON, 10, 40, 50, 20, 1);
  SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// A check box that loses the focus, or toggles, paints over its whole
// client: the focus frame goes, and the text is drawn once on white (drawn
// again over itself, its antialiased edges would darken).
TEST_F(Controls, CheckBoxRepaintsItsWholeClient) {
  HWND first = make(L"BUTTON", L"Reboot", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 100, 16, 1);
  make(L"BUTTON", L"Log", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 40, 100, 16, 2);
  pump();
  auto pixel = [&](int x, int y) {
    auto surface = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    return surface->pixel(x, y + 26);
  };
  // On a box's focus frame's top edge, past its text.
  auto top_edge = [&](int y) { return pixel(100, y); };
  // The first box's text, inside its client.
  auto text_ink = [&] {
    long ink = 0;
    for (int y = 1; y < 15; ++y)
      for (int x = 16; x < 98; ++x) ink += 0xFF - (pixel(10 + x, 10 + y) & 0xFF);
    return ink;
  };
  const long once = text_ink();
  ASSERT_GT(once, 0);
  const gdi::Pixel white = 0xFFFFFF;
  ASSERT_EQ(top_edge(10), white);
  tap(15, 15);
  ASSERT_EQ(GetFocus(), first);
  EXPECT_NE(top_edge(10), white);  // the focus frame
  tap(15, 45);  // the focus goes to the other box
  EXPECT_EQ(top_edge(10), white);
  EXPECT_NE(top_edge(40), white);
  tap(15, 15);
  tap(15, 45);  // toggled twice, focused and unfocused twice
  EXPECT_EQ(text_ink(), once);
}

TEST_F(Controls, NumberEditRefusesWhatIsNotADigit) {
  HWND edit = make(L"EDIT", L"", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER, 10, 10, 60, 18, 1012);
  SetFocus(edit);
  heard();
  for (int vk : {int{'1'}, int{'X'}, int{'2'}, VK_SPACE, int{'3'}}) key(vk);
  EXPECT_EQ(text(edit), L"123");
  EXPECT_EQ(heard(), "command 1012 768 command 1012 768 command 1012 768");  // EN_CHANGE each
  key(VK_BACK);
  EXPECT_EQ(text(edit), L"12");
  key(VK_HOME);
  key('9');
  EXPECT_EQ(text(edit), L"912");
  key(VK_DELETE);
  EXPECT_EQ(text(edit), L"92");
  // Text set by the program is taken as it is; the caret goes to the start.
  SetWindowTextW(edit, L"ab");
  EXPECT_EQ(text(edit), L"ab");
  SendMessageW(edit, EM_SETSEL, 0, -1);
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(0, 2));
  key('5');  // replaces the selection
  EXPECT_EQ(text(edit), L"5");
}

TEST_F(Controls, EditLimitsAndFitsItsText) {
  HWND limited = make(L"EDIT", L"", ES_AUTOHSCROLL, 10, 10, 100, 18, 1);
  SendMessageW(limited, EM_LIMITTEXT, 3, 0);
  for (wchar_t c : std::wstring(L"abcdef")) SendMessageW(limited, WM_CHAR, c, 0);
  EXPECT_EQ(text(limited), L"abc");
  // Without ES_AUTOHSCROLL typing stops once the field is full.
  HWND narrow = make(L"EDIT", L"", ES_CENTER, 10, 40, 24, 18, 2);
  for (int i = 0; i < 20; ++i) SendMessageW(narrow, WM_CHAR, L'8', 0);
  const size_t fitted = text(narrow).size();
  EXPECT_GE(fitted, 1u);
  EXPECT_LT(fitted, 6u);
  // With it the text goes on.
  HWND scrolling = make(L"EDIT", L"", ES_AUTOHSCROLL, 10, 70, 24, 18, 3);
  for (int i = 0; i < 20; ++i) SendMessageW(scrolling, WM_CHAR, L'8', 0);
  EXPECT_EQ(text(scrolling).size(), 20u);
}

TEST_F(Controls, ScrollBarSendsLineAndPageCodesThenEnd) {
  // 100 x 16: arrows of 16 pixels at each end, the track between.
  HWND bar = make(L"SCROLLBAR", L"", SBS_HORZ, 10, 10, 100, 16, 1001);
  struct Case {
    int x;
    const char* expected;
  };
  const Case cases[] = {
      {12, "hscroll 0 hscroll 8"},  // left arrow
      {105, "hscroll 1 hscroll 8"},  // right arrow
      {40, "hscroll 2 hscroll 8"},  // track, left half
      {80, "hscroll 3 hscroll 8"},  // track, right half
  };
  for (const Case& c : cases) {
    tap(c.x, 18);
    EXPECT_EQ(heard(), c.expected) << "at x " << c.x;
  }
  HWND vertical = make(L"SCROLLBAR", L"", SBS_VERT, 150, 10, 20, 30, 1013);
  tap(160, 12);
  tap(160, 38);
  EXPECT_EQ(heard(), "vscroll 0 vscroll 8 vscroll 1 vscroll 8");
  // Held down, the code repeats after 400 ms, then every 100 ms.
  sys().tap_down(160, 12 + 26);
  pump();
  ASSERT_TRUE(clock().advance(399));
  pump();
  EXPECT_EQ(heard(), "vscroll 0");
  ASSERT_TRUE(clock().advance(1));
  pump();
  ASSERT_TRUE(clock().advance(100));
  pump();
  sys().tap_up(160, 12 + 26);
  pump();
  EXPECT_EQ(heard(), "vscroll 0 vscroll 0 vscroll 8");
  (void)bar;
  (void)vertical;
}

TEST_F(Controls, StaticTakesItsIconsSize) {
  HICON icon = controls::system_icon(0x40, 96);
  ASSERT_NE(icon, nullptr);
  HWND picture = make(L"STATIC", L"", SS_ICON, 5, 5, 10, 10, -1);
  EXPECT_EQ(SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
  RECT r;
  GetClientRect(picture, &r);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 32);
  EXPECT_EQ(SendMessageW(picture, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  // Centred instead, it keeps its size.
  HWND centred = make(L"STATIC", L"", SS_ICON | SS_CENTERIMAGE, 50, 5, 60, 40, -1);
  SendMessageW(centred, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  GetClientRect(centred, &r);
  EXPECT_EQ(r.right, 60);
  // The icon is drawn: its middle is the information blue, its corner the
  // white background.
  pump();
  auto screen = sys().screen_surface();
  auto drawing = gdi::lock_drawing();
  EXPECT_EQ(screen->pixel(5 + 4, 26 + 5 + 16), 0x1E5AC8u);
  EXPECT_EQ(screen->pixel(5, 26 + 5), 0xFFFFFFu);
}

// A control's font and its own state are kept apart: setting one leaves
// the other as it was.
TEST_F(Controls, AFontAndAControlsStateAreKeptApart) {
  LOGFONTW lf{};
  lf.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&lf);
  const auto font_of = [](HWND hwnd) {
    return reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  };
  HWND box = make(L"BUTTON", L"Log", BS_AUTOCHECKBOX, 10, 10, 100, 16, 1);
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(font_of(box), font);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  HWND edit = make(L"EDIT", L"abcd", 0, 10, 40, 100, 20, 2);
  SendMessageW(edit, EM_SETSEL, 1, 3);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(1, 3));
  SendMessageW(edit, EM_SETSEL, 2, 4);
  EXPECT_EQ(font_of(edit), font);
  DestroyWindow(box);
  DestroyWindow(edit);
  DeleteObject(font);
}

TEST_F(Controls, FontsAreKeptAndDrawIconRefusesStrangers) {
  HWND label = make(L"STATIC", L"Text", SS_CENTER, 5, 5, 60, 20, -1);
  EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), 0);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&lf);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  HDC dc = GetDC(parent_);
  EXPECT_FALSE(DrawIcon(dc, 0, 0, reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1234))));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DrawIcon(dc, 0, 0, controls::system_icon(0x10, 96)));
  ReleaseDC(parent_, dc);
  EXPECT_EQ(controls::system_icon(0x50, 96), nullptr);
}

}  // namespace
