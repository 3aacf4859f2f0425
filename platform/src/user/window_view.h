// What a reader outside the window system (the host's console and tray,
// the tests) may see of the windows: values copied out under the kernel
// lock, so that a reader never walks the window tree nor keeps a pointer
// into it. A view is the windows as they stood at the call; a handle in it
// may name a window that has gone since.
//
// Any thread; each call takes the kernel lock for the copy, so none may be
// made with it held.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/types.h"
#include "gdi/gdi.h"
#include "user/rect.h"

namespace user {

class WindowSystem;

struct WindowView {
  HWND handle = nullptr;
  std::wstring class_name;  // as registered
  std::wstring text;  // a top-level window's title, a control's text
  Rect rect;  // the window rectangle on the screen
  Rect visible_client;  // the client area on the screen, clipped by every ancestor's
  bool visible = false;  // it and every ancestor WS_VISIBLE
  bool enabled = false;  // WS_DISABLED clear
  bool topmost = false;  // WS_EX_TOPMOST
  bool child = false;  // WS_CHILD
  std::vector<WindowView> children;  // z-order, top first

  // Whether its class is `name`; class names compare without case.
  bool is(std::wstring_view name) const;
};

// Every top-level window, top first, each with its children.
std::vector<WindowView> view_windows(WindowSystem& sys);

// The window `hwnd` with its children; nullopt when no window (or the
// desktop) has that handle.
std::optional<WindowView> view_window(WindowSystem& sys, HWND hwnd);

// What a window showed at its last paint that drew anything: what it drew
// (from BeginPaint to EndPaint, on its own DC or on memory DCs it composed
// in), and the size it drew for. A window resized since then shows that
// picture until its next paint, so a reader measures the drawing against
// `client`, never against the window's rectangle of the moment.
struct PaintView {
  gdi::Drawing drawing;  // empty before its first paint
  Rect client;  // its client area when the paint began, origin 0,0
};

// The last paint of the window `hwnd`, kept before the screen listener
// hears of it; nullopt when no window has that handle.
std::optional<PaintView> last_paint(WindowSystem& sys, HWND hwnd);

// The first visible top-level window of class `name` from the top, or
// nullptr; it points into `windows`.
const WindowView* first_visible(const std::vector<WindowView>& windows, std::wstring_view name);

// The visible child windows, at any depth below `windows`, whose text is
// `text` or reads `text` once its mnemonic marks are dropped ("&OK" reads
// "OK"; "&&" is one '&'). Top-level windows themselves never match. The
// pointers point into `windows`.
std::vector<const WindowView*> visible_children_with_text(const std::vector<WindowView>& windows,
                                                          std::wstring_view text);

}  // namespace user
