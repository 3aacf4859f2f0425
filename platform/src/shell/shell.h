// The shell's control API: the desktop's own windows, run on a device
// thread of their own like a separate program on the device.
//
// Windows of the shell, from the top of the desktop's list:
//   "ShellRoot"     a topmost, hidden, empty window pinned first among the
//                   desktop's children (above topmost boxes and menus opened
//                   later); its first child, "ShellColours",
//                   answers the theme colour query (kColourQuery with
//                   kTaskbarColourIndex) with the taskbar's COLORREF. Being
//                   empty and hidden, it is never seen and never tapped.
//   "HHTaskBar"     the taskbar along the top of the screen (the window
//                   system's taskbar height), in the theme colour, with a
//                   clock at its right; the program puts its windows in it.
//   "DesktopWindow" the desktop's background, below every other window.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "device/types.h"
#include "device/user.h"
#include "kernel/clock.h"

namespace shell {

inline constexpr UINT kColourQuery = WM_USER + 100;
inline constexpr WPARAM kTaskbarColourIndex = 0x10000008;
inline constexpr COLORREF kDefaultTaskbarColour = RGB(0x10, 0x30, 0x70);  // dark blue

inline constexpr wchar_t kRootClass[] = L"ShellRoot";
inline constexpr wchar_t kColoursClass[] = L"ShellColours";
inline constexpr wchar_t kTaskbarClass[] = L"HHTaskBar";
inline constexpr wchar_t kDesktopClass[] = L"DesktopWindow";

// How long a stylus hold lasts before it is a hold, and how far the stylus
// may wander meanwhile.
inline constexpr DWORD kHoldMs = 500;
inline constexpr int kHoldSlop = 5;

// The running shell. Make it inside the window system's scope (after
// set_screen, whose sizes it takes) and let it end first. Installed for the
// C calls while it lives; one at a time.
class Shell {
 public:
  // Starts the shell thread and returns once its windows stand.
  explicit Shell(COLORREF taskbar_colour = kDefaultTaskbarColour);
  // Ends the shell thread; its windows go with it.
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The theme colour of the taskbar (the device console's
  // "theme taskbar-colour RRGGBB"): repaints the taskbar, raises the root
  // again and posts WM_SETTINGCHANGE (0, 0) to every other top-level
  // window. Returns once the shell has done so. Any thread.
  void set_taskbar_colour(COLORREF colour);
  // The same change, posted: the shell makes it when its thread next runs
  // (at once, or when a suspended device wakes). Never waits; any thread.
  // False when the shell's queue would not take it.
  bool post_taskbar_colour(COLORREF colour);
  COLORREF taskbar_colour() const { return colour_; }

  // A hold from the display (a right click): the stylus goes down and up at
  // screen point (x, y), and the gesture recogniser, asked about that press
  // within a second, answers GN_CONTEXTMENU at once. Any thread.
  void hold(int x, int y);
  // For SHRecognizeGesture: true (once) when a hold was marked at about
  // `screen` within the last second.
  bool take_hold(POINT screen);

  HWND root() const { return root_; }
  HWND colours() const { return colours_; }
  HWND taskbar() const { return taskbar_; }
  HWND desktop() const { return desktop_; }

  // Shell-thread internals.
  void apply_colour(COLORREF colour);

 private:
  static DWORD WINAPI run(LPVOID self);
  void create_windows();

  std::atomic<COLORREF> colour_;
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
  HWND root_ = nullptr, colours_ = nullptr, taskbar_ = nullptr, desktop_ = nullptr;
  bool ready_ = false;  // guarded by the kernel lock
  kernel::WaitList ready_waiters_;
  std::mutex hold_mutex_;
  struct Hold {
    POINT at;
    kernel::DeviceTime when;
  };
  std::optional<Hold> hold_;  // guarded by hold_mutex_
  Shell* previous_;
};

// The installed shell, or null.
Shell* installed();

// Size factor of the screen: 1 on 240x320, 2 on 480x640 and larger.
int scale();

}  // namespace shell
