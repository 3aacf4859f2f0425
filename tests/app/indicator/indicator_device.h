// A simulated device for the indicator and dialog tests: simulated clock,
// GDI and window system on either screen size, an in-memory registry, the
// program's resources, and a stand-in shell: a taskbar of class
// "HHTaskBar" along the top of the screen and, on top of every top-level
// window, a hidden shell window whose first child answers the taskbar
// colour query. The stand-in runs on the test's thread and counts the
// queries; tests that run the program on a thread of its own take the
// device's shell instead, which answers from its own thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "gdi/gdi.h"
#include "gdi/png.h"
#include "golden_allowance.h"
#include "indicator/indicator.h"
#include "kernel/clock.h"
#include "registry/registry.h"
#include "shell/shell.h"
#include "support/device.h"
#include "support/error_line.h"
#include "user/window_system.h"

namespace indicator_test {

using test_support::kLargeScreen;
using test_support::kSmallScreen;
using test_support::Screen;

// What the stand-in shell answers to the colour query, and how often it
// was asked.
inline COLORREF g_shell_colour = RGB(0x10, 0x30, 0x70);
inline int g_colour_queries = 0;

inline LRESULT CALLBACK ShellColourProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 100 && wParam == 0x10000008 && lParam == 0) {
    ++g_colour_queries;
    return static_cast<LRESULT>(g_shell_colour);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The taskbar paints itself in the colour the shell gives out, as the
// real one does.
inline LRESULT CALLBACK TaskbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH brush = CreateSolidBrush(g_shell_colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class IndicatorDevice : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppRecords(); }
  void TearDown() override {
    device_.reset();
    ResetAppRecords();
  }

  // The device with its shell; the taskbar becomes AppState.hwndTaskbar and
  // AppState.hiRes follows its height, as at the program's start-up.
  enum class ShellKind { stand_in, device, none };
  void Start(const Screen& screen, ShellKind kind = ShellKind::stand_in) {
    g_shell_colour = RGB(0x10, 0x30, 0x70);
    g_colour_queries = 0;
    device_.emplace(test_support::DeviceParts{.screen = screen,
                                              .registry = true,
                                              .resources = "kestrune",
                                              .shell = kind == ShellKind::device,
                                              .taskbar_colour = g_shell_colour});
    ASSERT_TRUE(device_->ok()) << device_->error();

    if (kind == ShellKind::device) {
      taskbar_ = shell().taskbar();
    } else {
      WNDCLASSW taskbar_class{};
      taskbar_class.lpfnWndProc = TaskbarProc;
      taskbar_class.lpszClassName = L"HHTaskBar";
      ASSERT_NE(RegisterClassW(&taskbar_class), 0);
      WNDCLASSW shell_class{};
      shell_class.lpfnWndProc = ShellColourProc;
      shell_class.lpszClassName = L"ShellColours";
      ASSERT_NE(RegisterClassW(&shell_class), 0);
      if (kind == ShellKind::stand_in) {
        taskbar_ = CreateWindowExW(WS_EX_TOPMOST, L"HHTaskBar", L"", WS_VISIBLE, 0, 0, screen.width,
                                   screen.taskbar, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(taskbar_, nullptr);
      }
      HWND shell = CreateWindowExW(WS_EX_TOPMOST, L"ShellColours", L"", 0, 0, 0, 1, 1, nullptr,
                                   nullptr, nullptr, nullptr);
      CreateWindowExW(0, L"ShellColours", L"", WS_CHILD, 0, 0, 1, 1, shell, nullptr, nullptr,
                      nullptr);
    }
    AppState.hwndTaskbar = taskbar_;
    AppState.hiRes = screen.taskbar >= 32;
    // The gauge brushes come from the main window's creation.
    AppState.brRed = CreateSolidBrush(RGB(0xC0, 0x00, 0x00));
    AppState.brGreen = CreateSolidBrush(RGB(0x00, 0xFF, 0x00));
    AppState.brBlue = CreateSolidBrush(RGB(0x00, 0x00, 0xC0));
    Pump();
  }

  // Handles everything pending on this thread.
  void Pump() {
    MSG msg;
    for (int guard = 0; guard < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard)
      DispatchMessageW(&msg);
  }

  // Invalidates the indicator and paints it now, tracing the GDI calls.
  void Repaint() {
    InvalidateRect(AppState.hwndIndicator, nullptr, TRUE);
    gdi::clear_trace();
    gdi::set_trace(true);
    UpdateWindow(AppState.hwndIndicator);
    gdi::set_trace(false);
    Pump();
  }

  // The drawing calls of the last paint made on its off-screen DC, without
  // handle numbers: "FillRect l,t,r,b rrggbb" and "DrawTextW "text" l,t,r,b".
  std::vector<std::string> OffscreenDrawing() const {
    std::vector<std::string> out;
    std::string memory_dc;
    auto starts = [](const std::string& line, const std::string& prefix) {
      return line.rfind(prefix, 0) == 0;
    };
    for (const std::string& line : gdi::trace()) {
      if (starts(line, "CreateCompatibleDC(")) {
        memory_dc = line.substr(line.rfind(' ') + 1);
      } else if (starts(line, "FillRect(" + memory_dc + ", ")) {
        // FillRect(dc#N, l,t,r,b, brush#M rrggbb)
        const std::string rest = line.substr(std::string("FillRect(" + memory_dc + ", ").size());
        const std::string rect = rest.substr(0, rest.find(", "));
        const std::string colour = rest.substr(rest.rfind(' ') + 1, 6);
        out.push_back("FillRect " + rect + " " + colour);
      } else if (starts(line, "DrawTextW(" + memory_dc + ", ")) {
        // DrawTextW(dc#N, "text", l,t,r,b, FLAGS)
        const std::string rest = line.substr(std::string("DrawTextW(" + memory_dc + ", ").size());
        const size_t text_end = rest.find("\", ");
        const std::string text = rest.substr(0, text_end + 1);
        const std::string after = rest.substr(text_end + 3);
        out.push_back("DrawTextW " + text + " " + after.substr(0, after.find(", ")));
      }
    }
    return out;
  }

  std::vector<std::string> Trace(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : gdi::trace())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

  // The screen as a copy, and one pixel of it as 0xRRGGBB.
  gdi::Surface ScreenShot() {
    // The window system takes its lock before the drawing lock: the surface
    // is fetched first, then read under the drawing lock alone.
    std::shared_ptr<gdi::Surface> screen = windows().screen_surface();
    auto lock = gdi::lock_drawing();
    return *screen;
  }
  gdi::Pixel ScreenPixel(int x, int y) { return ScreenShot().pixel(x, y); }

  // The indicator's window rectangle in taskbar client coordinates (the
  // taskbar sits at the screen's top-left corner).
  RECT IndicatorRect() {
    RECT rect{};
    GetWindowRect(AppState.hwndIndicator, &rect);
    return rect;
  }

  // Compares `image` with tests/golden/<name>; KESTRUNE_UPDATE_GOLDEN=1
  // writes it instead.
  static void ExpectGolden(const gdi::Surface& image, const std::string& name) {
    const std::string golden = std::string(KESTRUNE_GOLDEN_DIR "/") + name;
    if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
      ASSERT_EQ(test_support::error_line(gdi::write_png(image, golden)), "");
      return;
    }
    const auto expected = gdi::read_png(golden);
    ASSERT_TRUE(expected) << test_support::error_line(expected)
                          << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
    const gdi::Comparison result = gdi::compare(image, *expected, 48, kGoldenAllowedPixels);
    EXPECT_TRUE(result.matches) << name << ": " << result.summary;
  }

  test_support::Device& device() { return *device_; }
  user::WindowSystem& windows() { return device_->windows(); }
  registry::Registry& registry() { return device_->registry(); }
  shell::Shell& shell() { return device_->shell(); }

  std::optional<test_support::Device> device_;
  HWND taskbar_ = nullptr;
};

// Runs `body` on a device thread of its own, as the program's user-interface
// thread, and returns once that thread waits (in a dialog, a menu or its
// message loop) or has ended.
class ProgramThread {
 public:
  explicit ProgramThread(std::function<void()> body) : body_(std::move(body)) {
    thread_ = CreateThread(nullptr, 0, &ProgramThread::Run, this, 0, nullptr);
    kernel::clock().settle();
  }
  ~ProgramThread() { Join(); }
  void Join() {
    if (!thread_) return;
    EXPECT_TRUE(test_support::thread_ended(thread_)) << "the program's thread is still running";
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  bool Done() const { return done_; }

 private:
  static DWORD WINAPI Run(LPVOID self) {
    auto* thread = static_cast<ProgramThread*>(self);
    thread->body_();
    thread->done_ = true;
    return 0;
  }
  std::function<void()> body_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> done_{false};
};

// A stand-in for the program's main window: counts its refresh ticks (and
// whether a redraw was asked for at the tick), and runs what is posted to it
// as kRunCommand (wParam: an indicator command) on the program's thread.
inline constexpr UINT kRunCommand = WM_USER + 1;
inline std::atomic<int> g_ticks{0};
inline std::atomic<int> g_ticks_with_redraw{0};
inline std::atomic<LONG> g_config_open_at_tick{-1};

inline LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    ++g_ticks;
    if (AppState.forceRedraw) ++g_ticks_with_redraw;
    g_config_open_at_tick = AppState.configOpen;
    return 0;
  }
  if (message == kRunCommand) {
    RunIndicatorCommand(AppState.hwndIndicator, static_cast<UINT>(wParam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// On the program's thread: the hidden main window, as start-up leaves it.
inline void MakeMainWindow() {
  WNDCLASSW main_class{};
  main_class.lpfnWndProc = MainProc;
  main_class.lpszClassName = L"Kestrune";
  RegisterClassW(&main_class);
  g_ticks = 0;
  g_ticks_with_redraw = 0;
  g_config_open_at_tick = -1;
  AppState.hwndMain = CreateWindowExW(0, L"Kestrune", L"Kestrune", 0, 0, 26, 240, 294, nullptr,
                                      nullptr, nullptr, nullptr);
}

// On the program's thread: messages until WM_QUIT.
inline void MessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

inline std::string Narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// Copies the w x h pixels at (x, y) of `from`.
inline gdi::Surface Crop(const gdi::Surface& from, int x, int y, int w, int h) {
  gdi::Surface out(w, h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) out.set_pixel(col, row, from.pixel(x + col, y + row));
  return out;
}

}  // namespace indicator_test
