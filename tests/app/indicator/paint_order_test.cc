// The indicator's picture does not depend on when another thread asks for a
// repaint. The indicator paints, then forwards WM_PAINT to the STATIC class,
// whose BeginPaint erases whatever is left to repaint; a repaint asked for on
// another thread (the shell's) between the two used to be erased white there
// and never painted. Here that request is forced into exactly that gap.
#include <wchar.h>

#include "indicator/indicator.h"
#include "indicator_device.h"

namespace indicator_test {
namespace {

WNDPROC g_static_proc = nullptr;
std::atomic<int> g_forced{0};

DWORD WINAPI RepaintIndicator(LPVOID) {
  InvalidateRect(AppState.hwndIndicator, nullptr, TRUE);
  return 0;
}

// Stands between the indicator and the STATIC class: before the first
// forwarded WM_PAINT reaches the class, another thread invalidates the
// indicator, and is waited for.
LRESULT CALLBACK ForwardAfterARepaintRequest(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_PAINT && g_forced == 0) {
    ++g_forced;
    HANDLE other = CreateThread(nullptr, 0, RepaintIndicator, nullptr, 0, nullptr);
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
  }
  return CallWindowProcW(g_static_proc, hwnd, message, wParam, lParam);
}

class IndicatorPaintOrderTest : public IndicatorDevice {
 protected:
  // The indicator as the screen shows it.
  gdi::Surface Picture() {
    Pump();
    const RECT frame = IndicatorRect();
    return Crop(ScreenShot(), frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
  }
};

// Each way the indicator changes: the refresh's width change, the
// Configuration arrows' move, and a plain repaint.
TEST_F(IndicatorPaintOrderTest, ARepaintRequestDuringThePaintIsPaintedNotErased) {
  enum class Change { width, move, repaint };
  for (const Screen* screen : {&kSmallScreen, &kLargeScreen}) {
    for (Change change : {Change::width, Change::move, Change::repaint}) {
      SCOPED_TRACE(std::string(screen->name) + " change " +
                   std::to_string(static_cast<int>(change)));
      TearDown();
      Start(*screen);
      Settings.Style = 2;
      Settings.Position = screen->width / 2;
      CreateIndicator();
      AppState.battPercent = 57;
      wcscpy(AppState.statusText, L"19.8M");
      const int width = (AppState.hiRes ? 14 : 7) * 5;
      // The indicator first as it was, then changed with the request forced
      // in; then the same change painted again with nothing in between.
      auto apply = [&] {
        const RECT frame = IndicatorRect();
        if (change == Change::width) {
          SetWindowPos(AppState.hwndIndicator, HWND_TOPMOST, frame.right - width, frame.top, width,
                       frame.bottom - frame.top, 0);
          InvalidateRect(AppState.hwndIndicator, nullptr, TRUE);
        } else if (change == Change::move) {
          ++Settings.Position;
          SetWindowPos(AppState.hwndIndicator, nullptr,
                       Settings.Position - (frame.right - frame.left), frame.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER);
        } else {
          InvalidateRect(AppState.hwndIndicator, nullptr, TRUE);
        }
      };
      Pump();
      g_static_proc = AppState.indicatorPrevProc;
      AppState.indicatorPrevProc = ForwardAfterARepaintRequest;
      g_forced = 0;
      apply();
      const gdi::Surface forced = Picture();
      ASSERT_EQ(g_forced, 1);
      AppState.indicatorPrevProc = g_static_proc;
      InvalidateRect(AppState.hwndIndicator, nullptr, TRUE);
      const gdi::Surface clean = Picture();
      const gdi::Comparison same = gdi::compare(forced, clean, 0, 0);
      EXPECT_TRUE(same.matches) << same.summary;
    }
  }
}

}  // namespace
}  // namespace indicator_test
