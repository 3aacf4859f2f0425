// Message boxes as the program uses them: MessageBoxW with no owner window,
// shown on the calling thread, which waits until the box is dismissed.
// The device's dialogs header declares all of this; the guard keeps the
// program building against a device that does not yet.
#pragma once

#include <windows.h>

#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_YESNO 0x00000004u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDYES 6
#define IDNO 7
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#endif
