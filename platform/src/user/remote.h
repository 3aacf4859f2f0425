// Windows of a device that runs in another process, for a program started
// as that device's guest (a second start of the program on the same device
// folder).
//
// While a RemoteWindows is installed, FindWindowW asks it first (for a
// class given by name, not by atom) and returns what it finds; the handle
// values it hands out are remembered, and SetForegroundWindow given one of
// them (with or without the lowest bit set) that names no window of this
// process goes back to it. Nothing else reaches the other device.
#pragma once

#include <memory>

#include "device/user.h"

namespace user {

class RemoteWindows {
 public:
  virtual ~RemoteWindows() = default;
  // A top-level window by class and/or title (null matches any); null when
  // there is none or the other device gave no usable answer.
  virtual HWND find_window(LPCWSTR class_name, LPCWSTR window_name) = 0;
  // SetForegroundWindow on the other device; false when it refused or gave
  // no usable answer.
  virtual bool set_foreground(HWND window) = 0;
};

// Installs `remote` for the scope's lifetime (the previous one comes back
// after). Install it before the program starts and end it after.
class RemoteWindowsScope {
 public:
  explicit RemoteWindowsScope(std::shared_ptr<RemoteWindows> remote);
  ~RemoteWindowsScope();
  RemoteWindowsScope(const RemoteWindowsScope&) = delete;
  RemoteWindowsScope& operator=(const RemoteWindowsScope&) = delete;

 private:
  std::shared_ptr<RemoteWindows> previous_;
};

// For FindWindowW and SetForegroundWindow: the remote answer, or null /
// nullopt-like false when no remote is installed or it does not apply.
HWND remote_find_window(LPCWSTR class_name, LPCWSTR window_name);
// True when `window` (lowest bit ignored) is a handle the remote handed
// out; *result is then its answer.
bool remote_set_foreground(HWND window, BOOL* result);

}  // namespace user
