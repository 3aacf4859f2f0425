// The battery indicator inside the shell's taskbar: a STATIC child of
// AppState.hwndTaskbar whose procedure is replaced by IndicatorProc. It
// paints the battery percent, a gauge coloured by the power source and the
// status text from AppState, and opens the "Options" menu on tap-and-hold.
//
// Everything here runs on the user-interface thread, which owns AppState.
// Results of platform calls are not tested: a failed call leaves the
// indicator absent or unpainted, never the program stopped.
#pragma once

#include <windows.h>

// Creates the indicator with its right edge at Settings.Position, puts it
// on top of the taskbar's children and subclasses it. Needs
// AppState.hwndTaskbar and AppState.hiRes; sets AppState.hwndIndicator and
// AppState.indicatorPrevProc.
void CreateIndicator(void);

// The indicator's window procedure: WM_PAINT paints and then goes on to
// the STATIC class procedure, WM_LBUTTONDOWN is the menu (never forwarded,
// result 0), everything else is forwarded unchanged.
LRESULT CALLBACK IndicatorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The tap handling of WM_LBUTTONDOWN: a hold at `tapPoint` (client x in the
// low word, y in the high word) opens the menu at that point and runs the
// chosen command; a plain tap does nothing.
void IndicatorTap(HWND indicator, LPARAM tapPoint);

// Runs one command of the "Options" menu with `indicator` as the owner of
// what it opens; unknown commands and 0 (menu dismissed) do nothing.
void RunIndicatorCommand(HWND indicator, UINT command);
