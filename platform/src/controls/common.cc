// Shared control helpers and the registration of the control classes.
#include <mutex>

#include "controls/control.h"
#include "controls/controls.h"
#include "device/kernel.h"

namespace controls {

// Writes *result only when it returns true. The font handle is merely stored; the control never
// deletes it, so whoever set it must keep it alive while it is in use.
bool handle_font(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message == WM_SETFONT) {
    set_slot(hwnd, kFontSlot, static_cast<LONG_PTR>(wparam));
    if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
    *result = 0;
    return true;
  }
  if (message == WM_GETFONT) {
    *result = slot(hwnd, kFontSlot);
    return true;
  }
  return false;
}

// The buffer has one extra character for the terminator: length 5 asks for 6 and is cut back to
// the count really copied. That count also covers text that got shorter between the two calls.
std::wstring window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

// The value is pointer-wide; the cast keeps the low 32 bits, which hold the style flags.
DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// The send is synchronous, so the parent's handler has finished, and may have destroyed the
// control, when this returns. The id is cut to 16 bits to share wParam with the code: id 5 with
// code 1 gives 0x00010005.
void notify_parent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  const WORD id = static_cast<WORD>(GetWindowLongW(hwnd, GWL_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

FontSelection::FontSelection(HDC dc, HWND hwnd) : dc_(dc) {
  HGDIOBJ font = font_of(hwnd);
  if (!font) font = GetStockObject(SYSTEM_FONT);
  previous_ = SelectObject(dc, font);
}

FontSelection::~FontSelection() {
  // A null previous object means the selection failed, and there is nothing to restore.
  if (previous_) SelectObject(dc_, previous_);
}

void fill(HDC dc, const RECT& rect, int brush) {
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(brush)));
}

// Each pass draws a one-pixel ring, one pixel further in. For a 10 by 10 rectangle at the origin,
// the second ring covers 1..9 both ways.
void frame(HDC dc, const RECT& r, int brush, int thickness) {
  for (int i = 0; i < thickness; ++i) {
    const RECT edges[] = {{r.left + i, r.top + i, r.right - i, r.top + i + 1},
                          {r.left + i, r.bottom - i - 1, r.right - i, r.bottom - i},
                          {r.left + i, r.top + i, r.left + i + 1, r.bottom - i},
                          {r.right - i - 1, r.top + i, r.right - i, r.bottom - i}};
    for (const RECT& e : edges) fill(dc, e, brush);
  }
}

namespace {

bool add_class(const wchar_t* name, WNDPROC proc, int slots) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra_bytes(slots);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  return RegisterClassW(&wc) != 0;
}

}  // namespace

bool register_classes() {
  // One registration at a time, so that the STATIC swap below is never
  // seen half done by another registering thread.
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  const DWORD saved = GetLastError();
  if (!add_class(L"BUTTON", ButtonProc, kButtonSlots)) {
    // The error must be read before SetLastError overwrites it. An existing BUTTON class counts as
    // success, so repeated calls return true and leave the other classes as they are.
    const bool present = GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    SetLastError(saved);
    return present;
  }
  add_class(L"EDIT", EditProc, kEditSlots);
  add_class(L"SCROLLBAR", ScrollBarProc, kScrollBarSlots);
  // The window system's STATIC draws text only; ours takes its place unless
  // STATIC windows already exist, which then keep the plain one.
  UnregisterClassW(L"STATIC", nullptr);
  add_class(L"STATIC", StaticProc, kStaticSlots);
  // Failures while replacing STATIC are tolerated, and the caller's last error is put back so they
  // do not show.
  SetLastError(saved);
  return true;
}

}  // namespace controls
