// BUTTON: push buttons, the default push button and check boxes.
#include <algorithm>

#include "controls/control.h"

namespace controls {
namespace {

// Slots after the font.
constexpr int kCheckSlot = 1;
constexpr int kPressedSlot = 2;  // the stylus went down inside and is held
constexpr int kSpaceSlot = 3;  // the space key went down on the button

DWORD kind_of(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }
bool is_check_box(DWORD kind) { return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX; }

// Stylus moves call this repeatedly while the button is held, so an unchanged state returns early
// and causes no repaint. The update needs no erasing because paint covers the whole client.
void set_pressed(HWND hwnd, bool pressed) {
  if ((slot(hwnd, kPressedSlot) != 0) == pressed) return;
  set_slot(hwnd, kPressedSlot, pressed ? 1 : 0);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Any state other than BST_CHECKED is stored as BST_UNCHECKED, so the slot holds one of two
// values. The parent is not told here; only click notifies it.
void set_check(HWND hwnd, WPARAM state) {
  const LONG_PTR value = state == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
  if (slot(hwnd, kCheckSlot) == value) return;
  set_slot(hwnd, kCheckSlot, value);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// The button acts: an automatic check box toggles, then the parent hears
// of it. Nothing of the button is touched after the notification, which may
// destroy it.
void click(HWND hwnd) {
  // A plain BS_CHECKBOX keeps its mark on a click; its parent has to answer BN_CLICKED with
  // BM_SETCHECK to change it.
  if (kind_of(hwnd) == BS_AUTOCHECKBOX)
    set_check(hwnd, slot(hwnd, kCheckSlot) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  notify_parent(hwnd, BN_CLICKED);
}

void draw_text(HDC dc, HWND hwnd, RECT rect, UINT format) {
  const std::wstring text = window_text(hwnd);
  if (text.empty()) return;
  FontSelection font(dc, hwnd);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(0x80, 0x80, 0x80));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            format | DT_SINGLELINE | DT_VCENTER);
}

void paint_push_button(HDC dc, HWND hwnd, const RECT& client, bool is_default) {
  // Stylus and space key have separate slots, and either one alone gives the pressed look.
  const bool pressed = slot(hwnd, kPressedSlot) || slot(hwnd, kSpaceSlot);
  fill(dc, client, pressed ? GRAY_BRUSH : LTGRAY_BRUSH);
  frame(dc, client, BLACK_BRUSH, is_default ? 2 : 1);
  if (GetFocus() == hwnd) {
    RECT focus = client;
    InflateRect(&focus, -3, -3);
    frame(dc, focus, DKGRAY_BRUSH);
  }
  draw_text(dc, hwnd, client, DT_CENTER);
}

void paint_check_box(HDC dc, HWND hwnd, const RECT& client) {
  TEXTMETRICW metrics{};
  {
    // The inner scope puts the DC's previous font back before draw_text makes its own selection.
    FontSelection font(dc, hwnd);
    GetTextMetricsW(dc, &metrics);
  }
  const int height = client.bottom - client.top;
  // The box follows the font's ascent but leaves a pixel above and below, with a floor of 7 that
  // wins even in a shorter client. With height 20 and ascent 13, size is 13 and top is 3, so the
  // box spans 1..14 across and 3..16 down.
  const int size = std::max(7, std::min<int>(height - 2, metrics.tmAscent));
  const int top = (height - size) / 2;
  const RECT box{1, top, 1 + size, top + size};
  const bool pressed = slot(hwnd, kPressedSlot) || slot(hwnd, kSpaceSlot);
  fill(dc, box, pressed ? LTGRAY_BRUSH : WHITE_BRUSH);
  frame(dc, box, BLACK_BRUSH);
  if (slot(hwnd, kCheckSlot) == BST_CHECKED) {
    // A tick: a short stroke down to the right, then a long one up.
    const int unit = std::max(1, size / 8);
    const int x0 = box.left + 2 * unit, bottom = box.bottom - 2 * unit;
    // For that 13-pixel box unit is 1, x0 is 3 and bottom is 14. The dots step from (3, 11) to (5,
    // 13), and the long stroke starts on that same last dot, so the two join without a gap.
    for (int i = 0; i <= 2 * unit; ++i) {
      const RECT dot{x0 + i, bottom - 2 * unit + i - unit, x0 + i + unit + 1,
                     bottom - 2 * unit + i + 1};
      fill(dc, dot, BLACK_BRUSH);
    }
    const int turn = x0 + 2 * unit;
    // The stroke climbs one pixel per step and stops 2 * unit short of the right edge, which keeps
    // the dots off the frame: in the example the last dot ends at x 13, where the frame's column
    // begins.
    for (int i = 0; turn + i < box.right - 2 * unit; ++i) {
      const RECT dot{turn + i, bottom - i - unit, turn + i + unit + 1, bottom - i + 1};
      fill(dc, dot, BLACK_BRUSH);
    }
  }
  RECT text{box.right + 4, 0, client.right, client.bottom};
  draw_text(dc, hwnd, text, DT_LEFT);
  if (GetFocus() == hwnd) {
    // The focus frame starts two pixels left of the text, so its left edge does not touch the
    // first letter.
    RECT focus{box.right + 2, 0, client.right, client.bottom};
    frame(dc, focus, GRAY_BRUSH);
  }
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // Without a DC there is nothing to end; past this point every path must reach EndPaint.
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const DWORD kind = kind_of(hwnd);
  if (is_check_box(kind)) {
    // Its own changes (focus, check, press) invalidate without erasing:
    // the whole client is painted each time, or the old focus frame stays
    // and the text darkens, drawn again over itself.
    fill(dc, client, WHITE_BRUSH);
    paint_check_box(dc, hwnd, client);
  } else {
    paint_push_button(dc, hwnd, client, kind == BS_DEFPUSHBUTTON);
  }
  EndPaint(hwnd, &ps);
}

// The coordinates are sign-extended, so a stylus left of the button gives -5 rather than 65531.
// PtInRect leaves out the right and bottom edges.
bool inside(HWND hwnd, LPARAM where) {
  RECT client;
  GetClientRect(hwnd, &client);
  return PtInRect(&client, POINT{GET_X_LPARAM(where), GET_Y_LPARAM(where)}) != FALSE;
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // Font messages are taken first for every control class, so the switch below never sees them.
  if (handle_font(hwnd, message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      set_pressed(hwnd, true);
      return 0;
    case WM_MOUSEMOVE:
      // Sliding off the button drops the pressed look and sliding back restores it, so lifting the
      // stylus outside does not click.
      if (wparam & MK_LBUTTON) set_pressed(hwnd, inside(hwnd, lparam));
      return 0;
    case WM_LBUTTONUP: {
      // The slot is read before it is cleared, and cleared before click, because the window may be
      // gone when click returns. A press cancelled by WM_KILLFOCUS reads as 0 here and does not
      // click.
      const bool pressed = slot(hwnd, kPressedSlot) != 0;
      set_pressed(hwnd, false);
      if (pressed && inside(hwnd, lparam)) click(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      // A held key repeats WM_KEYDOWN; only the first one changes the slot and repaints.
      if (wparam == VK_SPACE && !slot(hwnd, kSpaceSlot)) {
        set_slot(hwnd, kSpaceSlot, 1);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_KEYUP:
      // The click comes on release, and only if the key also went down here: a space pressed in
      // another window before the focus moved does nothing.
      if (wparam == VK_SPACE && slot(hwnd, kSpaceSlot)) {
        set_slot(hwnd, kSpaceSlot, 0);
        InvalidateRect(hwnd, nullptr, FALSE);
        click(hwnd);
      }
      return 0;
    case BM_CLICK:
      click(hwnd);
      return 0;
    case BM_GETCHECK:
      return slot(hwnd, kCheckSlot);
    case BM_SETCHECK:
      // Push buttons ignore the request, so their check slot is left alone.
      if (is_check_box(kind_of(hwnd))) set_check(hwnd, wparam);
      return 0;
    case WM_GETDLGCODE: {
      const DWORD kind = kind_of(hwnd);
      if (is_check_box(kind)) return DLGC_BUTTON;
      return DLGC_BUTTON | (kind == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case WM_KILLFOCUS:
      // Losing the focus cancels both kinds of press without a click, so a later key or stylus
      // release finds nothing to finish.
      set_slot(hwnd, kSpaceSlot, 0);
      set_pressed(hwnd, false);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      const LRESULT done = DefWindowProcW(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return done;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace controls
