// STATIC: text (left, centred, right; one centred line with SS_CENTERIMAGE),
// or an icon, with an optional sunken frame.
#include "controls/control.h"
#include "controls/controls.h"

namespace controls {
namespace {

// Slots after the font.
constexpr int kIconSlot = 1;

bool is_icon(HWND hwnd) { return (style_of(hwnd) & SS_TYPEMASK) == SS_ICON; }

// Stores the handle and returns the previous one, as STM_SETICON and STM_SETIMAGE both require. An
// icon control takes on the size of its image, unless SS_CENTERIMAGE keeps the window as it is. A
// handle without pixels, such as null, is stored without resizing.
LRESULT set_icon(HWND hwnd, HICON icon) {
  const LONG_PTR previous = slot(hwnd, kIconSlot);
  set_slot(hwnd, kIconSlot, reinterpret_cast<LONG_PTR>(icon));
  auto pixels = icon_pixels(icon);
  if (pixels && is_icon(hwnd) && !(style_of(hwnd) & SS_CENTERIMAGE))
    SetWindowPos(hwnd, nullptr, 0, 0, pixels->width, pixels->height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd, nullptr, TRUE);
  return previous;
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = style_of(hwnd);
  if (style & SS_SUNKEN) {
    // Dark along the top and left, light along the bottom and right.
    fill(dc, RECT{rc.left, rc.top, rc.right, rc.top + 1}, GRAY_BRUSH);
    fill(dc, RECT{rc.left, rc.top, rc.left + 1, rc.bottom}, GRAY_BRUSH);
    // Drawn after the left edge, so the bottom left pixel is light. The right edge starts one
    // pixel down, which leaves the top right pixel dark.
    fill(dc, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, LTGRAY_BRUSH);
    fill(dc, RECT{rc.right - 1, rc.top + 1, rc.right, rc.bottom}, LTGRAY_BRUSH);
    // Text and icons are then laid out inside the frame.
    InflateRect(&rc, -1, -1);
  }
  if (is_icon(hwnd)) {
    const HICON icon = reinterpret_cast<HICON>(slot(hwnd, kIconSlot));
    if (auto pixels = icon_pixels(icon)) {
      int x = rc.left, y = rc.top;
      if (style & SS_CENTERIMAGE) {
        // A client 50 pixels wide puts a 32 pixel icon at x = 9. An icon larger than the area
        // overhangs about equally on both sides.
        x = (rc.left + rc.right - pixels->width) / 2;
        y = (rc.top + rc.bottom - pixels->height) / 2;
      }
      DrawIcon(dc, x, y, icon);
    }
  } else {
    UINT format = DT_LEFT;
    if ((style & SS_TYPEMASK) == SS_CENTER) format = DT_CENTER;
    if ((style & SS_TYPEMASK) == SS_RIGHT) format = DT_RIGHT;
    // DT_VCENTER works only together with DT_SINGLELINE, so centred text does not wrap; other text
    // breaks at words.
    format |= (style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    const std::wstring text = window_text(hwnd);
    if (!text.empty()) {
      FontSelection font(dc, hwnd);
      // Keeps the background already there behind the letters.
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(0x80, 0x80, 0x80));
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (handle_font(hwnd, message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case STM_SETICON:
      return set_icon(hwnd, reinterpret_cast<HICON>(wparam));
    case STM_GETICON:
      return slot(hwnd, kIconSlot);
    case STM_SETIMAGE:
      // The handle comes in lparam here, while STM_SETICON has it in wparam. Other image types are
      // refused with 0 and change nothing.
      if (wparam != IMAGE_ICON) return 0;
      return set_icon(hwnd, reinterpret_cast<HICON>(lparam));
    case STM_GETIMAGE:
      return wparam == IMAGE_ICON ? slot(hwnd, kIconSlot) : 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETTEXT: {
      // The default handling stores the text; the repaint is requested afterwards so that paint
      // reads the new one.
      const LRESULT done = DefWindowProcW(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return done;
    }
    case WM_ENABLE:
      // The text colour depends on the enabled state, so a change needs a repaint.
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace controls
