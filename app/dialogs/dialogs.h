// The program's two dialog procedures: Configuration (dialog 106) and About
// (dialog 103), both run modally by their callers with an initial parameter
// of 0. Both run on the user-interface thread, which owns AppState.
#pragma once

#include <windows.h>

// Edits Settings. OK copies every field into Settings, sets Style to 2 and
// stores the settings in the registry as one group, telling the user in a
// box when they could not be stored; Cancel keeps Settings as they are.
// Both end the dialog, ask for a redraw of the indicator and run a refresh
// tick on the main window at once. The two arrow controls act immediately:
// the horizontal one moves the indicator (Position), the vertical one steps
// the threshold, and each stores its one value.
INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the program's name, version and maker; only its OK button closes it.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs dialog `dialogId` of the program's resources modally over `owner`
// with `procedure`; returns when it ends. When that dialog is already up,
// brings it to the foreground instead and returns at once, so no dialog is
// ever open twice.
void RunDialog(HWND owner, int dialogId, DLGPROC procedure);

// Brings dialog `dialogId` to the foreground when it is up: TRUE then,
// FALSE when it is not up.
BOOL BringDialogForward(int dialogId);
