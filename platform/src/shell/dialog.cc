// SHInitDialog and the activation helpers.
#include "aygshell.h"
#include "shell/shell.h"
#include "user/control.h"

#ifndef IDOK
#define IDOK 1
#endif

namespace {

constexpr wchar_t kDoneClass[] = L"DoneButton";
// The "ok" button's size at scale 1: the height of a dialog's title strip.
constexpr int kDoneWidth = 28;
constexpr int kDoneHeight = 20;

// Paints the button and turns a stylus release on it into the IDOK command that a dialog expects
// from its own "ok" button.
LRESULT CALLBACK DoneProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Claims the erase as done, since WM_PAINT fills the whole client area; erasing first would
    // only flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (!dc) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      // The colour is asked for at each paint, so a repaint picks up a changed theme. Without a
      // running shell the default stands in.
      HBRUSH back = CreateSolidBrush(shell::installed() ? shell::installed()->taskbar_colour()
                                                        : shell::kDefaultTaskbarColour);
      FillRect(dc, &rc, back);
      DeleteObject(back);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      DrawTextW(dc, L"ok", 2, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONUP: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // The command is sent, not posted, so the parent may have destroyed this button by the time
      // the call returns. Nothing may use hwnd after it.
      if (PtInRect(&rc, at))
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(IDOK, 0),
                     reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// A size below the device's structure is refused before any field beyond cbSize is touched. The
// callers return FALSE with the last error set here.
BOOL valid_activate_info(const SHACTIVATEINFO* info) {
  if (info && info->cbSize >= SHACTIVATEINFO_DEVICE_SIZE) return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(info->hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The mask says whether dwFlags counts at all; without that bit the call succeeds and does
  // nothing.
  if (!(info->dwMask & SHIDIM_FLAGS)) return TRUE;
  // Resizing comes before the button, whose place is taken from the dialog's client width.
  if (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) {
    if (RECT work; user::get_work_area(&work))
      MoveWindow(info->hDlg, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 TRUE);
  }
  if (info->dwFlags & SHIDIF_DONEBUTTON) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DoneProc;
    wc.lpszClassName = kDoneClass;
    RegisterClassW(&wc);  // once per window system
    RECT client;
    GetClientRect(info->hDlg, &client);
    const int s = shell::scale();
    // At scale 2 a client area 480 wide gets a 56 by 40 button at x 424, flush with the right
    // edge.
    CreateWindowExW(0, kDoneClass, L"ok", WS_CHILD | WS_VISIBLE, client.right - kDoneWidth * s, 0,
                    kDoneWidth * s, kDoneHeight * s, info->hDlg, reinterpret_cast<HMENU>(IDOK),
                    nullptr, nullptr);
  }
  return TRUE;
}

BOOL WINAPI SHHandleWMActivate(HWND, WPARAM wparam, LPARAM, SHACTIVATEINFO* info, DWORD) {
  if (!valid_activate_info(info)) return FALSE;
  const bool active = LOWORD(wparam) != WA_INACTIVE;
  info->fActive = active ? 1 : 0;
  // The focus is recorded only on deactivation; activation leaves the earlier value in the
  // structure untouched.
  if (!active) info->hwndLastFocus = GetFocus();
  return TRUE;
}

BOOL WINAPI SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO* info) {
  return valid_activate_info(info);
}
