// Small windows of a test's own on an in-process device: a device thread
// makes them and runs their message loop until the device ends.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/controls.h"
#include "device/gdi.h"
#include "device/kernel.h"
#include "device/user.h"
#include "kernel/clock.h"
#include "user/window_system.h"

namespace host::testing {

// What the scene's windows received, as "message:window-text".
class SceneLog {
 public:
  static void add(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex());
    lines().push_back(line);
  }
  static std::string take() {
    std::lock_guard<std::mutex> guard(mutex());
    std::string out;
    for (const auto& line : lines()) out += (out.empty() ? "" : " ") + line;
    lines().clear();
    return out;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

inline std::string window_text(HWND hwnd) {
  wchar_t text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  std::string out;
  for (const wchar_t* p = text; *p; ++p) out += static_cast<char>(*p);
  return out;
}

inline LRESULT CALLBACK SceneProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  const char* name = m == WM_LBUTTONDOWN                            ? "down"
                     : m == WM_LBUTTONUP                            ? "up"
                     : m == WM_KEYDOWN                              ? "keydown"
                     : m == WM_KEYUP                                ? "keyup"
                     : m == BM_CLICK                                ? "click"
                     : m == WM_SETTINGCHANGE                        ? "settingchange"
                     : m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE ? "activate"
                                                                    : nullptr;
  if (name) {
    std::string line = std::string(name) + ":" + window_text(hwnd);
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
      line += "@" + std::to_string(GET_X_LPARAM(l)) + "," + std::to_string(GET_Y_LPARAM(l));
    if (m == WM_KEYDOWN || m == WM_KEYUP) {
      line += "#" + std::to_string(w);
      if (GetKeyState(VK_CONTROL) & 0x8000) line += "+ctrl";
    }
    SceneLog::add(line);
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// The built-in BUTTON's procedure when the scene subclasses it.
inline WNDPROC g_builtin_button = nullptr;
inline LRESULT CALLBACK SubclassedButtonProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == BM_CLICK) SceneLog::add("click:" + window_text(hwnd));
  return CallWindowProcW(g_builtin_button, hwnd, m, w, l);
}

inline ATOM register_scene_class(const wchar_t* name, HBRUSH background = nullptr) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SceneProc;
  wc.lpszClassName = name;
  wc.hbrBackground = background;
  return RegisterClassW(&wc);
}

// A push button that logs BM_CLICK: the built-in BUTTON when there is one
// (subclassed), else a BUTTON class of the scene's own.
inline HWND make_button(const wchar_t* text, int x, int y, int w, int h, HWND parent) {
  register_scene_class(L"BUTTON");  // fails when the class exists already
  HWND button = CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                                nullptr, nullptr, nullptr);
  const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongW(button, GWL_WNDPROC));
  if (proc != SceneProc) {
    g_builtin_button = proc;
    SetWindowLongW(button, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassedButtonProc));
  }
  return button;
}

// Starts a device thread that runs `build` and then a message loop; the
// device's clock ends it. Call settle() before looking at the windows.
inline void start_scene(std::function<void()> build) {
  auto* job = new std::function<void()>(std::move(build));
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<void()>> build(static_cast<std::function<void()>*>(p));
        (*build)();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        return 0;
      },
      job, 0, nullptr);
  CloseHandle(thread);
}

}  // namespace host::testing
