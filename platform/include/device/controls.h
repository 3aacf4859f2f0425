// Device controls: the built-in window classes "BUTTON", "EDIT",
// "SCROLLBAR" and "STATIC", and icons loaded from the program's resources.
//
// Every control is a child window that tells its parent what happened
// through WM_COMMAND (MAKEWPARAM(control id, notification), lParam the
// control) or, for scroll bars, WM_HSCROLL / WM_VSCROLL. Controls paint in a
// plain look: white background, black text and frame, grey button faces, in
// the font given by WM_SETFONT (SYSTEM_FONT until then); WM_GETFONT returns
// that font (null when none was set). A control runs on the thread that
// created it, like any window; other threads reach it with SendMessageW.
#pragma once

#include "device/types.h"
#include "device/user.h"

// Messages used by controls and dialogs.
#define WM_GETDLGCODE 0x0087
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115

// Answers to WM_GETDLGCODE: what a control wants of the dialog keys.
#define DLGC_WANTARROWS 0x0001
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---- BUTTON -----------------------------------------------------------

// Button kinds (the low four bits of the style).
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L  // a push button with a thicker frame
#define BS_CHECKBOX 0x00000002L  // a check box the program checks itself
#define BS_AUTOCHECKBOX 0x00000003L  // a check box that toggles when clicked
#define BS_TYPEMASK 0x0000000FL

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1  // wParam BST_UNCHECKED or BST_CHECKED
#define BM_CLICK 0x00F5  // as a tap: the button acts and notifies its parent

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001

// Notification: a tap released inside the button, the space key released
// while it has the focus, or BM_CLICK. A check box toggles first.
#define BN_CLICKED 0

// ---- EDIT -------------------------------------------------------------

// Single-line edit styles.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
// Without ES_AUTOHSCROLL typing stops where the text fills the control;
// with it the text scrolls to keep the caret in view.
#define ES_AUTOHSCROLL 0x0080L
// Only the digits 0-9 can be typed; other characters are refused silently.
// Text set with WM_SETTEXT is taken as it is.
#define ES_NUMBER 0x2000L

// EM_GETSEL: LOWORD start, HIWORD end of the selection (and *wParam,
// *lParam when they point at DWORDs). EM_SETSEL: start wParam, end lParam;
// -1 as the end means the end of the text, a start of -1 removes the
// selection. The caret sits at the selection's end.
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
// Largest number of characters that can be typed (0: the default, 30000).
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT

// Notification: the text changed, by typing or by WM_SETTEXT.
#define EN_CHANGE 0x0300

// ---- SCROLLBAR --------------------------------------------------------

#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L

// Scroll codes: the whole wParam of WM_HSCROLL / WM_VSCROLL; lParam is the
// scroll bar. A tap on an arrow sends the line code, a tap between the
// arrows the page code toward the side tapped; SB_ENDSCROLL follows when
// the stylus is lifted.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// ---- STATIC -----------------------------------------------------------
// (SS_LEFT, SS_CENTER and SS_RIGHT are in device/user.h.)

// An icon instead of text: set with STM_SETICON / STM_SETIMAGE, or named by
// the dialog item's resource ordinal. The control takes the icon's size
// unless SS_CENTERIMAGE asks for it to be centred in the control instead.
#define SS_ICON 0x00000003L
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L  // '&' is drawn as it is
#define SS_CENTERIMAGE 0x00000200L  // text: one line, centred vertically
#define SS_SUNKEN 0x00001000L  // a sunken frame around the control

#define STM_SETICON 0x0170  // wParam the icon; returns the previous one
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172  // wParam IMAGE_ICON, lParam the icon
#define STM_GETIMAGE 0x0173
#define IMAGE_ICON 1

// ---- Icons ------------------------------------------------------------

// Icon `name` (a MAKEINTRESOURCE ordinal or a string) of the program's
// resources (`instance` null or the program's): the image of the group
// closest to 32x32 pixels. Icons are shared and live as long as the
// program; loading the same icon again gives the same handle. Null on
// failure with the last error: ERROR_RESOURCE_NAME_NOT_FOUND or
// ERROR_RESOURCE_TYPE_NOT_FOUND (no such icon), ERROR_RESOURCE_DATA_NOT_FOUND
// (no resources), ERROR_INVALID_PARAMETER (null name), ERROR_INVALID_DATA (an
// image that cannot be decoded).
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);

// Draws `icon` at its own size with its upper-left corner at (x, y),
// blending its transparent parts with what is there. FALSE with
// ERROR_INVALID_HANDLE for an unknown icon or a bad DC.
BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon);

