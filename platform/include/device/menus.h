// Device menus and keyboard accelerators.
//
// Menus: an HMENU is a list of items (commands, separators and pop-ups that
// hold menus of their own). A menu made by LoadMenuW or CreatePopupMenu is
// owned by the caller until DestroyMenu; a pop-up's menu (GetSubMenu) is
// owned by the menu that holds it and goes with it. Menus are process-wide
// objects: any thread may build or read them; a bad, destroyed or
// never-issued handle fails with ERROR_INVALID_MENU_HANDLE.
//
// A tracked pop-up menu (TrackPopupMenuEx) is a topmost window of class
// "PopupMenu" whose items are child windows of class "MenuItem" titled with
// the item texts (separators untitled), so the device console can find and
// press them. It runs a modal loop on the calling thread: that thread's
// other windows keep their messages and timers meanwhile.
//
// Accelerators: an HACCEL is a read-only table of key combinations, each
// naming a command. TranslateAcceleratorW turns a key message matching one
// into WM_COMMAND.
#pragma once

#include "device/types.h"
#include "device/user.h"

#define ERROR_INVALID_ACCEL_HANDLE 1403L
#define ERROR_POPUP_ALREADY_ACTIVE 1446L
// Item flags (AppendMenuW) and item states.
#define MF_STRING 0x0000
#define MF_ENABLED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800

// TrackPopupMenuEx flags. Without an alignment flag the menu's top-left
// corner is at the point.
#define TPM_LEFTALIGN 0x0000
#define TPM_TOPALIGN 0x0000
#define TPM_BOTTOMALIGN 0x0020  // the menu's bottom edge at the point
#define TPM_RETURNCMD 0x0100

// Accelerator flags.
#define FVIRTKEY 0x01  // `key` is a virtual key, else a character
#define FNOINVERT 0x02  // kept for compatibility; nothing is highlighted
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Optional TrackPopupMenuEx parameters: a screen rectangle the menu should
// not cover. Accepted and not used (the device places menus by the point).
typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// ---- Menus ------------------------------------------------------------

// Menu `name` (MAKEINTRESOURCE ordinal or string) of the program's
// resources (`instance` null or the program's). Returns a new menu the
// caller owns, whose items are the template's top-level items. Null on
// failure with the resource errors of FindResourceW, or ERROR_INVALID_DATA
// for a template that does not decode.
HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name);
// An empty menu; null only when memory runs out.
HMENU WINAPI CreatePopupMenu(void);
// Appends an item: MF_STRING (text, command `idOrPopup`), MF_SEPARATOR (text
// and id ignored) or MF_POPUP (`idOrPopup` is an HMENU that has no holder
// yet; the menu takes ownership of it). MF_GRAYED / MF_DISABLED items are
// shown but cannot be chosen. FALSE with ERROR_INVALID_MENU_HANDLE, or
// ERROR_INVALID_PARAMETER (a null text for a string, a pop-up that is
// already held, or a menu appended into itself or its own pop-ups).
BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// Destroys a menu and the pop-ups it holds. FALSE with
// ERROR_INVALID_MENU_HANDLE, or ERROR_ACCESS_DENIED for a pop-up that
// another menu holds (destroy the holder instead).
BOOL WINAPI DestroyMenu(HMENU menu);
BOOL WINAPI IsMenu(HMENU menu);
// The menu of the pop-up item at `position`; null (no last error) when that
// item is not a pop-up or there is none.
HMENU WINAPI GetSubMenu(HMENU menu, int position);
// Number of items; -1 with ERROR_INVALID_MENU_HANDLE.
int WINAPI GetMenuItemCount(HMENU menu);
// Command of the item at `position`: 0 for a separator, (UINT)-1 for a
// pop-up, an invalid position or a bad menu.
UINT WINAPI GetMenuItemID(HMENU menu, int position);

// Shows `menu` as a pop-up at screen point (x, y), moved as needed to stay
// wholly on the screen, and waits in a modal loop on the calling thread
// until an item is chosen (a tap on it, or Enter on the highlighted one;
// Up and Down move the highlight) or the menu is dismissed (a tap outside
// it, Escape, WM_QUIT, which is posted again, or the owner going away).
// Separators and grayed items cannot be chosen; choosing a pop-up item
// opens its menu beside it. With TPM_RETURNCMD it returns the chosen
// command, or 0 when dismissed, and sends nothing. Without it, the command
// is posted to `owner` as WM_COMMAND (MAKEWPARAM(command, 0), 0) and the
// call returns TRUE, dismissed or not. `owner` (any window) must exist
// while the menu stands; `params` may be null. Fails with 0 and
// ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_WINDOW_HANDLE (bad owner, no
// window system), ERROR_INVALID_PARAMETER (an empty menu) or
// ERROR_POPUP_ALREADY_ACTIVE (the thread is already tracking a menu).
BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);

// ---- Accelerators -----------------------------------------------------

// Accelerator table `name` of the program's resources; tables live as long
// as the program (DestroyAcceleratorTable releases one early). Null on
// failure with the resource errors of FindResourceW, or ERROR_INVALID_DATA.
HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// FALSE with ERROR_INVALID_ACCEL_HANDLE for an unknown table.
BOOL WINAPI DestroyAcceleratorTable(HACCEL table);

// When `msg` is a WM_KEYDOWN matching an FVIRTKEY entry (same key, and Ctrl,
// Shift and Alt down exactly as the entry's FCONTROL, FSHIFT, FALT ask), or
// a WM_CHAR matching a character entry (same character, Alt as FALT asks),
// sends WM_COMMAND (MAKEWPARAM(command, 1), 0) to `window` (the window the
// message is addressed to) and returns nonzero; the first matching entry
// wins. Returns 0 for anything else, and with the last error for a bad
// table (ERROR_INVALID_ACCEL_HANDLE), a bad window
// (ERROR_INVALID_WINDOW_HANDLE) or a null `msg` (ERROR_INVALID_PARAMETER).
int WINAPI TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);
