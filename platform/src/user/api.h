// Helpers shared by the calls of device/user.h: failing with a last error,
// and opening a window under the kernel lock.
#pragma once

#include "device/kernel.h"
#include "user/window_system.h"

namespace user {

using Lock = WindowSystem::Lock;

template <class T>
T fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

// The installed system, the kernel lock and the window behind a handle.
// False (with ERROR_INVALID_WINDOW_HANDLE set) when there is no system or no
// such window.
struct Access {
  explicit Access(HWND hwnd) : sys(installed()) {
    if (!sys) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    lock = Lock(sys->mutex());
    w = sys->find(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  explicit operator bool() const { return w != nullptr; }

  WindowSystem* sys;
  Lock lock;
  Window* w = nullptr;
};

inline RECT to_rect(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
inline Rect from_rect(const RECT& r) {
  return {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
          static_cast<int>(r.bottom)};
}

}  // namespace user
