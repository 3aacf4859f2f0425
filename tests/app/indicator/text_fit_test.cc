// Every form of the indicator's texts draws whole: no glyph ink falls
// outside the rectangle it is drawn in or outside the indicator, on either
// screen, with the indicator as wide as the status refresh makes it.
#include <stdio.h>
#include <wchar.h>

#include "indicator/indicator.h"
#include "indicator_device.h"
#include "panel/panel.h"

namespace indicator_test {
namespace {

using IndicatorTextFitTest = IndicatorDevice;

// Pixels the status refresh gives one character of the status text.
int CharWidth(const Screen& screen) { return screen.taskbar >= 32 ? 14 : 7; }

struct Box {
  LONG left, top, right, bottom;
};

// Where `text` puts ink when drawn in `font` into `rect` with the
// indicator's format but nothing clipped: drawn white on black into a
// bitmap with a wide margin round the rectangle. Empty (left > right) when
// nothing is inked.
Box UnclippedInk(HFONT font, const std::wstring& text, RECT rect, int width, int height) {
  constexpr int kMargin = 64;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width + 2 * kMargin, height + 2 * kMargin);
  HGDIOBJ kept_bitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, width + 2 * kMargin, height + 2 * kMargin};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HGDIOBJ kept_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  OffsetRect(&rect, kMargin, kMargin);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOCLIP);
  SelectObject(dc, kept_font);
  SelectObject(dc, kept_bitmap);
  DeleteDC(dc);
  Box ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  {
    std::shared_ptr<gdi::Surface> surface = gdi::surface_of(bitmap);
    auto lock = gdi::lock_drawing();
    for (int y = 0; y < surface->height(); ++y)
      for (int x = 0; x < surface->width(); ++x) {
        if (surface->pixel(x, y) == 0) continue;
        ink = {std::min<LONG>(ink.left, x - kMargin), std::min<LONG>(ink.top, y - kMargin),
               std::max<LONG>(ink.right, x - kMargin + 1),
               std::max<LONG>(ink.bottom, y - kMargin + 1)};
      }
  }
  DeleteObject(bitmap);
  return ink;
}

// The status forms: charging, minutes, hours, short hours and unknown, each
// with the widest percent.
TEST_F(IndicatorTextFitTest, EveryStatusFormDrawsWholeOnBothScreens) {
  WCHAR unknown[STATUS_TEXT_CHARS];
  FormatTimeLeftStatus(EstimateTimeLeft(57, 1100, 0), unknown);
  const std::wstring forms[] = {L"CHRG", L"29.1M", L"10.5H", L"0.5H", L"-82.5M", unknown};
  for (const Screen* screen : {&kSmallScreen, &kLargeScreen}) {
    for (const std::wstring& form : forms) {
      SCOPED_TRACE(std::string(screen->name) + " " + Narrow(form));
      TearDown();
      Start(*screen);
      Settings.Style = 2;
      Settings.Position = screen->width - 20;
      CreateIndicator();
      AppState.battPercent = 100;
      wcsncpy(AppState.statusText, form.c_str(), STATUS_TEXT_CHARS - 1);
      // As wide as the status refresh makes it for this text.
      const RECT frame = IndicatorRect();
      const int width = CharWidth(*screen) * static_cast<int>(form.size());
      SetWindowPos(AppState.hwndIndicator, HWND_TOPMOST, frame.right - width, frame.top, width,
                   frame.bottom - frame.top, 0);
      Repaint();
      RECT client{};
      GetClientRect(AppState.hwndIndicator, &client);
      ASSERT_EQ(client.right, width);

      int drawn = 0;
      for (const std::string& line : OffscreenDrawing()) {
        if (line.rfind("DrawTextW ", 0) != 0) continue;
        // DrawTextW "text" l,t,r,b: the percent line first, then the status.
        const size_t open = line.find('"'), close = line.rfind('"');
        const std::string text = line.substr(open + 1, close - open - 1);
        RECT rect{};
        ASSERT_EQ(sscanf(line.c_str() + close + 1, " %d,%d,%d,%d", &rect.left, &rect.top,
                         &rect.right, &rect.bottom),
                  4);
        const HFONT font = drawn == 0 ? AppState.fontPercent : AppState.fontStatus;
        const Box ink = UnclippedInk(font, std::wstring(text.begin(), text.end()), rect,
                                     client.right, client.bottom);
        SCOPED_TRACE(text + " ink " + std::to_string(ink.left) + "," + std::to_string(ink.top) +
                     "," + std::to_string(ink.right) + "," + std::to_string(ink.bottom));
        ASSERT_LT(ink.left, ink.right) << "nothing drawn";
        // Inside the rectangle DrawTextW clips to, and inside the window.
        EXPECT_GE(ink.left, std::max(rect.left, client.left));
        EXPECT_GE(ink.top, std::max(rect.top, client.top));
        EXPECT_LE(ink.right, std::min(rect.right, client.right));
        EXPECT_LE(ink.bottom, std::min(rect.bottom, client.bottom));
        ++drawn;
      }
      EXPECT_EQ(drawn, 2);
    }
  }
}

}  // namespace
}  // namespace indicator_test
