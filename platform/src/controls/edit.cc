// EDIT: a single-line text field with a caret and a selection.
//
// The text is the window text. The selection runs from the anchor to the
// caret (either may come first); typing replaces it.
#include <algorithm>

#include "controls/control.h"

namespace controls {
namespace {

// Slots after the font.
constexpr int kAnchorSlot = 1;
constexpr int kCaretSlot = 2;
// A stored 0 or a negative value falls back to kDefaultLimit in limit_of, so a newly created field
// needs no setup.
constexpr int kLimitSlot = 3;  // 0: the default limit
constexpr int kScrollSlot = 4;  // pixels of text scrolled out on the left

constexpr int kDefaultLimit = 30000;
constexpr int kMargin = 2;

int limit_of(HWND hwnd) {
  const LONG_PTR limit = slot(hwnd, kLimitSlot);
  return limit > 0 ? static_cast<int>(limit) : kDefaultLimit;
}

// The anchor is the end that stays put while Shift extends the selection, and the caret is the end
// that moves. With anchor 7 and caret 3, start() is 3 and end() is 7.
struct Selection {
  int anchor, caret;
  int start() const { return std::min(anchor, caret); }
  int end() const { return std::max(anchor, caret); }
  bool empty() const { return anchor == caret; }
};

// The slots may point past the current text, so both ends are clamped to 0..length before use as
// string offsets. With a text of 5 characters, a stored caret of 8 reads as 5.
Selection selection_of(HWND hwnd, int length) {
  auto clamp = [&](LONG_PTR v) { return static_cast<int>(std::clamp<LONG_PTR>(v, 0, length)); };
  return {clamp(slot(hwnd, kAnchorSlot)), clamp(slot(hwnd, kCaretSlot))};
}

// Stores the values unclamped, since selection_of clamps on reading. The whole client area is
// invalidated because a caret move can also change the scroll offset in paint.
void set_selection(HWND hwnd, int anchor, int caret) {
  set_slot(hwnd, kAnchorSlot, anchor);
  set_slot(hwnd, kCaretSlot, caret);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Replaces the window text without the EN_CHANGE of WM_SETTEXT.
void store_text(HWND hwnd, const std::wstring& text) {
  // Going straight to DefWindowProcW bypasses the WM_SETTEXT case of EditProc, which would also
  // reset the scroll offset and put the caret at 0. The caller must set the new selection
  // afterwards.
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int text_width(HWND hwnd, const std::wstring& text, size_t count) {
  if (count == 0) return 0;
  HDC dc = GetDC(hwnd);
  SIZE size{};
  {
    // The inner block ends the life of the font selection before ReleaseDC gives the DC back.
    FontSelection font(dc, hwnd);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(count), &size);
  }
  ReleaseDC(hwnd, dc);
  return size.cx;
}

int client_width(HWND hwnd) {
  RECT client;
  GetClientRect(hwnd, &client);
  return client.right - client.left;
}

// Typing one character: refused (false) when the style or the limit does
// not allow it.
bool type_character(HWND hwnd, WCHAR c) {
  const DWORD style = style_of(hwnd);
  std::wstring text = window_text(hwnd);
  const Selection sel = selection_of(hwnd, static_cast<int>(text.size()));
  // Backspace comes before the character filters, so it also works in an ES_NUMBER field. It
  // removes the selection, or else the character before the caret: "abc" with the caret at 2
  // becomes "ac" with the caret at 1. At position 0 nothing changes and false suppresses
  // EN_CHANGE.
  if (c == L'\b') {
    int from = sel.start(), to = sel.end();
    if (sel.empty()) {
      if (from == 0) return false;
      --from;
    }
    text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    store_text(hwnd, text);
    set_selection(hwnd, from, from);
    return true;
  }
  if (c < 0x20 || c == 0x7F) return false;
  if ((style & ES_NUMBER) && (c < L'0' || c > L'9')) return false;
  // The edit is tried on a local copy, and the checks below judge the resulting text. With a limit
  // of 5, typing over two selected characters of "abcde" gives 4 characters and is accepted.
  text.replace(static_cast<size_t>(sel.start()), static_cast<size_t>(sel.end() - sel.start()), 1,
               c);
  if (static_cast<int>(text.size()) > limit_of(hwnd)) return false;
  // Without ES_AUTOHSCROLL the text must fit between the margins: a client width of 100 allows 96
  // pixels of text.
  if (!(style & ES_AUTOHSCROLL) &&
      text_width(hwnd, text, text.size()) > client_width(hwnd) - 2 * kMargin)
    return false;
  store_text(hwnd, text);
  set_selection(hwnd, sel.start() + 1, sel.start() + 1);
  return true;
}

// Moves the caret for the arrow, Home and End keys and leaves the selection alone for other keys.
// The text does not change, so no EN_CHANGE is sent.
void move_caret(HWND hwnd, WPARAM key) {
  const int length = GetWindowTextLengthW(hwnd);
  const Selection sel = selection_of(hwnd, length);
  // GetKeyState sets the high bit while the key is down, which makes the result negative.
  const bool extend = GetKeyState(VK_SHIFT) < 0;
  int caret = sel.caret;
  switch (key) {
    case VK_LEFT:
      // Without Shift, an arrow key first collapses a selection to its edge on that side instead
      // of stepping: with 3..7 selected, Left gives 3 and Right gives 7.
      caret = (!extend && !sel.empty()) ? sel.start() : std::max(0, caret - 1);
      break;
    case VK_RIGHT:
      caret = (!extend && !sel.empty()) ? sel.end() : std::min(length, caret + 1);
      break;
    case VK_HOME:
      caret = 0;
      break;
    case VK_END:
      caret = length;
      break;
    default:
      return;
  }
  set_selection(hwnd, extend ? sel.anchor : caret, caret);
}

// Removes the selection, or the character after the caret when nothing is selected. Unlike
// type_character it notifies the parent itself; at the end of the text it returns without
// notifying.
void delete_forward(HWND hwnd) {
  std::wstring text = window_text(hwnd);
  const Selection sel = selection_of(hwnd, static_cast<int>(text.size()));
  int from = sel.start(), to = sel.end();
  if (sel.empty()) {
    if (to >= static_cast<int>(text.size())) return;
    ++to;
  }
  text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  store_text(hwnd, text);
  set_selection(hwnd, from, from);
  notify_parent(hwnd, EN_CHANGE);
}

// The character index nearest to client x.
int index_at(HWND hwnd, int x) {
  const std::wstring text = window_text(hwnd);
  HDC dc = GetDC(hwnd);
  int best = 0;
  {
    FontSelection font(dc, hwnd);
    SIZE whole{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole);
    const DWORD align = style_of(hwnd) & 3;
    const int width = client_width(hwnd);
    // The origin must follow the same rule as in paint, including the scroll offset that paint
    // stored last, or a tap would land on a different character from the one shown under it.
    int origin = kMargin - static_cast<int>(slot(hwnd, kScrollSlot));
    if (whole.cx <= width - 2 * kMargin) {
      if (align == ES_CENTER) origin = (width - whole.cx) / 2;
      if (align == ES_RIGHT) origin = width - kMargin - whole.cx;
    }
    int best_distance = std::abs(x - origin);
    for (size_t i = 1; i <= text.size(); ++i) {
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(i), &size);
      const int distance = std::abs(x - (origin + size.cx));
      // The strict comparison leaves a tie with the lower index. With the origin at 2 and
      // characters 10 wide, x = 7 is 5 away from both index 0 and index 1 and gives 0, while x = 8
      // gives 1.
      if (distance < best_distance) {
        best_distance = distance;
        best = static_cast<int>(i);
      }
    }
  }
  ReleaseDC(hwnd, dc);
  return best;
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  if (ps.fErase) fill(dc, client, WHITE_BRUSH);
  const std::wstring text = window_text(hwnd);
  const int length = static_cast<int>(text.size());
  const Selection sel = selection_of(hwnd, length);
  const bool focused = GetFocus() == hwnd;
  {
    FontSelection font(dc, hwnd);
    auto extent = [&](int count) {
      SIZE size{};
      if (count > 0) GetTextExtentPoint32W(dc, text.c_str(), count, &size);
      return static_cast<int>(size.cx);
    };
    const int width = client.right - client.left;
    const int whole = extent(length);
    const DWORD style = style_of(hwnd);
    int origin;
    // Centre and right alignment apply only while the whole text fits. Longer text is laid out
    // from the left and scrolled, whatever its alignment.
    if (whole <= width - 2 * kMargin && (style & 3) != ES_LEFT) {
      origin = (style & 3) == ES_CENTER ? (width - whole) / 2 : width - kMargin - whole;
      set_slot(hwnd, kScrollSlot, 0);
    } else {
      // Keep the caret in view, scrolling no further than needed.
      int scroll = static_cast<int>(slot(hwnd, kScrollSlot));
      const int caret_x = extent(sel.caret);
      // With 96 visible pixels and the caret at 150, a scroll of 0 becomes 54, which puts the
      // caret at the right edge.
      if (caret_x - scroll > width - 2 * kMargin) scroll = caret_x - (width - 2 * kMargin);
      if (caret_x < scroll) scroll = caret_x;
      // Limits the scroll to the overflow, so that deleting text does not leave a gap on the right
      // while characters are still hidden on the left.
      scroll = std::max(0, std::min(scroll, std::max(0, whole - (width - 2 * kMargin))));
      if (caret_x - scroll > width - 2 * kMargin) scroll = caret_x - (width - 2 * kMargin);
      set_slot(hwnd, kScrollSlot, scroll);
      origin = kMargin - scroll;
    }
    SetBkMode(dc, OPAQUE);
    const COLORREF ink = IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(0x80, 0x80, 0x80);
    // Three runs: before, inside and after the selection (shown only while
    // the field has the focus).
    const int marks[] = {0, focused ? sel.start() : 0, focused ? sel.end() : 0, length};
    for (int run = 0; run < 3; ++run) {
      const int from = marks[run], to = marks[run + 1];
      if (to <= from) continue;
      const bool selected = run == 1;
      SetTextColor(dc, selected ? RGB(0xFF, 0xFF, 0xFF) : ink);
      SetBkColor(dc, selected ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF));
      RECT r{origin + extent(from), client.top, origin + extent(to) + 1, client.bottom};
      DrawTextW(dc, text.c_str() + from, to - from, &r,
                DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
    }
    if (focused) {
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      const int height = client.bottom - client.top;
      const int top = std::max(0, (height - static_cast<int>(metrics.tmHeight)) / 2);
      const int x = origin + extent(sel.caret);
      const RECT caret{x, top, x + 1, std::min<int>(client.bottom, top + metrics.tmHeight)};
      fill(dc, caret, BLACK_BRUSH);
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (handle_font(hwnd, message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_CHAR:
      // A refused character is swallowed without a notification, so the parent hears of real
      // changes only.
      if (type_character(hwnd, static_cast<WCHAR>(wparam))) notify_parent(hwnd, EN_CHANGE);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_DELETE)
        delete_forward(hwnd);
      else
        move_caret(hwnd, wparam);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      const int at = index_at(hwnd, GET_X_LPARAM(lparam));
      set_selection(hwnd, at, at);
      return 0;
    }
    case WM_SETTEXT: {
      // The text is stored first, so that a parent reading it during EN_CHANGE gets the new text
      // with the caret already at 0.
      const LRESULT done = DefWindowProcW(hwnd, message, wparam, lparam);
      set_slot(hwnd, kScrollSlot, 0);
      set_selection(hwnd, 0, 0);
      notify_parent(hwnd, EN_CHANGE);
      return done;
    }
    case EM_GETSEL: {
      const Selection sel = selection_of(hwnd, GetWindowTextLengthW(hwnd));
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(sel.start());
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(sel.end());
      // Each half of the return value holds 16 bits, so positions above 65535 come through whole
      // only by way of the two pointers.
      return MAKELONG(sel.start(), sel.end());
    }
    case EM_SETSEL: {
      const int length = GetWindowTextLengthW(hwnd);
      const int start = static_cast<int>(static_cast<LONG>(wparam));
      const int end = static_cast<int>(static_cast<LONG>(lparam));
      // A negative or too large end means the end of the text, so (0, -1) selects everything with
      // the caret last. A negative start collapses the selection at the caret.
      const int caret = (end < 0 || end > length) ? length : end;
      if (start < 0)
        set_selection(hwnd, caret, caret);
      else
        set_selection(hwnd, std::min(start, length), caret);
      return 0;
    }
    case EM_LIMITTEXT:
      // The cap keeps the stored value within an int for limit_of. Passing 0 brings back the
      // default limit.
      set_slot(hwnd, kLimitSlot, static_cast<LONG_PTR>(std::min<WPARAM>(wparam, 0x7FFFFFFE)));
      return 0;
    case WM_GETDLGCODE:
      // Asks the dialog for characters and arrow keys, which it would otherwise use for its own
      // navigation, and says that EM_SETSEL is understood.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace controls
