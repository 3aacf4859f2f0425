// What the device's other modules (shell, dialogs, menus, controls) need of
// the installed window system beyond device/user.h. The window system's own
// state stays in user/window_system.h, which only the user module, the host
// and the tests include.
//
// Every call takes the kernel lock itself; none may be made with it held.
#pragma once

#include "device/user.h"

namespace user {

// The work area in screen coordinates: the screen below the taskbar, where
// CW_USEDEFAULT windows and full-screen dialogs go. False (and *out left
// alone) when no window system is installed.
bool get_work_area(RECT* out);

// Keeps a top-level window first among the desktop's children, above every
// topmost window, whatever is raised later. For the shell's hidden root,
// which the theme colour query reaches as the desktop's first child.
void pin_first(HWND hwnd);

// A stylus tap (down, then up) at screen coordinates, as if from the screen.
void tap(int x, int y);

// Follows the stylus pressed at `press` (screen coordinates) on the device
// clock: `held` once it has stayed down within `slop` pixels of the press
// for `ms`, `released` as soon as it lifts or wanders further. Messages
// sent to the calling thread meanwhile are handled, so that a thread
// sending to it is not held up for the whole hold; posted ones stay queued.
enum class Hold { held, released, no_window_system };
Hold follow_hold(POINT press, int slop, DWORD ms);

// The procedure a window's class was registered with (a subclassed window
// still answers its class's), or null when there is no such window.
WNDPROC class_procedure(HWND hwnd);

}  // namespace user
