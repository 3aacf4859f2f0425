// Z-order, hit-testing, input routing, painting and composition on the
// screen surface.
#include "platform/user/fixture.h"

namespace user_test {
namespace {

class Screen : public Device {
 protected:
  Screen() {
    register_class(L"Recorder");
    red_ = CreateSolidBrush(RGB(255, 0, 0));
    blue_ = CreateSolidBrush(RGB(0, 0, 255));
    register_class(L"Red", RecordingProc, red_);
    register_class(L"Blue", RecordingProc, blue_);
  }
  ~Screen() override {
    DeleteObject(red_);
    DeleteObject(blue_);
  }
  gdi::Pixel pixel(int x, int y) {
    auto surface = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    return surface->pixel(x, y);
  }
  std::string name_at(int x, int y) {
    HWND hwnd = sys().window_at(x, y);
    return hwnd ? narrow(text_of(hwnd)) : "none";
  }
  HBRUSH red_, blue_;
};

TEST_F(Screen, HitTestingFollowsZOrderVisibilityAndEnabling) {
  make(L"low", WS_VISIBLE, 0, 30, 100, 100);
  make(L"top", WS_VISIBLE, 0, 30, 50, 50, nullptr, WS_EX_TOPMOST);
  HWND high = make(L"high", WS_VISIBLE, 20, 40, 100, 100);  // newer, but below topmost
  make(L"child", WS_CHILD | WS_VISIBLE, 40, 45, 20, 20, high);
  make(L"deadchild", WS_CHILD | WS_VISIBLE | WS_DISABLED, 40, 10, 20, 20, high);
  make(L"overhang", WS_CHILD | WS_VISIBLE, 90, 90, 50, 50, high);  // sticks out of its parent
  make(L"hidden", 0, 0, 30, 240, 290);
  make(L"off", WS_VISIBLE | WS_DISABLED, 150, 200, 50, 50);
  struct Case {
    int x, y;
    const char* expected;
  };
  const Case cases[] = {
      {10, 40, "top"},  // topmost above the newer window
      {60, 120, "high"},  // the newer plain window above the older
      {5, 100, "low"},        {65, 90, "child"},  // children are hit inside their parent
      {65, 55, "high"},  // a disabled child leaves the tap to its parent
      {115, 135, "overhang"},  // inside both
      {125, 145, "none"},  // outside the parent: the child is clipped away
      {160, 210, "off"},  // window_at still names a disabled top-level window
      {230, 300, "none"},  // the hidden window is not there
  };
  for (const Case& c : cases) EXPECT_EQ(name_at(c.x, c.y), c.expected) << c.x << "," << c.y;
  // The window list, top-level windows top first.
  std::string order;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    order += narrow(text_of(w)) + " ";
  EXPECT_EQ(order, "top off hidden high low ");
  // Dropping topmost keeps the window at the top of the others.
  HWND top = FindWindowW(nullptr, L"top");
  SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(high, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(name_at(10, 40), "top");
  EXPECT_EQ(name_at(30, 90), "high");
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), high);
}

TEST_F(Screen, TheStylusStaysWithTheWindowItWentDownOn) {
  HWND left = make(L"left", WS_VISIBLE, 0, 30, 100, 100);
  HWND right = make(L"right", WS_VISIBLE, 100, 30, 100, 100);
  drain();
  take_log();
  sys().tap_down(10, 50);
  sys().tap_move(150, 60);
  sys().tap_up(160, 70);
  MSG msg;
  std::string got;
  while (PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_LBUTTONUP, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, left);
    got += std::string(message_name(msg.message)) + "(" + std::to_string(GET_X_LPARAM(msg.lParam)) +
           "," + std::to_string(GET_Y_LPARAM(msg.lParam)) + "," + std::to_string(msg.wParam) + ") ";
  }
  EXPECT_EQ(got, "down(10,20,1) move(150,30,1) up(160,40,0) ");
  sys().tap_down(110, 40);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, right);
  sys().tap_up(110, 40);
}

TEST_F(Screen, KeysGoToTheFocusWindow) {
  HWND main = make(L"main", WS_VISIBLE, 0, 30, 100, 100);
  HWND edit = make(L"edit", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, main);
  EXPECT_EQ(GetForegroundWindow(), main);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  drain();
  take_log();
  EXPECT_EQ(SetFocus(edit), main);
  EXPECT_EQ(take_log(), "killfocus:main setfocus:edit");
  sys().key_down(VK_DOWN);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, edit);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
}

TEST_F(Screen, ActivationMovesWithTheForegroundWindow) {
  HWND a = make(L"a", WS_VISIBLE, 0, 30, 100, 100);
  HWND b = make(L"b", WS_VISIBLE, 0, 30, 100, 100);
  HWND owned = make(L"owned", WS_VISIBLE, 0, 30, 10, 10, a);
  EXPECT_EQ(GetParent(owned), a);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), a);
  drain();
  take_log();
  // The lowest bit of the handle may be set; it names the same window.
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a) | 1)));
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(take_log().substr(0, 25), "activate:owned activate:a");
  // The window and the windows it owns come forward, owned ones above.
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), owned);
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  // A window that goes hands activation to the one active before it that
  // can still take it (its owner first), so keys keep a target.
  ShowWindow(a, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(a));
  EXPECT_EQ(GetForegroundWindow(), owned);
  ShowWindow(a, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), a);
  SetForegroundWindow(owned);
  DestroyWindow(owned);
  EXPECT_EQ(GetForegroundWindow(), a);  // the owner
  EnableWindow(b, FALSE);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), nullptr);  // b is disabled
  EnableWindow(b, TRUE);
  SetForegroundWindow(b);
  DestroyWindow(b);
  EXPECT_EQ(GetForegroundWindow(), nullptr);  // nothing visible left
}

TEST_F(Screen, PaintingErasesWithTheClassBrushAndValidates) {
  HWND hwnd = make(L"r", WS_VISIBLE, 10, 40, 100, 100, nullptr, 0, L"Red");
  EXPECT_EQ(take_log(), "create:r activate:r setfocus:r");
  EXPECT_EQ(drain(), "paint");
  EXPECT_EQ(take_log(), "paint:r erase:r");
  EXPECT_EQ(pixel(10, 40), 0xFF0000u);
  EXPECT_EQ(pixel(109, 139), 0xFF0000u);
  EXPECT_EQ(pixel(110, 140), 0xFFFFFFu);  // the desktop
  EXPECT_EQ(drain(), "");

  // A part without erase: WM_PAINT, no WM_ERASEBKGND, rcPaint is the part.
  RECT part{5, 6, 20, 30}, got;
  ASSERT_TRUE(InvalidateRect(hwnd, &part, FALSE));
  ASSERT_TRUE(GetUpdateRect(hwnd, &got, FALSE));
  EXPECT_TRUE(EqualRect(&got, &part));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  PAINTSTRUCT ps;
  ASSERT_NE(BeginPaint(hwnd, &ps), nullptr);
  EXPECT_TRUE(EqualRect(&ps.rcPaint, &part));
  EXPECT_FALSE(ps.fErase);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
  EXPECT_TRUE(EndPaint(hwnd, &ps));
  EXPECT_EQ(take_log(), "");

  // ValidateRect takes damage away again; UpdateWindow paints at once.
  InvalidateRect(hwnd, nullptr, TRUE);
  ValidateRect(hwnd, nullptr);
  EXPECT_EQ(drain(), "");
  InvalidateRect(hwnd, &part, TRUE);
  ASSERT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(take_log(), "paint:r erase:r");
  EXPECT_EQ(drain(), "");
}

// Every DC taken is given back: a window's, the screen's and a paint's,
// taken and given back again and again, leave as many open as before, in
// the window system and in the GDI, and one given back twice is refused
// the second time.
TEST_F(Screen, DcsGivenBackAreGone) {
  HWND hwnd = make(L"r", WS_VISIBLE, 10, 40, 100, 100, nullptr, 0, L"Red");
  drain();
  take_log();
  const size_t dcs = sys().open_dc_count(), objects = gdi::object_count();
  for (int round = 0; round < 3; ++round) {
    for (HWND target : {hwnd, HWND{}}) {
      HDC dc = GetDC(target);
      ASSERT_NE(dc, nullptr);
      EXPECT_EQ(sys().open_dc_count(), dcs + 1);
      EXPECT_EQ(ReleaseDC(target, dc), 1);
      EXPECT_EQ(ReleaseDC(target, dc), 0);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    ASSERT_TRUE(UpdateWindow(hwnd));
    EXPECT_EQ(take_log(), "paint:r erase:r");
  }
  EXPECT_EQ(sys().open_dc_count(), dcs);
  EXPECT_EQ(gdi::object_count(), objects);
}

// The frames around a client area: WS_BORDER a black line, WS_EX_STATICEDGE
// a sunken one (dark along the top and left, light along the bottom and
// right). Either takes one pixel from each side of the client.
TEST_F(Screen, BorderAndStaticEdgeFrameTheClient) {
  struct Case {
    DWORD style, ex_style;
    gdi::Pixel top_left, bottom_right;
  };
  const Case cases[] = {{WS_BORDER, 0, 0x000000, 0x000000},
                        {0, WS_EX_STATICEDGE, 0x808080, 0xC0C0C0}};
  for (const Case& c : cases) {
    HWND hwnd = make(L"r", WS_VISIBLE | c.style, 10, 40, 100, 50, nullptr, c.ex_style, L"Red");
    drain();
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 98);
    EXPECT_EQ(client.bottom, 48);
    EXPECT_EQ(pixel(10, 60), c.top_left);  // the left edge
    EXPECT_EQ(pixel(50, 40), c.top_left);  // the top edge
    EXPECT_EQ(pixel(109, 60), c.bottom_right);
    EXPECT_EQ(pixel(50, 89), c.bottom_right);
    EXPECT_EQ(pixel(11, 41), 0xFF0000u);  // the client
    DestroyWindow(hwnd);
    drain();
  }
}

LRESULT CALLBACK NeverValidates(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) return 0;
  return DefWindowProcW(hwnd, m, w, l);
}

TEST_F(Screen, AProcedureThatNeverValidatesDoesNotSpin) {
  register_class(L"Lazy", NeverValidates);
  HWND hwnd = make(L"", WS_VISIBLE, 0, 30, 50, 50, nullptr, 0, L"Lazy");
  EXPECT_EQ(drain(), "paint");
  EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));  // still damaged, just not offered
  InvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_EQ(drain(), "paint");
}

TEST_F(Screen, OverlappingWindowsComeOutInZOrder) {
  HWND low = make(L"low", WS_VISIBLE, 0, 30, 100, 100, nullptr, 0, L"Red");
  HWND high = make(L"high", WS_VISIBLE, 50, 60, 100, 100, nullptr, 0, L"Blue");
  drain();
  EXPECT_EQ(pixel(75, 80), 0x0000FFu);
  // Repainting the lower window must not leave it on top.
  InvalidateRect(low, nullptr, TRUE);
  EXPECT_EQ(drain(), "paint paint");
  EXPECT_EQ(pixel(75, 80), 0x0000FFu);
  EXPECT_EQ(pixel(25, 40), 0xFF0000u);
  // Hiding the upper one uncovers the lower one and the desktop.
  ShowWindow(high, SW_HIDE);
  drain();
  EXPECT_EQ(pixel(75, 80), 0xFF0000u);
  EXPECT_EQ(pixel(140, 150), 0xFFFFFFu);
  // Moving the lower one away repaints it at its new place.
  MoveWindow(low, 120, 200, 50, 50, TRUE);
  drain();
  EXPECT_EQ(pixel(25, 40), 0xFFFFFFu);
  EXPECT_EQ(pixel(130, 210), 0xFF0000u);
}

TEST_F(Screen, ChildrenPaintInsideTheirParent) {
  HWND parent = make(L"p", WS_VISIBLE, 0, 30, 100, 100, nullptr, 0, L"Red");
  HWND child = make(L"c", WS_CHILD | WS_VISIBLE, 80, 80, 50, 50, parent, 0, L"Blue");
  drain();
  EXPECT_EQ(pixel(90, 120), 0x0000FFu);  // the child, over its parent
  EXPECT_EQ(pixel(110, 120), 0xFFFFFFu);  // clipped at the parent's edge
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 80);
  EXPECT_EQ(p.y, 110);
  // The parent repainting draws around its child, which needs no repaint:
  // a child's pixels are only ever its own.
  InvalidateRect(parent, nullptr, TRUE);
  EXPECT_EQ(drain(), "paint");
  EXPECT_EQ(pixel(90, 120), 0x0000FFu);
  EXPECT_EQ(pixel(70, 120), 0xFF0000u);
}

TEST_F(Screen, TheWindowListNamesEveryWindow) {
  HWND bar = make(L"bar", WS_VISIBLE, 0, 0, 240, 26, nullptr, WS_EX_TOPMOST);
  make(L"57%", WS_CHILD | WS_VISIBLE, 65, 2, 35, 25, bar, 0, L"STATIC");
  make(L"Kestrune", 0, 0, 26, 240, 294);
  // A title of two lines, a quote and a tab: escaped as the console's
  // replies escape, so that one window stays one line and nothing is lost.
  HWND about = make(L"(C) 2024\nTarnwick \"x\"\t\x01", 0, 0, 26, 240, 294);
  char expected[500];
  std::snprintf(
      expected, sizeof expected,
      "0x%08llx Recorder \"bar\" 0,0,240,26 visible topmost\n"
      "  0x%08llx STATIC \"57%%\" 65,2,100,27 visible\n"
      "0x%08llx Recorder \"(C) 2024\\nTarnwick \\\"x\\\"\\t\\x01\" 0,26,240,320 hidden\n"
      "0x%08llx Recorder \"Kestrune\" 0,26,240,320 hidden\n",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bar)),
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetWindow(bar, GW_CHILD))),
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(about)),
      static_cast<unsigned long long>(
          reinterpret_cast<uintptr_t>(FindWindowW(nullptr, L"Kestrune"))));
  EXPECT_EQ(sys().window_list(), expected);
}

}  // namespace
}  // namespace user_test
