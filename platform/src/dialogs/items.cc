// The calls on a dialog's controls, and the dialog keys.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwctype>
#include <string>

#include "device/kernel.h"
#include "dialogs/dialog.h"

namespace dialogs {
namespace {

// Goes by the control's own answer rather than its class name, so any control that reports itself
// as a push button counts, default or not.
bool is_push_button(HWND control) {
  return (SendMessageW(control, WM_GETDLGCODE, 0, 0) &
          (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Unlike first_tab_stop this asks for real visibility, parents included, since keys arrive when
// the dialog is already on screen.
bool can_take_focus(HWND control) {
  const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  return (style & WS_TABSTOP) && IsWindowVisible(control) && IsWindowEnabled(control);
}

// The dialog's child that holds `window` (itself, or its ancestor).
HWND direct_child(HWND dialog, HWND window) {
  while (window && GetParent(window) != dialog) window = GetParent(window);
  // Null when the climb runs out of parents, as it does for a null focus or a window outside the
  // dialog.
  return window;
}

void move_focus(HWND dialog, bool backward) {
  const std::vector<HWND> order = controls_in_order(dialog);
  if (order.empty()) return;
  const auto count = static_cast<ptrdiff_t>(order.size());
  // The focus may be in a window nested inside a control, while the order lists only direct
  // children.
  const HWND current = direct_child(dialog, GetFocus());
  ptrdiff_t at = std::find(order.begin(), order.end(), current) - order.begin();
  if (at == count) at = backward ? 0 : count - 1;  // from nowhere: the first (or last)
  // The last step comes round to the starting control, so a lone tab stop is chosen again and the
  // search always ends.
  for (ptrdiff_t step = 1; step <= count; ++step) {
    // The remainder of a negative number is negative, hence the added count: with 3 controls,
    // going back from 0 gives -1, then 2, the last one.
    const ptrdiff_t i = ((at + (backward ? -step : step)) % count + count) % count;
    if (!can_take_focus(order[static_cast<size_t>(i)])) continue;
    HWND next = order[static_cast<size_t>(i)];
    SetFocus(next);
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
      SendMessageW(next, EM_SETSEL, 0, -1);
    return;
  }
}

// The same message a clicked button sends. It is sent, not posted, so the dialog may have ended by
// the time this returns; the control may be null.
void command(HWND dialog, int id, HWND control) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Enter: the focused push button, else the default push button, else IDOK.
void press_default(HWND dialog) {
  HWND focus = GetFocus();
  if (focus && IsChild(dialog, focus) && is_push_button(focus)) {
    command(dialog, GetDlgCtrlID(focus), focus);
    return;
  }
  for (HWND c : controls_in_order(dialog)) {
    if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
      // A disabled default button swallows the key: no command is sent, and IDOK is not tried
      // instead.
      if (IsWindowEnabled(c)) command(dialog, GetDlgCtrlID(c), c);
      return;
    }
  }
  // A dialog without an OK button still gets the command, so the failed lookup must not show in
  // the last error.
  const DWORD saved = GetLastError();
  HWND ok = GetDlgItem(dialog, IDOK);
  SetLastError(saved);
  command(dialog, IDOK, ok);
}

}  // namespace
}  // namespace dialogs

// TRUE means the message has been fully dealt with, dispatching included, and the caller must not
// dispatch it again. FALSE leaves it to the caller, as modal_loop does for messages of other
// windows.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_TAB:
        // A negative key state means that Shift is down, which moves the focus backwards.
        dialogs::move_focus(dialog, GetKeyState(VK_SHIFT) < 0);
        return TRUE;
      case VK_RETURN:
        dialogs::press_default(dialog);
        return TRUE;
      case VK_ESCAPE: {
        const DWORD saved = GetLastError();
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        SetLastError(saved);
        dialogs::command(dialog, IDCANCEL, cancel);
        return TRUE;
      }
      default:
        break;
    }
  }
  // The characters of the dialog keys never reach the controls.
  if (msg->message == WM_CHAR &&
      (msg->wParam == L'\t' || msg->wParam == L'\r' || msg->wParam == 0x1B))
    return TRUE;
  // Everything else for the dialog or its controls is delivered from here.
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

// Looks at direct children only, topmost first, so of two controls with the same id the upper one
// is found. A miss sets the last error, which is why callers that merely try an id save and
// restore it.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (static_cast<int>(GetWindowLongW(c, GWL_ID)) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND control) {
  if (!IsWindow(control)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(GetWindowLongW(control, GWL_ID));
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  // A result of 0 may mean a missing control or be the control's own answer; the last error set by
  // GetDlgItem is the only hint.
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageW(control, message, wparam, lparam) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  // The longest text is "-2147483648", 11 characters and a terminator. The value 0xFFFFFFFF
  // becomes "-1" when signed and "4294967295" when not.
  wchar_t text[16];
  if (is_signed)
    std::swprintf(text, 16, L"%d", static_cast<int>(value));
  else
    std::swprintf(text, 16, L"%u", value);
  return SetWindowTextW(control, text);
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  // Set to TRUE only at the very end, so each early return reports failure. Without this flag the
  // caller cannot tell a real 0 from an error.
  if (translated) *translated = FALSE;
  HWND control = GetDlgItem(dialog, id);
  if (!control) return 0;
  wchar_t buffer[64] = {};
  const int length = GetWindowTextW(control, buffer, 64);
  // At 63 characters the buffer is full and the text may have been cut short.
  if (length >= 63) return 0;  // longer than any number that fits
  std::wstring_view text(buffer, static_cast<size_t>(std::max(length, 0)));
  auto space = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  bool negative = false;
  // A minus sign is accepted only for signed reads; otherwise it fails the digit test below, as a
  // plus sign does in both cases.
  if (is_signed && !text.empty() && text.front() == L'-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Empty, blank, or a minus sign with nothing after it.
  if (text.empty()) return 0;
  unsigned long long magnitude = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - L'0');
    // Checked after each digit, so the 64-bit value cannot overflow however many digits follow.
    if (magnitude > 0xFFFFFFFFull) return 0;
  }
  if (is_signed) {
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    if (static_cast<long long>(magnitude) > limit) return 0;
  }
  if (translated) *translated = TRUE;
  const long long value =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  // Negative values wrap, so -1 comes back as 0xFFFFFFFF and the caller casts it to int.
  return static_cast<UINT>(value);
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextW(control, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max_count) {
  // Emptied first, so that a missing control leaves the caller an empty string rather than old
  // contents.
  if (buffer && max_count > 0) buffer[0] = L'\0';
  HWND control = GetDlgItem(dialog, id);
  if (!control) return 0;
  const int got = GetWindowTextW(control, buffer, max_count);
  return got > 0 ? static_cast<UINT>(got) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  // Says that the control exists, not that it took the check state.
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control reads as unchecked.
  if (!control) return BST_UNCHECKED;
  return static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0));
}
