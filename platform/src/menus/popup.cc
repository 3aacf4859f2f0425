// Tracked pop-up menus: the window, its items, and the modal loop that
// runs while the menu stands.
//
// The pop-up takes the stylus capture, so every tap on the screen reaches
// it: a tap on an item chooses it, a tap anywhere else dismisses the menu.
// Its items are child windows only so that the window list (and the
// device console) can see and press them; the pop-up itself decides which
// item a point falls on.
#include <algorithm>
#include <mutex>

#include "device/kernel.h"
#include "menus/menu.h"

namespace menus {
namespace {

thread_local int t_tracking = 0;  // menus standing on this thread

// The pop-ups standing on any thread, innermost last, with their items,
// for choose_standing.
struct Standing {
  HWND popup;
  const std::vector<ItemView>* items;  // the tracker's, alive while it stands
};
struct StandingList {
  std::mutex mutex;
  std::vector<Standing> menus;
};
StandingList& standing() {
  static StandingList* list = new StandingList;  // lives through static destruction
  return *list;
}

// Posted to a pop-up by choose_standing: choose the item at wParam.
constexpr UINT kChooseItem = WM_USER + 0x51;

// Sizes at scale 1 (the 240x320 screen); the 480x640 screen doubles them.
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 7;
constexpr int kPadding = 8;
constexpr int kArrowWidth = 10;
constexpr int kMinimumWidth = 60;
constexpr int kFontHeight = 12;

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayed = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(0, 0, 128);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kSeparatorLine = RGB(128, 128, 128);

struct Tracker {
  const std::vector<ItemView>* items = nullptr;
  std::vector<RECT> rects;  // item rectangles in the pop-up's client area
  HWND popup = nullptr;
  HFONT font = nullptr;
  int scale = 1;
  int highlight = -1;
  bool pressed = false;  // the stylus went down inside the menu
  bool done = false;
  UINT result = 0;
};

RECT screen_rect() {
  RECT screen{0, 0, 240, 320};
  GetWindowRect(GetDesktopWindow(), &screen);
  return screen;
}

Tracker* tracker_of(HWND popup) {
  return reinterpret_cast<Tracker*>(GetWindowLongW(popup, GWL_USERDATA));
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void paint_item(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  Tracker* t = tracker_of(GetParent(hwnd));
  const auto index = static_cast<size_t>(GetWindowLongW(hwnd, GWL_ID));
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (t && index < t->items->size()) {
    const ItemView& item = (*t->items)[index];
    const int s = t->scale;
    const bool lit = static_cast<int>(index) == t->highlight;
    fill(dc, rc, lit ? kHighlight : kBackground);
    if (item.separator()) {
      const int middle = (rc.top + rc.bottom) / 2;
      fill(dc, RECT{rc.left + kPadding * s / 2, middle, rc.right - kPadding * s / 2, middle + s},
           kSeparatorLine);
    } else {
      HGDIOBJ old_font = SelectObject(dc, t->font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, lit ? kHighlightText : item.selectable() ? kText : kGrayed);
      RECT text = rc;
      text.left += kPadding * s;
      text.right -= kPadding * s;
      DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
      if (item.is_popup) DrawTextW(dc, L">", 1, &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
      SelectObject(dc, old_font);
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ItemProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole item
    case WM_PAINT:
      paint_item(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_classes() {
  static HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  WNDCLASSW wc{};
  wc.lpfnWndProc = PopupProc;
  wc.lpszClassName = kPopupClass;
  wc.hbrBackground = white;
  RegisterClassW(&wc);  // once per window system; ERROR_CLASS_ALREADY_EXISTS after
  wc.lpfnWndProc = ItemProc;
  wc.lpszClassName = kItemClass;
  wc.hbrBackground = nullptr;
  RegisterClassW(&wc);
}

HFONT make_font(int scale) {
  LOGFONTW lf{};
  lf.lfHeight = -kFontHeight * scale;
  lf.lfWeight = FW_NORMAL;
  const wchar_t face[] = L"Tahoma";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Lays the items out top to bottom; returns the client size.
SIZE layout(Tracker& t) {
  const int s = t.scale;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old_font = SelectObject(dc, t.font);
  int width = kMinimumWidth * s;
  int height = 0;
  for (const ItemView& item : *t.items) {
    const int h = (item.separator() ? kSeparatorHeight : kItemHeight) * s;
    t.rects.push_back(RECT{0, height, 0, height + h});
    height += h;
    if (item.separator()) continue;
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &extent);
    const int w = extent.cx + 2 * kPadding * s + (item.is_popup ? kArrowWidth * s : 0);
    width = std::max(width, static_cast<int>(w));
  }
  SelectObject(dc, old_font);
  ReleaseDC(nullptr, dc);
  for (RECT& r : t.rects) r.right = width;
  return SIZE{width, height};
}

// The item under a screen point, or -1.
int item_at(const Tracker& t, POINT screen) {
  POINT p = screen;
  ScreenToClient(t.popup, &p);
  for (size_t i = 0; i < t.rects.size(); ++i) {
    const RECT& r = t.rects[i];
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

bool inside_popup(const Tracker& t, POINT screen) {
  RECT r;
  GetWindowRect(t.popup, &r);
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

void set_highlight(Tracker& t, int index) {
  if (index == t.highlight) return;
  HWND child = GetWindow(t.popup, GW_CHILD);
  for (; child; child = GetWindow(child, GW_HWNDNEXT)) {
    const auto id = static_cast<int>(GetWindowLongW(child, GWL_ID));
    if (id == t.highlight || id == index) InvalidateRect(child, nullptr, FALSE);
  }
  t.highlight = index;
}

// Moves the highlight to the next selectable item in `step`'s direction,
// wrapping around; stays put when nothing is selectable.
void step_highlight(Tracker& t, int step) {
  const int count = static_cast<int>(t.items->size());
  int at = t.highlight < 0 ? (step > 0 ? -1 : count) : t.highlight;
  for (int tries = 0; tries < count; ++tries) {
    at = (at + step + count) % count;
    if ((*t.items)[static_cast<size_t>(at)].selectable()) {
      set_highlight(t, at);
      return;
    }
  }
}

void choose(Tracker& t, int index, HWND owner) {
  if (index < 0 || static_cast<size_t>(index) >= t.items->size()) return;
  const ItemView& item = (*t.items)[static_cast<size_t>(index)];
  if (!item.selectable()) return;
  if (item.is_popup) {
    if (item.popup.empty()) return;
    RECT r = t.rects[static_cast<size_t>(index)];
    POINT corner{r.right, r.top};
    ClientToScreen(t.popup, &corner);
    const UINT command = track(item.popup, corner.x, corner.y, false, owner);
    if (IsWindow(t.popup)) SetCapture(t.popup);
    if (command) {
      t.result = command;
      t.done = true;
    }
    return;
  }
  t.result = item.id;
  t.done = true;
}

bool is_stylus(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_MOUSEMOVE;
}

bool is_key(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR;
}

// Handles a message meant for the menu; false leaves it to be dispatched.
bool handle(Tracker& t, const MSG& msg, HWND owner) {
  if (msg.message == kChooseItem && msg.hwnd == t.popup) {
    choose(t, static_cast<int>(msg.wParam), owner);
    return true;
  }
  const bool ours = msg.hwnd == t.popup || IsChild(t.popup, msg.hwnd);
  if (is_stylus(msg.message)) {
    if (!ours || !inside_popup(t, msg.pt)) {
      // A tap anywhere else dismisses the menu and is used up by it.
      if (msg.message == WM_LBUTTONDOWN) t.done = true;
      return true;
    }
    const int index = item_at(t, msg.pt);
    const bool selectable = index >= 0 && (*t.items)[static_cast<size_t>(index)].selectable();
    // Only a tap that began on the menu chooses: the release of the hold
    // that opened the menu must not.
    if (msg.message == WM_LBUTTONDOWN) t.pressed = true;
    if (!t.pressed) return true;
    if (msg.message == WM_LBUTTONUP) {
      t.pressed = false;
      if (selectable) choose(t, index, owner);
    } else {
      set_highlight(t, selectable ? index : -1);
    }
    return true;
  }
  if (is_key(msg.message)) {
    if (msg.message != WM_KEYDOWN) return true;
    switch (msg.wParam) {
      case VK_UP:
        step_highlight(t, -1);
        break;
      case VK_DOWN:
        step_highlight(t, 1);
        break;
      case VK_RETURN:
        choose(t, t.highlight, owner);
        break;
      case VK_ESCAPE:
        t.done = true;
        break;
      default:
        break;
    }
    return true;
  }
  return false;
}

}  // namespace

UINT track(const std::vector<ItemView>& items, int x, int y, bool bottom, HWND owner) {
  register_classes();
  const RECT screen = screen_rect();
  Tracker t;
  t.items = &items;
  t.scale = screen.right - screen.left >= 480 ? 2 : 1;
  t.font = make_font(t.scale);
  const SIZE client = layout(t);
  // The one-pixel frame of WS_BORDER goes around the items.
  const int width = client.cx + 2;
  const int height = client.cy + 2;
  int left = x;
  int top = bottom ? y - height : y;
  left = std::max(static_cast<int>(screen.left),
                  std::min(left, static_cast<int>(screen.right) - width));
  top = std::max(static_cast<int>(screen.top),
                 std::min(top, static_cast<int>(screen.bottom) - height));

  const HWND previous = GetForegroundWindow();
  t.popup = CreateWindowExW(WS_EX_TOPMOST, kPopupClass, L"", WS_POPUP | WS_BORDER, left, top, width,
                            height, nullptr, nullptr, nullptr, nullptr);
  if (!t.popup) {
    DeleteObject(t.font);
    return 0;
  }
  SetWindowLongW(t.popup, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&t));
  for (size_t i = 0; i < items.size(); ++i) {
    const RECT& r = t.rects[i];
    CreateWindowExW(0, kItemClass, items[i].separator() ? L"" : items[i].text.c_str(),
                    WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    t.popup, reinterpret_cast<HMENU>(i), nullptr, nullptr);
  }
  // Standing before it shows: whoever sees it can choose in it.
  {
    std::lock_guard<std::mutex> lock(standing().mutex);
    standing().menus.push_back({t.popup, &items});
  }
  // Shown and made the foreground, for the keys.
  ShowWindow(t.popup, SW_SHOW);
  SetCapture(t.popup);

  ++t_tracking;
  while (!t.done) {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the caller's own loop
      break;
    }
    if (got < 0 || !IsWindow(t.popup) || !IsWindow(owner)) break;
    if (handle(t, msg, owner)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (!IsWindow(t.popup) || !IsWindow(owner)) break;
  }
  {
    StandingList& list = standing();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.menus.erase(std::find_if(list.menus.begin(), list.menus.end(),
                                  [&](const Standing& s) { return s.popup == t.popup; }));
  }
  --t_tracking;

  if (GetCapture() == t.popup) ReleaseCapture();
  if (IsWindow(t.popup)) DestroyWindow(t.popup);
  DeleteObject(t.font);
  // The window that had the keys before gets them back.
  if (IsWindow(previous) && IsWindowVisible(previous) && GetForegroundWindow() != previous) {
    SetForegroundWindow(previous);
  }
  return t.done ? t.result : 0;
}

bool choose_standing(UINT command) {
  HWND popup = nullptr;
  WPARAM index = 0;
  {
    StandingList& list = standing();
    std::lock_guard<std::mutex> lock(list.mutex);
    if (list.menus.empty()) return false;
    const Standing& innermost = list.menus.back();
    const auto item = std::find_if(
        innermost.items->begin(), innermost.items->end(),
        [&](const ItemView& i) { return i.selectable() && !i.is_popup && i.id == command; });
    if (item == innermost.items->end()) return false;
    popup = innermost.popup;
    index = static_cast<WPARAM>(item - innermost.items->begin());
  }
  // The menu's own thread chooses, in order with the taps it gets.
  return PostMessageW(popup, kChooseItem, index, 0) != FALSE;
}

}  // namespace menus

BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  auto items = menus::snapshot(menu);
  if (!items) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  if (!owner || !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (items->empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (menus::t_tracking > 0) {
    SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
    return 0;
  }
  const UINT command = menus::track(*items, x, y, (flags & TPM_BOTTOMALIGN) != 0, owner);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
  if (command) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return TRUE;
}
