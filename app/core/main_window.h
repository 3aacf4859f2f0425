// The program's spine: the entry point, the hidden main window (the
// full-screen status panel) and the commands it carries out.
//
// Everything here runs on the user-interface thread, the thread that calls
// WinMain; it owns every window, the refresh timer and AppState. Results of
// platform calls are used without a check unless a procedure says
// otherwise: a failed creation leaves that part of the program absent.
#pragma once

#include <windows.h>

// The entry point. Only hInstance is used (the platform's
// GetModuleHandleW(NULL)). Returns the quit message's wParam, 0 on every
// path the program takes, and 0 at once when another instance runs (it is
// brought to the foreground) or the main window cannot be created. Starts
// the monitor thread after the first message of its loop has been handled.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR commandLine,
                   int showCommand);

// Stores hInstance, refuses a second instance, registers the "Kestrune"
// class and creates the main window, loads the "Options" menu for the
// indicator, shortens the window by its menu bar and hides it. TRUE when
// the main window exists. showCommand is not used.
BOOL InitInstance(HINSTANCE hInstance, int showCommand);

// Gives `window` its menu bar (resource 102); the bar, or NULL when the
// shell cannot make one.
HWND CreateMenuBarFor(HWND window);

// The main window's procedure: one case a message, the rest to
// DefWindowProcW.
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// WM_COMMAND of the main window: the Close button and the command ids of
// the menu bar and the accelerators. Ignores everything while the
// indicator's Configuration dialog is up (AppState.configOpen).
LRESULT MainWindowCommand(HWND hwnd, WPARAM wParam, LPARAM lParam);
