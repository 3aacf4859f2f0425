// What a window's last paint drew: the record the host reads to show what
// the window shows.
#include <functional>

#include "platform/user/fixture.h"
#include "user/window_view.h"

namespace user_test {
namespace {

// The paint of the "Painter" class, set by each test.
std::function<void(HWND, HDC)> g_paint;

LRESULT CALLBACK PainterProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcW(hwnd, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc && g_paint) g_paint(hwnd, dc);
  EndPaint(hwnd, &ps);
  return 0;
}

class LastPaint : public Device {
 protected:
  LastPaint() {
    grey_ = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    green_ = CreateSolidBrush(RGB(0, 255, 0));
    register_class(L"Painter", PainterProc, grey_);
  }
  ~LastPaint() override {
    g_paint = nullptr;
    DeleteObject(grey_);
    DeleteObject(green_);
  }
  std::string shown(HWND hwnd) {
    const std::optional<user::PaintView> paint = user::last_paint(sys(), hwnd);
    if (!paint) return "no window";
    std::string out;
    for (const gdi::DrawnFill& f : paint->drawing.fills)
      out += "fill " + std::to_string(f.rect.right) + "x" + std::to_string(f.rect.bottom) + " ";
    for (const gdi::DrawnText& t : paint->drawing.texts) out += "text " + narrow(t.text) + " ";
    return out;
  }
  // The client area the last paint drew for.
  std::string painted_for(HWND hwnd) {
    const user::Rect client = user::last_paint(sys(), hwnd).value().client;
    return std::to_string(client.left) + "," + std::to_string(client.top) + " " +
           std::to_string(client.width()) + "x" + std::to_string(client.height());
  }
  HBRUSH grey_, green_;
};

TEST_F(LastPaint, HoldsTheEraseAndWhatThePaintComposedOffScreen) {
  g_paint = [this](HWND, HDC dc) {
    // As the indicator paints: composed in a memory DC, put on with one blit.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 30, 20);
    HGDIOBJ kept = SelectObject(memory, bitmap);
    RECT gauge{1, 10, 27, 19}, text{0, 0, 30, 20};
    FillRect(memory, &gauge, green_);
    DrawTextW(memory, L"80%", 3, &text, DT_SINGLELINE | DT_CENTER);
    BitBlt(dc, 0, 0, 30, 20, memory, 0, 0, SRCCOPY);
    SelectObject(memory, kept);
    DeleteDC(memory);
    DeleteObject(bitmap);
  };
  HWND hwnd = make(L"p", WS_VISIBLE, 10, 40, 30, 20, nullptr, 0, L"Painter");
  EXPECT_EQ(shown(hwnd), "");  // before its first paint
  drain();
  EXPECT_EQ(shown(hwnd), "fill 30x20 fill 27x19 text 80% ");
  const gdi::DrawnText text = user::last_paint(sys(), hwnd)->drawing.texts.at(0);
  EXPECT_EQ(text.format, static_cast<UINT>(DT_SINGLELINE | DT_CENTER));
  EXPECT_EQ(text.colour, RGB(0, 0, 0));
  EXPECT_EQ(text.face, "Liberation Sans");  // the DC's default font

  // A paint that draws nothing leaves the window, and its record, as it was.
  auto drawn = g_paint;
  g_paint = nullptr;
  InvalidateRect(hwnd, nullptr, FALSE);
  drain();
  EXPECT_EQ(shown(hwnd), "fill 30x20 fill 27x19 text 80% ");
  // The next that draws replaces it whole.
  g_paint = [](HWND, HDC dc) {
    RECT all{0, 0, 30, 20};
    DrawTextW(dc, L"CHRG", 4, &all, 0);
  };
  InvalidateRect(hwnd, nullptr, FALSE);
  drain();
  EXPECT_EQ(shown(hwnd), "text CHRG ");

  // Drawing outside a paint is not the window's paint.
  HDC dc = GetDC(hwnd);
  RECT all{0, 0, 30, 20};
  FillRect(dc, &all, green_);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(shown(hwnd), "text CHRG ");

  DestroyWindow(hwnd);
  EXPECT_EQ(shown(hwnd), "no window");
}

TEST_F(LastPaint, KeepsTheSizeItWasPaintedFor) {
  // A paint that fills its client and draws a gauge short of it, at the
  // size the window has as it paints.
  g_paint = [this](HWND hwnd, HDC dc) {
    RECT client;
    GetClientRect(hwnd, &client);
    RECT gauge{1, 10, client.right - 3, client.bottom - 1};
    FillRect(dc, &client, grey_);
    FillRect(dc, &gauge, green_);
  };
  HWND hwnd = make(L"p", WS_VISIBLE, 10, 40, 28, 20, nullptr, 0, L"Painter");
  drain();
  EXPECT_EQ(painted_for(hwnd), "0,0 28x20");
  // Widened (as the indicator fits itself to a longer text), it shows the
  // old picture until its repaint: the drawing and the size go together.
  SetWindowPos(hwnd, nullptr, 3, 40, 35, 20, SWP_NOZORDER);
  EXPECT_EQ(shown(hwnd), "fill 28x20 fill 28x20 fill 25x19 ");
  EXPECT_EQ(painted_for(hwnd), "0,0 28x20");
  drain();
  EXPECT_EQ(shown(hwnd), "fill 35x20 fill 35x20 fill 32x19 ");
  EXPECT_EQ(painted_for(hwnd), "0,0 35x20");
  // Narrowed again, likewise.
  SetWindowPos(hwnd, nullptr, 10, 40, 28, 20, SWP_NOZORDER);
  EXPECT_EQ(painted_for(hwnd), "0,0 35x20");
  drain();
  EXPECT_EQ(painted_for(hwnd), "0,0 28x20");

  // The size is the client's, inside a border.
  HWND framed = make(L"f", WS_VISIBLE | WS_BORDER, 100, 40, 30, 20, nullptr, 0, L"Painter");
  drain();
  EXPECT_EQ(shown(framed), "fill 28x18 fill 28x18 fill 25x17 ");
  EXPECT_EQ(painted_for(framed), "0,0 28x18");
}

TEST_F(LastPaint, APaintInsideAnotherIsItsOwnWindows) {
  HWND inner = make(L"inner", WS_VISIBLE, 100, 40, 20, 20, nullptr, 0, L"Painter");
  HWND outer = make(L"outer", WS_VISIBLE, 10, 40, 30, 20, nullptr, 0, L"Painter");
  g_paint = [&](HWND hwnd, HDC dc) {
    RECT all{0, 0, hwnd == outer ? 5 : 7, hwnd == outer ? 5 : 7};
    if (hwnd == outer) {
      InvalidateRect(inner, nullptr, FALSE);
      UpdateWindow(inner);  // paints inner now, inside outer's paint
    }
    FillRect(dc, &all, green_);
  };
  drain();
  InvalidateRect(outer, nullptr, FALSE);
  drain();
  EXPECT_EQ(shown(outer), "fill 5x5 ");
  EXPECT_EQ(shown(inner), "fill 7x7 ");
}

}  // namespace
}  // namespace user_test
