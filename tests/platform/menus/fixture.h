// A fresh simulated device (clock, GDI, window system) with the menus
// test resources installed, and a device thread that tracks a pop-up menu
// the way the program does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "device/kernel.h"
#include "device/menus.h"
#include "device/resources.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "menus/menu.h"
#include "support/device.h"
#include "user/window_system.h"

namespace menus_test {

inline std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

inline std::wstring text_of(HWND hwnd) {
  wchar_t buffer[128] = {};
  GetWindowTextW(hwnd, buffer, 128);
  return buffer;
}

// The owner window's procedure: counts its timer ticks and keeps the last
// WM_COMMAND it got.
inline std::atomic<int> g_ticks{0};
inline std::atomic<WPARAM> g_command{0};

inline LRESULT CALLBACK OwnerProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) ++g_ticks;
  if (m == WM_COMMAND) g_command = w;
  return DefWindowProcW(hwnd, m, w, l);
}

class Device : public testing::Test {
 protected:
  Device() {
    EXPECT_TRUE(device_.ok()) << device_.error();
    g_ticks = 0;
    g_command = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"Owner";
    RegisterClassW(&wc);
  }

  test_support::Device device_{{.screen = test_support::kSmallScreen, .resources = "menus_test"}};
  user::WindowSystem& sys() { return device_.windows(); }
  kernel::Clock& clock() { return device_.clock(); }
};

// Runs TrackPopupMenuEx on a device thread of its own with an owner window
// (and its 100 ms timer) of that thread; `result` is -1 until it returns.
class Tracking {
 public:
  Tracking(HMENU menu, UINT flags, int x, int y) : menu_(menu), flags_(flags), x_(x), y_(y) {
    thread_ = CreateThread(nullptr, 0, &Tracking::run, this, 0, nullptr);
    kernel::clock().settle();
  }
  ~Tracking() { finish(); }

  // Waits for the call to return (after the test has ended the menu).
  LONG_PTR finish() {
    if (thread_) {
      EXPECT_TRUE(test_support::thread_ended(thread_)) << "the menu is still tracking";
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    return result;
  }

  std::atomic<LONG_PTR> result{-1};
  std::atomic<HWND> owner{nullptr};

 private:
  static DWORD WINAPI run(LPVOID self) {
    auto* t = static_cast<Tracking*>(self);
    HWND owner = CreateWindowExW(0, L"Owner", L"owner", WS_VISIBLE, 0, 26, 240, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    SetTimer(owner, 1, 100, nullptr);
    t->owner = owner;
    const BOOL got = TrackPopupMenuEx(t->menu_, t->flags_, t->x_, t->y_, owner, nullptr);
    // A posted command is delivered by the owner's own loop.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    DestroyWindow(owner);
    t->result = got;
    return 0;
  }

  HMENU menu_;
  UINT flags_;
  int x_, y_;
  HANDLE thread_ = nullptr;
};

// The standing pop-up menu, or null.
inline HWND popup() { return FindWindowW(menus::kPopupClass, nullptr); }

// The item window of the standing pop-up titled `text`, or null.
inline HWND item(const wchar_t* text) {
  for (HWND c = GetWindow(popup(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (text_of(c) == text) return c;
  return nullptr;
}

}  // namespace menus_test
