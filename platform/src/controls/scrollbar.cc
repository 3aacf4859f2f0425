// SCROLLBAR: a bar with two arrows that reports taps to its parent.
//
// It keeps no position: a tap on an arrow sends the line code, a tap on
// the track between the arrows the page code toward the half tapped, and
// lifting the stylus sends SB_ENDSCROLL. Held down, the code repeats after
// 400 ms and then every 100 ms of device time.
#include <algorithm>

#include "controls/control.h"

namespace controls {
namespace {

// Slots after the font.
constexpr int kPressedSlot = 1;  // the part held down, or kNone

enum Part : LONG_PTR { kNone = 0, kLineUp, kLineDown, kPageUp, kPageDown };

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeat = 400;
constexpr UINT kRepeat = 100;

bool vertical(HWND hwnd) { return (style_of(hwnd) & SBS_VERT) != 0; }

struct Layout {
  RECT first, track, second;  // the up/left arrow, the track, the down/right arrow
};

Layout layout_of(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  Layout l{};
  if (vertical(hwnd)) {
    const int a = std::min(w, h / 2);
    l.first = {0, 0, w, a};
    l.track = {0, a, w, h - a};
    l.second = {0, h - a, w, h};
  } else {
    const int a = std::min(h, w / 2);
    l.first = {0, 0, a, h};
    l.track = {a, 0, w - a, h};
    l.second = {w - a, 0, w, h};
  }
  return l;
}

Part part_at(HWND hwnd, int x, int y) {
  const Layout l = layout_of(hwnd);
  const POINT p{x, y};
  if (PtInRect(&l.first, p)) return kLineUp;
  if (PtInRect(&l.second, p)) return kLineDown;
  if (!PtInRect(&l.track, p)) return kNone;
  const bool before = vertical(hwnd) ? y < (l.track.top + l.track.bottom) / 2
                                     : x < (l.track.left + l.track.right) / 2;
  return before ? kPageUp : kPageDown;
}

WPARAM code_of(Part part) {
  switch (part) {
    case kLineUp:
      return SB_LINEUP;
    case kLineDown:
      return SB_LINEDOWN;
    case kPageUp:
      return SB_PAGEUP;
    case kPageDown:
      return SB_PAGEDOWN;
    default:
      return SB_ENDSCROLL;
  }
}

void tell_parent(HWND hwnd, WPARAM code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, code,
               reinterpret_cast<LPARAM>(hwnd));
}

// A filled triangle pointing up, down, left or right, centred in `r`.
void draw_arrow(HDC dc, const RECT& r, bool is_vertical, bool toward_start) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int size = std::max(2, std::min(w, h) / 3);  // rows of the triangle
  const int cx = r.left + w / 2, cy = r.top + h / 2;
  for (int i = 0; i < size; ++i) {
    // Row i is 2i+1 pixels long, the apex row first.
    const int offset = toward_start ? i : size - 1 - i;
    RECT line;
    if (is_vertical)
      line = {cx - i, cy - size / 2 + offset, cx + i + 1, cy - size / 2 + offset + 1};
    else
      line = {cx - size / 2 + offset, cy - i, cx - size / 2 + offset + 1, cy + i + 1};
    fill(dc, line, BLACK_BRUSH);
  }
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  const Layout l = layout_of(hwnd);
  const bool v = vertical(hwnd);
  const LONG_PTR pressed = slot(hwnd, kPressedSlot);
  fill(dc, l.track, WHITE_BRUSH);
  if (!IsRectEmpty(&l.track)) frame(dc, l.track, BLACK_BRUSH);
  fill(dc, l.first, pressed == kLineUp ? GRAY_BRUSH : LTGRAY_BRUSH);
  frame(dc, l.first, BLACK_BRUSH);
  draw_arrow(dc, l.first, v, true);
  fill(dc, l.second, pressed == kLineDown ? GRAY_BRUSH : LTGRAY_BRUSH);
  frame(dc, l.second, BLACK_BRUSH);
  draw_arrow(dc, l.second, v, false);
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (handle_font(hwnd, message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN: {
      const Part part = part_at(hwnd, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      if (part == kNone) return 0;
      set_slot(hwnd, kPressedSlot, part);
      InvalidateRect(hwnd, nullptr, FALSE);
      SetTimer(hwnd, kRepeatTimer, kFirstRepeat, nullptr);
      tell_parent(hwnd, code_of(part));
      return 0;
    }
    case WM_TIMER: {
      if (wparam != kRepeatTimer) return 0;
      const auto part = static_cast<Part>(slot(hwnd, kPressedSlot));
      if (part == kNone) {
        KillTimer(hwnd, kRepeatTimer);
        return 0;
      }
      SetTimer(hwnd, kRepeatTimer, kRepeat, nullptr);
      tell_parent(hwnd, code_of(part));
      return 0;
    }
    case WM_LBUTTONUP:
      if (slot(hwnd, kPressedSlot) == kNone) return 0;
      set_slot(hwnd, kPressedSlot, kNone);
      KillTimer(hwnd, kRepeatTimer);
      InvalidateRect(hwnd, nullptr, FALSE);
      tell_parent(hwnd, SB_ENDSCROLL);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace controls
