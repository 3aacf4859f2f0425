// SHRecognizeGesture: following the stylus on the device clock.
#include "aygshell.h"
#include "shell/shell.h"
#include "user/control.h"

namespace {

DWORD fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

DWORD WINAPI SHRecognizeGesture(SHRGINFO* info) {
  if (!info || info->cbSize < SHRGINFO_DEVICE_SIZE) return fail(ERROR_INVALID_PARAMETER);
  // The press arrives in client coordinates, while both the marked hold and the stylus tracking
  // work in screen coordinates.
  POINT press = info->ptDown;
  if (!ClientToScreen(info->hwndClient, &press)) return fail(ERROR_INVALID_WINDOW_HANDLE);
  // A hold marked by Shell::hold is used up here and answers at once, without waiting out kHoldMs.
  // Otherwise follow_hold decides from the stylus itself.
  if (shell::Shell* shell = shell::installed(); shell && shell->take_hold(press))
    return GN_CONTEXTMENU;
  switch (user::follow_hold(press, shell::kHoldSlop, shell::kHoldMs)) {
    case user::Hold::held:
      return GN_CONTEXTMENU;
    case user::Hold::released:
      return 0;
    case user::Hold::no_window_system:
      break;
  }
  return fail(ERROR_INVALID_WINDOW_HANDLE);
}
