// The built-in STATIC class: a background and the window text.
#include "user/api.h"

namespace user {
namespace {

// Null comes back both when the handle names no usable window and when no font was set, so callers
// take null as "keep the font the DC already has".
HFONT font_of(HWND hwnd) {
  Access a(hwnd);
  return a ? a.w->font : nullptr;
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT rc;
      // For this message wparam carries the DC; the 0 tells the sender that the background was not
      // erased.
      if (!wparam || !GetClientRect(hwnd, &rc)) return 0;
      FillRect(reinterpret_cast<HDC>(wparam), &rc,
               static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (!dc) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      const LONG_PTR style = GetWindowLongW(hwnd, GWL_STYLE);
      // The low two style bits choose the alignment: SS_CENTER is 1 and SS_RIGHT is 2, while 0 and
      // 3 match neither test and stay left aligned.
      UINT format = DT_WORDBREAK;
      if ((style & 3) == SS_CENTER) format |= DT_CENTER;
      if ((style & 3) == SS_RIGHT) format |= DT_RIGHT;
      const int length = GetWindowTextLengthW(hwnd);
      // One extra element holds the terminator: a text of 5 characters needs a count of 6 in
      // GetWindowTextW.
      std::wstring text(static_cast<size_t>(length) + 1, L'\0');
      GetWindowTextW(hwnd, text.data(), length + 1);
      HFONT font = font_of(hwnd);
      HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
      SetBkMode(dc, TRANSPARENT);
      if (length > 0) DrawTextW(dc, text.c_str(), length, &rc, format);
      if (previous) SelectObject(dc, previous);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      // The default procedure stores the new text first; the repaint then erases, because the
      // transparent text drawing would leave the old letters showing.
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_SETFONT: {
      {
        // The inner block ends this access before InvalidateRect runs below.
        Access a(hwnd);
        if (!a) return 0;
        a.w->font = reinterpret_cast<HFONT>(wparam);
      }
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_of(hwnd));
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

void WindowSystem::register_builtin_classes() {
  auto cls = std::make_shared<WindowClass>();
  cls->name = L"STATIC";
  cls->proc = StaticProc;
  add_class(cls);
}

}  // namespace user
