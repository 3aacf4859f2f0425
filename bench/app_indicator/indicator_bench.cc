// One indicator paint on the large screen: off-screen composition of the
// gauge and both text lines, and the copy to the screen. Target: under
// 30 microseconds.
#include <benchmark/benchmark.h>
#include <wchar.h>

#include "core/app_state.h"
#include "gdi/gdi.h"
#include "indicator/indicator.h"
#include "kernel/clock.h"
#include "user/window_system.h"

namespace {

LRESULT CALLBACK AnswerColour(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 100) return static_cast<LRESULT>(RGB(0x10, 0x30, 0x70));
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void BM_IndicatorPaint(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  gdi::GdiScope gdi({480, 640, 192});
  user::WindowSystemScope windows;
  windows.get().set_screen(480, 640, 52);
  ResetAppRecords();
  WNDCLASSW shell_class{};
  shell_class.lpfnWndProc = AnswerColour;
  shell_class.lpszClassName = L"ShellColours";
  RegisterClassW(&shell_class);
  AppState.hwndTaskbar = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_VISIBLE, 0, 0, 480, 52,
                                         nullptr, nullptr, nullptr, nullptr);
  HWND shell = CreateWindowExW(WS_EX_TOPMOST, L"ShellColours", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                               nullptr, nullptr);
  CreateWindowExW(0, L"ShellColours", L"", WS_CHILD, 0, 0, 1, 1, shell, nullptr, nullptr, nullptr);
  AppState.hiRes = TRUE;
  AppState.brRed = CreateSolidBrush(RGB(0xC0, 0, 0));
  AppState.brGreen = CreateSolidBrush(RGB(0, 0xFF, 0));
  AppState.brBlue = CreateSolidBrush(RGB(0, 0, 0xC0));
  AppState.battPercent = 57;
  wcscpy(AppState.statusText, L"3.2h");
  CreateIndicator();
  // The first paint builds the brush and the fonts; the measured ones are
  // the steady state of every refresh after it.
  InvalidateRect(AppState.hwndIndicator, nullptr, FALSE);
  UpdateWindow(AppState.hwndIndicator);
  for (auto _ : state) {
    InvalidateRect(AppState.hwndIndicator, nullptr, FALSE);
    UpdateWindow(AppState.hwndIndicator);
  }
  ResetAppRecords();
}
BENCHMARK(BM_IndicatorPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
