// A fresh simulated device with the shell running, and a device thread
// standing in for the program's user-interface thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "aygshell.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "shell/shell.h"
#include "support/device.h"
#include "user/window_system.h"

namespace shell_test {

inline std::wstring text_of(HWND hwnd) {
  wchar_t buffer[128] = {};
  GetWindowTextW(hwnd, buffer, 128);
  return buffer;
}

// The first child of `parent` titled `text`, searched through the tree.
inline HWND find_child(HWND parent, const wchar_t* text) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (text_of(c) == text) return c;
    if (HWND inner = find_child(c, text)) return inner;
  }
  return nullptr;
}

// Runs `setup` on a device thread of its own, then that thread's message
// loop until the object goes.
class Program {
 public:
  explicit Program(std::function<void()> setup) : setup_(std::move(setup)) {
    thread_ = CreateThread(nullptr, 0, &Program::run, this, 0, &id_);
    kernel::clock().settle();
  }
  ~Program() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    EXPECT_TRUE(test_support::thread_ended(thread_));
    CloseHandle(thread_);
  }

 private:
  static DWORD WINAPI run(LPVOID self) {
    auto* p = static_cast<Program*>(self);
    p->setup_();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return 0;
  }
  std::function<void()> setup_;
  HANDLE thread_ = nullptr;
  DWORD id_ = 0;
};

// A device on the small screen with the shell started on it.
class Device : public testing::Test {
 public:
  Device() { EXPECT_TRUE(device_.ok()) << device_.error(); }

  user::WindowSystem& sys() { return device_.windows(); }
  kernel::Clock& clock() { return device_.clock(); }
  shell::Shell& shell() { return device_.shell(); }
  void tap_at(int x, int y) {
    sys().tap_down(x, y);
    sys().tap_up(x, y);
    clock().settle();
  }
  void tap(HWND window) {
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    tap_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The screen's pixels under a screen rectangle.
  gdi::Surface grab(const RECT& r) {
    gdi::Surface out(r.right - r.left, r.bottom - r.top);
    auto screen = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x)
        out.set_pixel(x, y, screen->pixel(r.left + x, r.top + y));
    return out;
  }

 protected:
  test_support::Device device_{
      {.screen = test_support::kSmallScreen, .resources = "shell_test", .shell = true}};
};

}  // namespace shell_test
