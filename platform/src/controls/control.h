// Helpers shared by the control classes: per-window state in the window's
// extra bytes, fonts, text, notifications and plain drawing.
//
// Control state is kept in pointer-wide slots of the window's extra bytes
// (plain numbers, no heap), so a window that goes without messages (its
// thread ended) leaves nothing behind. Slot 0 always holds the font.
#pragma once

#include <string>

#include "device/controls.h"
#include "device/gdi.h"
#include "device/user.h"

namespace controls {

inline constexpr int kFontSlot = 0;

inline LONG_PTR slot(HWND hwnd, int index) {
  return GetWindowLongW(hwnd, index * static_cast<int>(sizeof(LONG_PTR)));
}
inline void set_slot(HWND hwnd, int index, LONG_PTR value) {
  SetWindowLongW(hwnd, index * static_cast<int>(sizeof(LONG_PTR)), value);
}
inline int extra_bytes(int slots) { return slots * static_cast<int>(sizeof(LONG_PTR)); }

inline HFONT font_of(HWND hwnd) { return reinterpret_cast<HFONT>(slot(hwnd, kFontSlot)); }

// WM_SETFONT / WM_GETFONT for every control class; true when handled.
bool handle_font(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

std::wstring window_text(HWND hwnd);
DWORD style_of(HWND hwnd);

// WM_COMMAND (MAKEWPARAM(id, code), the control) to the parent.
void notify_parent(HWND hwnd, WORD code);

// Selects the control's font (or SYSTEM_FONT) and restores the DC's
// previous one when it goes.
class FontSelection {
 public:
  FontSelection(HDC dc, HWND hwnd);
  ~FontSelection();
  FontSelection(const FontSelection&) = delete;
  FontSelection& operator=(const FontSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A frame `thickness` pixels wide inside `rect`, in a stock brush.
void frame(HDC dc, const RECT& rect, int brush, int thickness = 1);
void fill(HDC dc, const RECT& rect, int brush);

// Window procedures of the classes.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

inline constexpr int kButtonSlots = 4;
inline constexpr int kEditSlots = 5;
inline constexpr int kScrollBarSlots = 3;
inline constexpr int kStaticSlots = 2;

}  // namespace controls
