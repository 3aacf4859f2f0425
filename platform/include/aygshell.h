// The handheld shell's calls: the menu bar, the tap-and-hold gesture,
// full-screen dialogs and the activation helpers.
//
// Record sizes: the program fills each cbSize with the size of the record
// in the device's 32-bit layout (every field 4 bytes: SHMENUBARINFO 36,
// SHRGINFO 20, SHACTIVATEINFO 12). Our handles are 64-bit, so sizeof()
// here is larger; a call accepts a cbSize that covers every field it reads
// in the device layout (or this build's own sizeof), and fails with
// ERROR_INVALID_PARAMETER otherwise.
#pragma once

#include <windows.h>

// ---- Menu bar ---------------------------------------------------------

// Button images, states and styles in the menu-bar resource.
#define I_IMAGENONE (-2)
#define TBSTATE_ENABLED 0x04
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010

typedef struct tagSHMENUBARINFO {
  DWORD cbSize;  // 36 in the device layout
  HWND hwndParent;  // gets the bar's WM_COMMAND messages; owns the bar
  DWORD dwFlags;  // 0
  UINT nToolBarId;  // the RCDATA menu-bar resource
  HINSTANCE hInstRes;  // module holding it (null: the program's)
  int nBmpId;  // button bitmaps: not used (the device has text buttons)
  int cBmpImages;
  HWND hwndMB;  // out: the bar
  COLORREF clrBk;  // not used
} SHMENUBARINFO, *PSHMENUBARINFO;
#define SHMENUBARINFO_DEVICE_SIZE 36

// Creates a menu bar along the bottom of the screen from RCDATA resource
// nToolBarId: 16-bit words, the menu whose pop-ups the buttons drop down,
// the button count, then seven words a button (image, command, state,
// style, caption string id, reserved, pop-up index). Captions come from
// the string table. The bar is a top-level window of class "MenuBar" owned
// by hwndParent, on the calling thread, with one child window a button
// (class "MenuBarButton", titled with its caption). Tapping a
// TBSTYLE_DROPDOWN button shows its pop-up of the menu above the bar and
// sends the chosen command to hwndParent as WM_COMMAND (MAKEWPARAM(command,
// 0), 0); tapping another button sends its own command. The bar destroys
// its menu when it goes. Returns TRUE and stores the bar in hwndMB; FALSE
// with ERROR_INVALID_PARAMETER (null record, short cbSize, bad parent), the
// resource errors of FindResourceW, or ERROR_INVALID_DATA (a resource too
// short for its buttons, no buttons, a missing caption string or menu, a
// pop-up index the menu lacks); hwndMB is then null.
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* info);

// ---- Gestures ---------------------------------------------------------

#define SHRG_RETURNCMD 0x00000001
#define GN_CONTEXTMENU 1000

typedef struct tagSHRGINFO {
  DWORD cbSize;  // 20 in the device layout
  HWND hwndClient;  // the window the stylus went down on
  POINT ptDown;  // where, in its client coordinates
  DWORD dwFlags;  // SHRG_RETURNCMD
} SHRGINFO, *PSHRGI;
#define SHRGINFO_DEVICE_SIZE 20

// Called from a WM_LBUTTONDOWN handler: follows the stylus on the device
// clock (without taking messages off the queue) and returns GN_CONTEXTMENU
// when it stays down for 500 ms without moving more than 5 pixels from the
// press, or when the press came as a hold from the display (a right click);
// 0 when it is released or moved before that. With or without
// SHRG_RETURNCMD the result is returned; no notification is sent. 0 with
// ERROR_INVALID_PARAMETER for a null record or short cbSize, and with
// ERROR_INVALID_WINDOW_HANDLE for a bad hwndClient.
DWORD WINAPI SHRecognizeGesture(SHRGINFO* info);

// ---- Dialogs ----------------------------------------------------------

#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008

typedef struct tagSHINITDLGINFO {
  DWORD dwMask;  // SHIDIM_FLAGS: dwFlags is valid
  HWND hDlg;
  DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

// Called from WM_INITDIALOG. SHIDIF_SIZEDLGFULLSCREEN (and SHIDIF_SIZEDLG)
// give the dialog the work area (the screen below the taskbar);
// SHIDIF_DONEBUTTON adds an "ok" button (class "DoneButton") at the right
// of the dialog's title strip that sends WM_COMMAND (MAKEWPARAM(IDOK, 0),
// the button) to the dialog; SHIDIF_SIPDOWN is accepted (the device has no
// input panel). Without SHIDIM_FLAGS nothing is done. FALSE with
// ERROR_INVALID_PARAMETER (null record) or ERROR_INVALID_WINDOW_HANDLE.
BOOL WINAPI SHInitDialog(PSHINITDLGINFO info);

// ---- Activation -------------------------------------------------------

typedef struct tagSHACTIVATEINFO {
  DWORD cbSize;  // 12 in the device layout
  HWND hwndLastFocus;
  UINT fSipUp : 1;
  UINT fSipOnDeactivation : 1;
  UINT fActive : 1;
  UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;
#define SHACTIVATEINFO_DEVICE_SIZE 12

// The shell's part of WM_ACTIVATE and WM_SETTINGCHANGE. The device has no
// input panel to raise or lower, so these record the activation (fActive,
// and the focus window on deactivation) and return TRUE; FALSE with
// ERROR_INVALID_PARAMETER for a null record or a short cbSize.
BOOL WINAPI SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info,
                               DWORD flags);
BOOL WINAPI SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam,
                                    SHACTIVATEINFO* info);
