// A simulated device with the dialog test script installed as the
// program's resources, dialogs run on a device thread of their own, and
// input driven from the test thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "device/dialogs.h"
#include "device/kernel.h"
#include "device/resources.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "platform/dialogs/ids.h"
#include "support/device.h"
#include "user/window_system.h"

namespace dialogs_test {

inline std::mutex g_mutex;
inline std::vector<std::string> g_events;

inline void event(const std::string& what) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_events.push_back(what);
}

inline std::string take_events() {
  std::lock_guard<std::mutex> guard(g_mutex);
  std::string out;
  for (const auto& e : g_events) out += (out.empty() ? "" : ", ") + e;
  g_events.clear();
  return out;
}

// Whether the test procedure closes on IDCANCEL (Escape, WM_CLOSE).
inline std::atomic<bool> g_cancel_closes{true};

// Records what it is told; OK and Cancel (and IDCANCEL when allowed) end
// the dialog with their id.
inline INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      event("init " + std::to_string(lparam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (HIWORD(wparam) == EN_CHANGE) return FALSE;
      event("command " + std::to_string(id));
      if (id == IDC_OK || id == IDC_CANCEL || (id == IDCANCEL && g_cancel_closes)) {
        EndDialog(dialog, id);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HSCROLL:
      event("hscroll " + std::to_string(wparam));
      return FALSE;
    case WM_VSCROLL:
      event("vscroll " + std::to_string(wparam));
      return FALSE;
    default:
      return FALSE;
  }
}

inline std::atomic<int> g_ticks{0};

inline LRESULT CALLBACK TickerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    ++g_ticks;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// One dialog run on its own thread.
struct DialogRun {
  WORD id = IDD_SMALL;
  HWND owner = nullptr;
  bool ticker = false;  // a window of the dialog's thread with a 100 ms timer
  std::atomic<DWORD> thread{0};  // the thread it runs on
  std::atomic<INT_PTR> result{-5};
  std::atomic<DWORD> error{0};
};

inline DWORD WINAPI RunDialog(LPVOID parameter) {
  auto* run = static_cast<DialogRun*>(parameter);
  run->thread = GetCurrentThreadId();
  HWND ticker = nullptr;
  if (run->ticker) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TickerProc;
    wc.lpszClassName = L"Ticker";
    RegisterClassW(&wc);
    ticker =
        CreateWindowExW(0, L"Ticker", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTimer(ticker, 1, 100, nullptr);
  }
  run->result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(run->id), run->owner, TestDialogProc, 42);
  run->error = GetLastError();
  if (ticker) DestroyWindow(ticker);
  return 0;
}

class Device : public testing::Test {
 protected:
  // The small screen unless a test asks for the large one (480x640 at
  // 192 dpi, with its taller taskbar).
  explicit Device(bool large = false)
      : device_({.screen = large ? test_support::kLargeScreen : test_support::kSmallScreen,
                 .controls = true,
                 .resources = "dialogs_test"}) {
    EXPECT_TRUE(device_.ok()) << device_.error();
    take_events();
    g_cancel_closes = true;
  }
  ~Device() override { take_events(); }

  bool settle() { return device_.clock().settle(); }
  kernel::Clock& clock() { return device_.clock(); }

  // A plain visible top-level window of this thread over the work area.
  HWND plain_window(const wchar_t* title = L"", DWORD ex_style = 0) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"Plain";
    RegisterClassW(&wc);  // the first call registers it, later ones find it there
    return CreateWindowExW(ex_style, L"Plain", title, WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                           nullptr, nullptr);
  }
  // Handles what is queued for this thread, then destroys `window`.
  void close_window(HWND window) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    DestroyWindow(window);
  }

  HANDLE start(LPTHREAD_START_ROUTINE routine, void* parameter) {
    HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    EXPECT_TRUE(settle());
    return thread;
  }
  // Runs `open_and_close` three times: each leaves as many GDI objects and
  // window DCs as the first did.
  void expect_each_gives_back(const std::function<void()>& open_and_close) {
    size_t objects = 0, dcs = 0;
    for (int round = 0; round < 3; ++round) {
      open_and_close();
      if (round == 0) {
        objects = gdi::object_count();
        dcs = sys().open_dc_count();
      }
      EXPECT_EQ(gdi::object_count(), objects) << "round " << round;
      EXPECT_EQ(sys().open_dc_count(), dcs) << "round " << round;
    }
  }
  bool running(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }
  void finish(HANDLE thread) {
    EXPECT_TRUE(test_support::thread_ended(thread));
    CloseHandle(thread);
  }

  // A tap in the middle of a window.
  void tap(HWND window) {
    RECT r{};
    EXPECT_TRUE(GetWindowRect(window, &r));
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    tap_at(x, y);
  }
  void tap_at(int x, int y) {
    sys().tap_down(x, y);
    sys().tap_up(x, y);
    EXPECT_TRUE(settle());
  }
  void key(int vk) {
    sys().key_down(vk);
    sys().key_up(vk);
    EXPECT_TRUE(settle());
  }
  void shift_key(int vk) {
    sys().key_down(VK_SHIFT);
    key(vk);
    sys().key_up(VK_SHIFT);
  }
  std::wstring text(HWND hwnd) {
    wchar_t buffer[128] = {};
    GetWindowTextW(hwnd, buffer, 128);
    return buffer;
  }
  // The focus window of the foreground window's thread.
  HWND focus() {
    std::lock_guard<std::mutex> lock(sys().mutex());
    user::Window* fg = sys().find(sys().foreground);
    return fg && fg->queue ? fg->queue->focus : nullptr;
  }

  test_support::Device device_;
  user::WindowSystem& sys() { return device_.windows(); }
};

}  // namespace dialogs_test
