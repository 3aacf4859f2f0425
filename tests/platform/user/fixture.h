// A fresh simulated device with a GDI and a window system, and a window
// procedure that records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "device/gdi.h"
#include "device/kernel.h"
#include "device/user.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "support/device.h"
#include "user/window_system.h"

namespace user_test {

// Messages received by RecordingProc, as "name" or "name:window-text".
inline std::mutex g_log_mutex;
// Window procedures may run on several threads at once, so both functions that touch this list
// hold g_log_mutex while they do.
inline std::vector<std::string> g_log;

inline void log(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  g_log.push_back(line);
}

// Joins the entries with single spaces and empties the log under one lock, so no entry is lost or
// returned twice. Entries "create:r" and "paint:r" give "create:r paint:r"; an empty log gives "".
inline std::string take_log() {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  std::string out;
  for (const auto& line : g_log) out += (out.empty() ? "" : " ") + line;
  g_log.clear();
  return out;
}

// Null marks a message without a name: RecordingProc then logs nothing, while drain() writes "?".
inline const char* message_name(UINT m) {
  switch (m) {
    case WM_CREATE:
      return "create";
    case WM_DESTROY:
      return "destroy";
    case WM_NCDESTROY:
      return "ncdestroy";
    case WM_PAINT:
      return "paint";
    case WM_ERASEBKGND:
      return "erase";
    case WM_TIMER:
      return "timer";
    case WM_LBUTTONDOWN:
      return "down";
    case WM_LBUTTONUP:
      return "up";
    case WM_MOUSEMOVE:
      return "move";
    case WM_KEYDOWN:
      return "keydown";
    case WM_KEYUP:
      return "keyup";
    case WM_CHAR:
      return "char";
    case WM_ACTIVATE:
      return "activate";
    case WM_SETFOCUS:
      return "setfocus";
    case WM_KILLFOCUS:
      return "killfocus";
    case WM_USER:
      return "user";
    case WM_USER + 1:
      return "sent";
    default:
      return nullptr;
  }
}

// Reads the text straight from the window record under the system's mutex, so logging sends no
// further message. A handle that find() does not know gives an empty string. A window system must
// be installed.
inline std::wstring text_of(HWND hwnd) {
  user::WindowSystem* sys = user::installed();
  std::lock_guard<std::mutex> lock(sys->mutex());
  user::Window* w = sys->find(hwnd);
  return w ? w->text : L"";
}

// Converts each wide character to one char, so only ASCII text is sure to survive.
inline std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Logs the messages it knows by name (with the window text when there is
// one) and leaves everything to DefWindowProcW.
inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (const char* name = message_name(m)) {
    const std::string text = narrow(text_of(hwnd));
    log(text.empty() ? name : std::string(name) + ":" + text);
  }
  return DefWindowProcW(hwnd, m, w, l);
}

class Device : public testing::Test {
 protected:
  // The log is global and outlives each test, so it is emptied at both ends.
  Device() { take_log(); }
  ~Device() override { take_log(); }

  ATOM register_class(const wchar_t* name, WNDPROC proc = RecordingProc, HBRUSH brush = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hbrBackground = brush;
    return RegisterClassW(&wc);
  }

  // The class must be registered before this call, including the default "Recorder", which this
  // fixture does not register itself.
  HWND make(const wchar_t* title, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
            DWORD ex_style = 0, const wchar_t* cls = L"Recorder") {
    return CreateWindowExW(ex_style, cls, title, style, x, y, w, h, parent, nullptr, nullptr,
                           nullptr);
  }

  // Retrieves and dispatches everything pending; names what was retrieved.
  std::string drain() {
    std::string out;
    MSG msg;
    // The cap of 100 ends the loop even if dispatching keeps producing messages. The null window
    // covers all windows of the calling thread, not those of other threads.
    for (int guard = 0; guard < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
      const char* name = message_name(msg.message);
      out += (out.empty() ? "" : " ") + std::string(name ? name : "?");
      DispatchMessageW(&msg);
    }
    return out;
  }

  // Built before the constructor bodies of this class and its subclasses run, so those can already
  // register window classes.
  test_support::Device device_{{.screen = test_support::kSmallScreen}};
  user::WindowSystem& sys() { return device_.windows(); }
  kernel::Clock& clock() { return device_.clock(); }
};

}  // namespace user_test
