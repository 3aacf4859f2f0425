// A simulated device for the status panel: simulated clock, GDI, a window
// system on a chosen screen with a taskbar window and the indicator inside
// it, a hidden main window, a storage root in a fresh temporary folder with
// fixed memory and root-volume figures, and a simulated battery. The
// program's records start at their process-start values, with the panel's
// brushes, font and storage table made as window creation makes them. Free
// of GoogleTest, so the benchmarks use it too.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/app_state.h"
#include "gdi/gdi.h"
#include "panel/panel.h"
#include "power/simulated_source.h"
#include "storage/storage.h"
#include "support/device.h"
#include "user/window_system.h"

namespace panel_test {

namespace fs = std::filesystem;

// Device memory as GlobalMemoryStatus reports it, and the root volume's
// size limit (no files on it, so all of it is free).
inline constexpr uint64_t kTotalPhys = 48ull << 20;
inline constexpr uint64_t kAvailPhys = 20ull << 20;
inline constexpr uint64_t kRootBytes = 16ull << 20;

// The main window's procedure: what MainWndProc does for the panel.
inline LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      RefreshStatus(window);
      SurveyStorage(window);
      return 0;
    case WM_PAINT:
      PaintPanel(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

struct Screen {
  int width, height, taskbar, dpi;
};
inline constexpr Screen kSmallScreen{240, 320, 26, 96};
inline constexpr Screen kLargeScreen{480, 640, 52, 192};

class PanelDevice {
 public:
  // Empty when the device could not be made; error() says why.
  explicit PanelDevice(Screen screen = kLargeScreen)
      : device_({.screen = test_support::Screen{screen.width, screen.height, screen.dpi,
                                                screen.taskbar, "panel"},
                 .storage = true,
                 .root_bytes = kRootBytes,
                 .memory = storage::MemoryFigures{kTotalPhys, kAvailPhys},
                 .battery = true}) {
    if (!device_.ok()) return;

    ResetAppRecords();
    AppState.hiRes = screen.taskbar >= 32;
    MakeWindows(screen);
    MakeGdiObjects();
    ClearStorageTable();
  }

  ~PanelDevice() { ResetAppRecords(); }

  bool ok() const { return device_.ok() && main_ != nullptr; }
  const std::string& error() const { return device_.error(); }

  HWND main() const { return main_; }
  HWND taskbar() const { return taskbar_; }
  HWND indicator() const { return AppState.hwndIndicator; }
  power::SimulatedSource& battery() { return device_.battery(); }
  storage::Storage& storage() { return device_.storage(); }
  user::WindowSystem& windows() { return device_.windows(); }
  fs::path root() const { return device_.root(); }

  // One refresh tick, as the main window's WM_TIMER runs it.
  void Tick() { SendMessageW(main_, WM_TIMER, 0, 0); }
  // The panel shown (and painted, as the window system paints it) or
  // hidden, with nothing left to repaint.
  void ShowPanel(bool shown) {
    ShowWindow(main_, shown ? SW_SHOW : SW_HIDE);
    if (shown) {
      InvalidateRect(main_, nullptr, TRUE);
      UpdateWindow(main_);
    }
    ValidateRect(main_, nullptr);
  }
  // Forgets pending repaints of both windows.
  void Validate() {
    ValidateRect(main_, nullptr);
    ValidateRect(AppState.hwndIndicator, nullptr);
  }
  static bool Invalidated(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != 0; }

  // The main window's client area as it is on the screen.
  gdi::Surface Screenshot() {
    RECT frame{};
    GetWindowRect(main_, &frame);
    gdi::Surface picture(frame.right - frame.left, frame.bottom - frame.top);
    std::shared_ptr<gdi::Surface> screen = windows().screen_surface();
    auto lock = gdi::lock_drawing();
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.set_pixel(x, y, screen->pixel(frame.left + x, frame.top + y));
    return picture;
  }

 private:
  void MakeWindows(Screen screen) {
    taskbar_ = CreateWindowExW(0, L"STATIC", L"", WS_VISIBLE, 0, 0, screen.width, screen.taskbar,
                               nullptr, nullptr, nullptr, nullptr);
    AppState.hwndTaskbar = taskbar_;
    // Style 2's indicator, sized for "1.5H" on a large taskbar, right edge
    // at the default position.
    const int width = AppState.hiRes ? 56 : 28;
    AppState.hwndIndicator =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 220 - width, 0, width,
                        screen.taskbar, taskbar_, nullptr, nullptr, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelWindowProc;
    wc.lpszClassName = L"Kestrune";
    RegisterClassW(&wc);
    main_ = CreateWindowExW(0, L"Kestrune", L"Kestrune", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    Validate();
  }

  static void MakeGdiObjects() {
    AppState.brUsed = CreateSolidBrush(RGB(0x78, 0x0E, 0x48));
    AppState.brWhite = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
    AppState.brBlack = CreateSolidBrush(RGB(0x00, 0x00, 0x00));
    AppState.brSilver = CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
    LOGFONTW font{};
    font.lfHeight = AppState.hiRes ? -20 : -14;
    font.lfWeight = FW_NORMAL;
    wcscpy(font.lfFaceName, L"Tahoma");
    AppState.fontPanel = CreateFontIndirectW(&font);
  }

  // As window creation leaves it: no row measured, row 0 named.
  static void ClearStorageTable() {
    for (StorageEntry& row : AppState.storage) {
      row.name[0] = L'\0';
      row.freeKB = -1;
      row.totalKB = -1;
    }
    wcscpy(AppState.storage[0].name, L"Device Memory");
  }

  test_support::Device device_;
  HWND taskbar_ = nullptr;
  HWND main_ = nullptr;
};

}  // namespace panel_test
