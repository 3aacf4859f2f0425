// What the tray reads of a device's windows: an indicator of the test's own
// on the shell's taskbar, on a device thread, painted as the program's is.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <ostream>

#include "device.h"
#include "display/tray_scene.h"
#include "shell/shell.h"
#include "sim_device.h"
#include "support/temp_folder.h"
#include "window_scene.h"

namespace host {

void PrintTo(const IndicatorFace& face, std::ostream* out) {
  *out << "{" << (face.percent ? std::to_string(*face.percent) : "no percent") << ", \""
       << face.status << "\", ";
  if (face.gauge)
    *out << "gauge " << std::hex << *face.gauge << std::dec;
  else
    *out << "no gauge";
  *out << "}";
}

namespace {

constexpr uint32_t kRed = 0xC00000;
constexpr UINT kWiden = WM_USER;  // widens the indicator, then reads the tray's face at once

Device* g_device = nullptr;
std::mutex g_read_mutex;
std::optional<IndicatorFace> g_read;  // what the tray read on kWiden

// Paints as the program's indicator: its class's white erase, then the
// background, the gauge's tip and body in red, and the two lines.
void paint_indicator(HWND hwnd) {
  RECT client;
  GetClientRect(hwnd, &client);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH back = CreateSolidBrush(RGB(0x10, 0x30, 0x70));
  HBRUSH red = CreateSolidBrush(RGB(0xC0, 0, 0));
  RECT tip{client.right - 3, 15, client.right - 1, 20};
  RECT body{1, 13, client.right - 3, 22};
  FillRect(dc, &client, back);
  FillRect(dc, &tip, red);
  FillRect(dc, &body, red);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, L"5%", 2, &client, DT_SINGLELINE | DT_CENTER);
  DrawTextW(dc, L"7.5M", 4, &client, DT_SINGLELINE | DT_CENTER);
  EndPaint(hwnd, &ps);
  DeleteObject(back);
  DeleteObject(red);
}

LRESULT CALLBACK IndicatorProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      paint_indicator(hwnd);
      return 0;
    case kWiden: {
      // As the program fits the indicator to a longer status line: the
      // right edge stays, and the repaint comes when this thread next
      // takes its messages. The tray may read in between.
      RECT frame;
      GetWindowRect(hwnd, &frame);
      SetWindowPos(hwnd, HWND_TOPMOST, frame.right - 35, frame.top, 35, frame.bottom - frame.top,
                   0);
      const std::optional<IndicatorFace> face = read_indicator(*g_device);
      std::lock_guard<std::mutex> guard(g_read_mutex);
      g_read = face;
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

TEST(TrayScene, TheIndicatorIsReadAtTheSizeItPaintedFor) {
  test_support::TempFolder folder;
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_TRUE(device);
  g_device = device.get();
  HWND indicator = nullptr;
  testing::start_scene([&indicator] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = IndicatorProc;
    wc.lpszClassName = L"Indicator";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    HWND taskbar = FindWindowW(shell::kTaskbarClass, nullptr);
    indicator = CreateWindowExW(0, L"Indicator", L"", WS_CHILD | WS_VISIBLE, 180, 0, 28, 25,
                                taskbar, nullptr, nullptr, nullptr);
    SetWindowPos(indicator, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  });
  ASSERT_TRUE(device->clock().settle());
  ASSERT_TRUE(indicator);
  EXPECT_EQ(read_indicator(*device), (IndicatorFace{5, "7.5M", kRed}));

  // Widened and not yet repainted, it still shows its last paint, read at
  // the width it painted for: not the erase where the gauge would be.
  PostMessageW(indicator, kWiden, 0, 0);
  ASSERT_TRUE(device->clock().settle());
  {
    std::lock_guard<std::mutex> guard(g_read_mutex);
    EXPECT_EQ(g_read, (IndicatorFace{5, "7.5M", kRed}));
  }
  EXPECT_EQ(read_indicator(*device), (IndicatorFace{5, "7.5M", kRed}));  // repainted
  device.reset();
  g_device = nullptr;
}

}  // namespace
}  // namespace host
