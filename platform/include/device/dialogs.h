// Device dialogs: modal dialogs built from dialog templates, the calls that
// work on their controls, the dialog keys, and message boxes.
//
// Modal loops: DialogBoxIndirectParamW and MessageBoxW run a message loop of
// their own on the calling thread (GetMessageW, IsDialogMessageW,
// TranslateMessage, DispatchMessageW) until the dialog ends, so the calling
// thread blocks there while its other windows keep getting their messages
// and timers, and other threads run on. A WM_QUIT that arrives meanwhile
// ends the dialog (result 0) and is posted again for the caller's own loop.
//
// Dialog units: a template's coordinates are converted through the dialog
// font: x pixels = x * average character width / 4, y pixels = y * cell
// height / 8, rounded to the nearest. The font of a DS_SETFONT template is
// its face at its point size, turned into pixels at the screen's dots per
// inch (GetDeviceCaps LOGPIXELSY: 96 on the 240x320 screen, 192 on
// 480x640); a template without one uses SYSTEM_FONT.
#pragma once

#include "device/controls.h"
#include "device/types.h"
#include "device/user.h"

#define WM_INITDIALOG 0x0110

// Dialog template styles (the rest are window styles).
#define DS_SETFONT 0x00000040L
#define DS_MODALFRAME 0x00000080L
#define DS_CENTER 0x00000800L  // centred in the work area

// Command ids of the standard buttons, and the results of MessageBoxW.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define ERROR_CONTROL_ID_NOT_FOUND 1421L

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The fixed start of a classic template; the program hands over the whole
// template data (classic or extended), as LoadResource gives it.
#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE;
#pragma pack(pop)
typedef DLGTEMPLATE DLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;

// ---- Modal dialogs ----------------------------------------------------

// Runs a modal dialog from `dialogTemplate`, which must be dialog data of
// the program's resources as LoadResource returned it (its size comes from
// there). The dialog is a top-level window of class "Dialog" owned by
// `owner`'s top-level window (which is disabled while the dialog runs and
// enabled again after, when it was enabled before); each item becomes a
// control in template order: the predefined classes BUTTON, EDIT, STATIC
// and SCROLLBAR by ordinal or name, or a registered class by name. Items get
// WM_SETFONT with the dialog font, then the procedure gets WM_INITDIALOG
// (wParam the first WS_TABSTOP control, lParam `initParam`); unless it
// returns FALSE, that control gets the focus. The dialog is then shown and
// runs until EndDialog; the window is destroyed before the call returns.
// Returns the value given to EndDialog, or -1 with the last error:
// ERROR_INVALID_PARAMETER (null template or procedure, data that is not a
// resource of the program), ERROR_INVALID_DATA (a template that does not
// decode), ERROR_CANNOT_FIND_WND_CLASS (an item of a class that does not
// exist, such as the list and combo boxes, which the device lacks),
// ERROR_INVALID_WINDOW_HANDLE (a bad owner, or no window system).
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                       HWND owner, DLGPROC dialogProc, LPARAM initParam);
// The same for dialog `name` (RT_DIALOG) of the program's resources: -1
// with the resource errors of FindResourceW when it is not there.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam);

// Ends a modal dialog: it is hidden now, and its modal loop returns
// `result` once the message being handled is done. Call it on the dialog's
// thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is not
// a running dialog.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);

// Dialog keys for the dialog `dialog`, used by the modal loop: when `msg` is
// for the dialog or one of its controls it is handled here (TRUE), else
// FALSE. Tab / Shift+Tab move the focus through the visible, enabled
// WS_TABSTOP controls in template order (an edit then selects its text).
// Enter sends WM_COMMAND with BN_CLICKED for the focused push button, else
// for the default push button (BS_DEFPUSHBUTTON), else IDOK; Escape sends
// IDCANCEL. Other messages are translated and dispatched.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);

// ---- Controls of a dialog ----------------------------------------------

// The child of `dialog` with control id `id`; null with
// ERROR_CONTROL_ID_NOT_FOUND (or ERROR_INVALID_WINDOW_HANDLE).
HWND WINAPI GetDlgItem(HWND dialog, int id);
// The control id of a child window; 0 with ERROR_INVALID_WINDOW_HANDLE.
int WINAPI GetDlgCtrlID(HWND control);
// SendMessageW to the control; 0 when there is no such control.
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// Writes `value` as decimal text: as a signed number when `isSigned`, else
// unsigned. FALSE when there is no such control.
BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Reads the control's text as a decimal number (spaces around it allowed;
// a leading '-' only when `isSigned`). Text that is not such a number, or
// does not fit, or a missing control, reads as 0 with *translated FALSE;
// `translated` may be null.
UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// As GetWindowTextW on the control; 0 (and an empty buffer) when missing.
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);

// BM_SETCHECK / BM_GETCHECK on the control (BST_UNCHECKED when missing).
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);

// ---- Message boxes ----------------------------------------------------

// Buttons.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_TYPEMASK 0x0000000FL
// Icons.
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
// Above every window, also above topmost windows shown before it.
#define MB_TOPMOST 0x00040000L

// Shows a message box on the calling thread, which blocks in its modal
// loop until a button is pressed; any thread may call it, several boxes
// (from one thread or many) can stand at once, each blocking only its own
// thread. The box is a top-level window of class "MessageBox" titled
// `caption` ("Error" when null), in front and active, with `text` wrapped
// beside the icon, and the buttons "OK", "Cancel", "Yes", "No" (children of
// class BUTTON) along its bottom; the first button is the default. Escape
// and WM_CLOSE answer Cancel, or OK in a box with only an OK button, and do
// nothing in a Yes/No box. `owner` (may be null) owns the box and is
// disabled while it stands. Returns IDOK, IDCANCEL, IDYES or IDNO; 0 when
// the box cannot be shown, with the last error (ERROR_INVALID_PARAMETER for
// an unknown button or icon kind, ERROR_INVALID_WINDOW_HANDLE for a bad owner
// or no window system).
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
