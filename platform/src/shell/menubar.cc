// SHCreateMenuBar: a bar of text buttons along the bottom of the screen,
// read from the program's menu-bar resource.
//
// The bar follows its parent's visibility: it subclasses the parent to see
// WM_SHOWWINDOW, so a hidden parent does not leave its bar on the screen.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aygshell.h"
#include "shell/shell.h"

namespace {

constexpr wchar_t kBarClass[] = L"MenuBar";
constexpr wchar_t kButtonClass[] = L"MenuBarButton";
constexpr int kBarHeight = 26;  // at scale 1
constexpr int kButtonPadding = 8;
constexpr int kMinimumButtonWidth = 40;
constexpr COLORREF kBarColour = RGB(0xD8, 0xD8, 0xD8);
constexpr COLORREF kPressedColour = RGB(0x10, 0x30, 0x70);

// One entry of the resource. For a dropdown, `popup` is the position of its submenu in the bar's
// menu, and the command comes from the item picked there instead of from `command`.
struct Button {
  UINT command = 0;
  bool dropdown = false;
  int popup = 0;
  std::wstring caption;
};

// The menu belongs to the bar and is loaded only if some button is a dropdown. `pressed` is an
// index into `buttons`, the same number as the button window's ID, or -1 for none.
struct Bar {
  HMENU menu = nullptr;
  HWND parent = nullptr;
  std::vector<Button> buttons;
  int pressed = -1;
};

// The parents' own procedures, for the subclass to forward to. Guarded:
// bars of different threads may come and go at once.
std::mutex g_parents_mutex;
std::map<HWND, std::pair<WNDPROC, HWND>> g_parents;  // parent -> (procedure, bar)

// Every bar's data, by its window. A bar whose thread ended went without
// WM_NCDESTROY; its entry is dropped at the next SHCreateMenuBar.
std::mutex g_bars_mutex;
// This map owns each Bar; the window's GWL_USERDATA holds only a plain pointer to it.
std::map<HWND, std::unique_ptr<Bar>> g_bars;

// Takes the entry out under the lock and destroys the menu after releasing it. A window with no
// entry is ignored, so a second call does no harm.
void forget_bar(HWND window) {
  std::unique_ptr<Bar> bar;
  {
    std::lock_guard<std::mutex> guard(g_bars_mutex);
    auto it = g_bars.find(window);
    if (it == g_bars.end()) return;
    bar = std::move(it->second);
    g_bars.erase(it);
  }
  if (bar->menu) DestroyMenu(bar->menu);
}

// The dead windows are listed first because forget_bar takes g_bars_mutex itself and erases from
// the map being walked. The two mutexes are held one after the other, never together, so they
// cannot deadlock.
void forget_dead_bars() {
  std::vector<HWND> dead;
  {
    std::lock_guard<std::mutex> guard(g_bars_mutex);
    for (const auto& [window, bar] : g_bars)
      if (!IsWindow(window)) dead.push_back(window);
  }
  for (HWND window : dead) forget_bar(window);
  std::lock_guard<std::mutex> guard(g_parents_mutex);
  std::erase_if(g_parents, [](const auto& entry) { return !IsWindow(entry.first); });
}

// Null until SHCreateMenuBar has stored the pointer and again once the bar is being destroyed, so
// callers have to check.
Bar* bar_of(HWND bar) { return reinterpret_cast<Bar*>(GetWindowLongW(bar, GWL_USERDATA)); }

// Stands in front of the parent's own procedure. The entry is copied under the lock and used after
// it is released, because the forwarded call can run any code of the program, including another
// SHCreateMenuBar.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC own = nullptr;
  HWND bar = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_parents_mutex);
    auto it = g_parents.find(hwnd);
    if (it != g_parents.end()) std::tie(own, bar) = it->second;
    // This is the window's last message, so the entry goes now. The copy in `own` still lets the
    // parent's procedure receive it.
    if (message == WM_NCDESTROY) g_parents.erase(hwnd);
  }
  // The bar may be gone while the parent is still subclassed, hence the check. SW_SHOWNA shows it
  // without taking activation from the parent.
  if (message == WM_SHOWWINDOW && IsWindow(bar)) ShowWindow(bar, wparam ? SW_SHOWNA : SW_HIDE);
  return own ? CallWindowProcW(own, hwnd, message, wparam, lparam)
             : DefWindowProcW(hwnd, message, wparam, lparam);
}

// Carries out a completed tap: finds the button's entry by its window ID, runs its menu if it is a
// dropdown, and sends the resulting command to the parent.
void act(HWND button) {
  HWND bar_window = GetParent(button);
  Bar* bar = bar_of(bar_window);
  const auto index = static_cast<size_t>(GetWindowLongW(button, GWL_ID));
  if (!bar || index >= bar->buttons.size()) return;
  const Button& b = bar->buttons[index];
  UINT command = b.command;
  if (b.dropdown) {
    RECT r;
    GetWindowRect(button, &r);
    // The menu's bottom edge sits at the button's top, so it opens upwards from the bottom of the
    // screen. With TPM_RETURNCMD the choice comes back as the result, and 0 means nothing was
    // chosen.
    command = static_cast<UINT>(TrackPopupMenuEx(GetSubMenu(bar->menu, b.popup),
                                                 TPM_RETURNCMD | TPM_BOTTOMALIGN, r.left, r.top,
                                                 bar->parent, nullptr));
  }
  // A cancelled menu sends nothing. The parent is checked again because it may have gone while the
  // menu was open.
  if (command && IsWindow(bar->parent))
    SendMessageW(bar->parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// The captions' font; buttons are measured in it too, so each fits its text.
HFONT create_button_font() {
  LOGFONTW lf{};
  // A negative height asks for the character height rather than the cell height: 12 pixels at
  // scale 1, 24 at scale 2.
  lf.lfHeight = -12 * shell::scale();
  lf.lfWeight = FW_BOLD;
  const wchar_t face[] = L"Tahoma";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

void paint_button(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  Bar* bar = bar_of(GetParent(hwnd));
  const bool pressed = bar && bar->pressed == GetWindowLongW(hwnd, GWL_ID);
  HBRUSH back = CreateSolidBrush(pressed ? kPressedColour : kBarColour);
  FillRect(dc, &rc, back);
  DeleteObject(back);
  HFONT font = create_button_font();
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, pressed ? RGB(255, 255, 255) : RGB(0, 0, 0));
  // Longer captions are cut to 127 characters and a terminator.
  wchar_t text[128] = {};
  const int length = GetWindowTextW(hwnd, text, 128);
  // DT_NOPREFIX draws an ampersand as itself, which agrees with the width measured when the button
  // was made.
  DrawTextW(dc, text, length, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, old_font);
  DeleteObject(font);
  EndPaint(hwnd, &ps);
}

// Records the pressed button in the bar and asks for a repaint; paint_button then compares the
// index with its own ID. A bar without data is left alone.
void set_pressed(HWND button, bool pressed) {
  Bar* bar = bar_of(GetParent(button));
  if (!bar) return;
  bar->pressed = pressed ? static_cast<int>(GetWindowLongW(button, GWL_ID)) : -1;
  InvalidateRect(button, nullptr, FALSE);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paint_button(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      set_pressed(hwnd, true);
      return 0;
    case WM_LBUTTONUP: {
      // Released before act, which may stay in a menu or in the parent's handler for a long time.
      set_pressed(hwnd, false);
      RECT rc;
      GetClientRect(hwnd, &rc);
      const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // Only a release inside the button counts as a tap; the right and bottom edges are outside.
      if (PtInRect(&rc, at)) act(hwnd);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK BarProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCDESTROY) {
    // The pointer is cleared before forget_bar frees the Bar, so a later bar_of finds null and not
    // freed memory.
    SetWindowLongW(hwnd, GWL_USERDATA, 0);
    forget_bar(hwnd);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_classes() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BarProc;
  wc.lpszClassName = kBarClass;
  static HBRUSH grey = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  wc.hbrBackground = grey;
  RegisterClassW(&wc);  // once per window system
  wc.lpfnWndProc = ButtonProc;
  wc.lpszClassName = kButtonClass;
  // The buttons have no background brush, because paint_button fills their whole area.
  wc.hbrBackground = nullptr;
  RegisterClassW(&wc);
}

// Clears the caller's bar handle on every failure, and accepts null so that the argument check can
// use it too.
BOOL fail(SHMENUBARINFO* info, DWORD error) {
  if (info) info->hwndMB = nullptr;
  SetLastError(error);
  return FALSE;
}

// The index counts WORDs, not bytes, and the bytes are little-endian. The caller must have checked
// the size.
WORD word(const uint8_t* data, size_t index) {
  return static_cast<WORD>(data[2 * index] | (data[2 * index + 1] << 8));
}

}  // namespace

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || info->cbSize < SHMENUBARINFO_DEVICE_SIZE || !IsWindow(info->hwndParent))
    return fail(info, ERROR_INVALID_PARAMETER);
  HINSTANCE instance = info->hInstRes;
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(info->nToolBarId), RT_RCDATA);
  if (!found) return fail(info, GetLastError());
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, found)));
  const size_t size = SizeofResource(instance, found);
  // The data is a header of two WORDs, the menu's ID and the button count, then seven WORDs for
  // each button. Two buttons need 2 * (2 + 14) = 32 bytes; extra bytes at the end are ignored.
  constexpr size_t kHeaderWords = 2, kButtonWords = 7;
  if (!data || size < 2 * kHeaderWords) return fail(info, ERROR_INVALID_DATA);
  const WORD menu_id = word(data, 0);
  const WORD count = word(data, 1);
  if (count == 0 || size < 2 * (kHeaderWords + kButtonWords * count))
    return fail(info, ERROR_INVALID_DATA);

  auto bar = std::make_unique<Bar>();
  bar->parent = info->hwndParent;
  bool any_dropdown = false;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeaderWords + kButtonWords * i;
    Button b;
    // Of each button's seven WORDs, 1 is the command, 3 the style, 4 the caption's string ID and 6
    // the submenu position. The others are not read.
    b.command = word(data, at + 1);
    b.dropdown = (word(data, at + 3) & TBSTYLE_DROPDOWN) != 0;
    b.popup = word(data, at + 6);
    const wchar_t* caption = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text instead of
    // copying it. That text need not be terminated, so the returned length is used. A missing or
    // empty caption fails the call.
    const int length =
        LoadStringW(instance, word(data, at + 4), reinterpret_cast<LPWSTR>(&caption), 0);
    if (length <= 0 || !caption) return fail(info, ERROR_INVALID_DATA);
    b.caption.assign(caption, static_cast<size_t>(length));
    any_dropdown = any_dropdown || b.dropdown;
    bar->buttons.push_back(std::move(b));
  }
  if (any_dropdown) {
    bar->menu = LoadMenuW(instance, MAKEINTRESOURCEW(menu_id));
    if (!bar->menu) return fail(info, ERROR_INVALID_DATA);
    // Checking each submenu now means a bar is never made with a dropdown that has nothing to
    // open.
    for (const Button& b : bar->buttons) {
      if (b.dropdown && !GetSubMenu(bar->menu, b.popup)) {
        DestroyMenu(bar->menu);
        return fail(info, ERROR_INVALID_DATA);
      }
    }
  }

  // Done before the new window exists: if it were given a dead bar's handle value, the old entry
  // would look alive.
  forget_dead_bars();
  register_classes();
  const int s = shell::scale();
  RECT screen{0, 0, 240, 320};
  GetWindowRect(GetDesktopWindow(), &screen);
  const int height = kBarHeight * s;
  // A hidden parent gets a hidden bar, which ParentProc shows along with it later.
  const bool shown = IsWindowVisible(info->hwndParent);
  HWND window = CreateWindowExW(0, kBarClass, L"", WS_POPUP | (shown ? WS_VISIBLE : 0), 0,
                                screen.bottom - height, screen.right - screen.left, height,
                                info->hwndParent, nullptr, nullptr, nullptr);
  if (!window) {
    if (bar->menu) DestroyMenu(bar->menu);
    return fail(info, GetLastError());
  }
  // Taken before the unique_ptr is moved into the map. The Bar itself stays where it is, so the
  // pointer holds until forget_bar.
  Bar* owned = bar.get();
  {
    std::lock_guard<std::mutex> guard(g_bars_mutex);
    g_bars[window] = std::move(bar);
  }
  // Set before the buttons are created, since their painting and taps reach the Bar through it.
  SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(owned));

  HDC dc = GetDC(nullptr);
  HFONT font = create_button_font();
  HGDIOBJ old_font = SelectObject(dc, font);
  int x = 0;
  for (size_t i = 0; i < owned->buttons.size(); ++i) {
    const std::wstring& caption = owned->buttons[i].caption;
    SIZE extent{0, 0};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    // At scale 1 a 50-pixel caption gives 50 + 16 = 66, while a 20-pixel one gives 36 and is
    // raised to 40.
    const int width = std::max<int>(kMinimumButtonWidth * s,
                                    static_cast<int>(extent.cx) + 2 * kButtonPadding * s);
    // The index becomes the child's window ID, which act, set_pressed and paint_button read back.
    CreateWindowExW(0, kButtonClass, caption.c_str(), WS_CHILD | WS_VISIBLE, x, 0, width, height,
                    window, reinterpret_cast<HMENU>(i), nullptr, nullptr);
    x += width;
  }
  SelectObject(dc, old_font);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);

  {
    // Held across both the subclassing and the map update. A message reaching ParentProc on
    // another thread waits here, instead of finding no entry and missing the parent's own
    // procedure.
    std::lock_guard<std::mutex> guard(g_parents_mutex);
    auto it = g_parents.find(info->hwndParent);
    // An entry left by a parent that went without WM_NCDESTROY (its thread
    // ended) may carry the same handle value in a later window system.
    const bool subclassed =
        it != g_parents.end() &&
        GetWindowLongW(info->hwndParent, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(ParentProc);
    // Subclassing twice would record ParentProc as the parent's own procedure, and it would then
    // call itself without end.
    if (!subclassed) {
      const auto own = reinterpret_cast<WNDPROC>(
          SetWindowLongW(info->hwndParent, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ParentProc)));
      g_parents[info->hwndParent] = {own, window};
    } else {
      it->second.second = window;  // a second bar for the same parent replaces the first
    }
  }
  info->hwndMB = window;
  return TRUE;
}
