// Where windows are: what a window hears when its place, size or
// visibility changes, the z-order SetWindowPos asks for, the edges of a
// window's rectangle, the update region's sums, keys at the ends of their
// range, and the activation history.
#include "platform/user/fixture.h"
#include "user/control.h"

namespace user_test {
namespace {

// Logs what a window hears of its own geometry.
LRESULT CALLBACK GeometryProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_MOVE:
      log("move " + std::to_string(GET_X_LPARAM(l)) + "," + std::to_string(GET_Y_LPARAM(l)));
      break;
    case WM_SIZE:
      log("size " + std::to_string(LOWORD(l)) + "x" + std::to_string(HIWORD(l)));
      break;
    case WM_SHOWWINDOW:
      log(w ? "shown" : "hidden");
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

class Geometry : public Device {
 protected:
  Geometry() {
    register_class(L"Recorder");
    register_class(L"Geometry", GeometryProc);
  }
  // The top-level windows' texts, top first.
  std::string order() {
    std::string out;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      out += (out.empty() ? "" : " ") + narrow(text_of(w));
    return out;
  }
};

TEST_F(Geometry, AWindowHearsWhatChangedOfItsPlaceSizeAndVisibility) {
  HWND hwnd = make(L"w", WS_VISIBLE, 10, 30, 50, 40, nullptr, 0, L"Geometry");
  EXPECT_EQ(take_log(), "size 50x40 move 10,30 shown");
  struct Case {
    int x, y, width, height;
    UINT flags;
    const char* heard;
  };
  const UINT kKeep = SWP_NOZORDER | SWP_NOACTIVATE;
  const Case cases[] = {
      {20, 30, 50, 40, kKeep, "move 20,30"},
      {20, 30, 60, 40, kKeep, "size 60x40"},
      {0, 26, 10, 12, kKeep, "move 0,26 size 10x12"},
      {0, 26, 10, 12, kKeep, ""},  // nothing changed
      {5, 5, 5, 5, kKeep | SWP_NOMOVE | SWP_NOSIZE, ""},
      {0, 0, 0, 0, kKeep | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW, "hidden"},
      {0, 0, 0, 0, kKeep | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW, ""},
      {1, 27, 0, 0, kKeep | SWP_NOSIZE | SWP_SHOWWINDOW, "move 1,27 shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heard);
    EXPECT_TRUE(SetWindowPos(hwnd, nullptr, c.x, c.y, c.width, c.height, c.flags));
    EXPECT_EQ(take_log(), c.heard);
  }
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

// Top-level windows a, b, c made in that order (c on top), and t topmost.
TEST_F(Geometry, SetWindowPosPutsAWindowWhereAsked) {
  struct Case {
    const char* window;
    HWND after;
    const char* after_name;  // the window it goes below, instead of `after`
    const char* order;
    const char* topmost;
  };
  const Case cases[] = {
      {"a", HWND_TOP, nullptr, "t a c b", "t"},
      {"c", HWND_BOTTOM, nullptr, "t b a c", "t"},
      {"a", nullptr, "c", "t c a b", "t"},
      {"c", nullptr, "a", "t b a c", "t"},
      {"t", HWND_TOP, nullptr, "t c b a", "t"},  // a topmost window stays topmost
      {"b", HWND_TOPMOST, nullptr, "b t c a", "b t"},
      {"t", HWND_NOTOPMOST, nullptr, "t c b a", ""},  // at the top of the others
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " after " + (c.after_name ? c.after_name : "a flag"));
    for (HWND w; (w = GetWindow(GetDesktopWindow(), GW_CHILD)) != nullptr;) DestroyWindow(w);
    for (const wchar_t* name : {L"a", L"b", L"c"}) make(name, WS_VISIBLE, 0, 26, 50, 50);
    make(L"t", WS_VISIBLE, 0, 26, 50, 50, nullptr, WS_EX_TOPMOST);
    ASSERT_EQ(order(), "t c b a");
    auto named = [](const char* name) {
      const wchar_t text[] = {static_cast<wchar_t>(name[0]), 0};
      return FindWindowW(nullptr, text);
    };
    EXPECT_TRUE(SetWindowPos(named(c.window), c.after_name ? named(c.after_name) : c.after, 0, 0, 0,
                             0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(order(), c.order);
    std::string topmost;
    for (const char* name : {"a", "b", "c", "t"}) {
      if (GetWindowLongW(named(name), GWL_EXSTYLE) & WS_EX_TOPMOST)
        topmost += (topmost.empty() ? "" : " ") + std::string(name);
    }
    EXPECT_EQ(topmost, c.topmost);
  }
}

// A window's rectangle holds its left and top edges, not its right and
// bottom ones.
TEST_F(Geometry, ARectangleHoldsItsLeftAndTopEdges) {
  make(L"w", WS_VISIBLE, 20, 40, 30, 20);
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{20, 40, true},  {49, 59, true},  {19, 40, false},
                        {20, 39, false}, {50, 45, false}, {25, 60, false}};
  for (const Case& c : cases) {
    const HWND at = sys().window_at(c.x, c.y);
    EXPECT_EQ(at != nullptr && text_of(at) == L"w", c.inside) << c.x << "," << c.y;
  }
}

// What a paint is asked to cover after a run of invalidations and
// validations: the bounds of what is left.
TEST_F(Geometry, TheUpdateRegionAddsAndTakesAway) {
  HWND hwnd = make(L"w", WS_VISIBLE, 0, 26, 100, 100);
  drain();
  struct Step {
    bool add;
    RECT rect;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    RECT paint;  // empty: no paint at all
  };
  const Case cases[] = {
      {"one taller than the other",
       {{true, {0, 0, 10, 10}}, {true, {0, 0, 10, 20}}},
       {0, 0, 10, 20}},
      {"one wider than the other",
       {{true, {0, 0, 10, 10}}, {true, {0, 0, 20, 10}}},
       {0, 0, 20, 10}},
      {"one inside the other", {{true, {0, 0, 30, 30}}, {true, {5, 5, 10, 10}}}, {0, 0, 30, 30}},
      {"two apart, one taken away",
       {{true, {0, 0, 10, 10}}, {true, {50, 50, 60, 60}}, {false, {0, 0, 10, 10}}},
       {50, 50, 60, 60}},
      {"a piece cut from the middle",
       {{true, {0, 0, 30, 10}}, {false, {10, 0, 20, 10}}, {false, {0, 0, 10, 10}}},
       {20, 0, 30, 10}},
      {"all taken away", {{true, {0, 0, 10, 10}}, {false, {0, 0, 10, 10}}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Step& s : c.steps) {
      if (s.add)
        InvalidateRect(hwnd, &s.rect, FALSE);
      else
        ValidateRect(hwnd, &s.rect);
    }
    RECT got{};
    const bool paints = GetUpdateRect(hwnd, &got, FALSE);
    EXPECT_EQ(paints, !IsRectEmpty(&c.paint));
    if (paints) {
      EXPECT_TRUE(EqualRect(&got, &c.paint))
          << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
    ValidateRect(hwnd, nullptr);
  }
}

// A tap the device makes itself (for the shell) is a press and a lift where
// it is made.
TEST_F(Geometry, ATapIsAPressAndALiftAtItsPlace) {
  HWND hwnd = make(L"w", WS_VISIBLE, 10, 30, 100, 100);
  drain();
  user::tap(15, 50);
  std::string got;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, hwnd);
    got += std::string(message_name(msg.message)) + "(" + std::to_string(GET_X_LPARAM(msg.lParam)) +
           "," + std::to_string(GET_Y_LPARAM(msg.lParam)) + ") ";
  }
  EXPECT_EQ(got, "down(5,20) up(5,20) ");
}

// The STATIC class draws its text over what is under it, and repaints for a
// new font only when asked to.
TEST_F(Geometry, AStaticDrawsItsTextOverWhatIsUnderIt) {
  HWND label = make(L"i", WS_VISIBLE, 10, 30, 40, 20, nullptr, 0, L"STATIC");
  drain();
  {
    auto surface = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    for (int y = 30; y < 50; ++y)
      for (int x = 10; x < 50; ++x) surface->set_pixel(x, y, 0xFF0000);
  }
  InvalidateRect(label, nullptr, FALSE);
  drain();
  int red = 0, white = 0, ink = 0;
  {
    auto surface = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    for (int y = 30; y < 50; ++y)
      for (int x = 10; x < 50; ++x) {
        const gdi::Pixel p = surface->pixel(x, y);
        (p == 0xFF0000 ? red : p == 0xFFFFFF ? white : ink)++;
      }
  }
  EXPECT_GT(ink, 0);  // the text, on red
  EXPECT_EQ(white, 0);  // no background of its own behind the text
  EXPECT_GT(red, 700);
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE), 0);
  EXPECT_FALSE(GetUpdateRect(label, nullptr, FALSE));
  EXPECT_EQ(SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE), 0);
  EXPECT_TRUE(GetUpdateRect(label, nullptr, FALSE));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), font);
}

// Keys 0 to 255 are keys; anything outside is ignored, and reads as up.
TEST_F(Geometry, KeysAreTheValuesZeroTo255) {
  make(L"w", WS_VISIBLE, 0, 26, 100, 100);
  drain();
  for (int key : {-1, 0, int{'A'}, 255, 256}) {
    SCOPED_TRACE(key);
    sys().key_down(key);
    MSG msg;
    const bool posted = PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
    const bool valid = key >= 0 && key <= 255;
    EXPECT_EQ(posted, valid);
    if (posted) {
      EXPECT_EQ(msg.wParam, static_cast<WPARAM>(key));
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    EXPECT_EQ(GetKeyState(key), valid ? static_cast<SHORT>(0x8000) : SHORT{0});
    sys().key_up(key);
    drain();
    EXPECT_EQ(GetKeyState(key), 0);
  }
}

// The window active before comes back when the active one goes, however
// often the others took turns meanwhile.
TEST_F(Geometry, ActivationFallsBackPastWindowsThatTookTurns) {
  make(L"first", WS_VISIBLE, 0, 26, 50, 50);
  HWND a = make(L"a", WS_VISIBLE, 0, 26, 50, 50);
  HWND b = make(L"b", WS_VISIBLE, 0, 26, 50, 50);
  for (int turn = 0; turn < 20; ++turn) SetForegroundWindow(turn % 2 ? b : a);
  DestroyWindow(a);
  DestroyWindow(b);
  ASSERT_NE(GetForegroundWindow(), nullptr);
  EXPECT_EQ(text_of(GetForegroundWindow()), L"first");
}

}  // namespace
}  // namespace user_test
