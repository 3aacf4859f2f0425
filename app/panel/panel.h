// The device status panel: the refresh tick that samples power, memory and
// storage, the time-left estimate, and the painting of the full-screen panel.
//
// Everything here runs on the user-interface thread, inside the main
// window's procedure: WM_TIMER runs RefreshStatus and then SurveyStorage
// (one tick), WM_PAINT runs PaintPanel. No procedure reports an error: the
// platform's results are used as they come, and a reading that fails leaves
// the zero-filled record it was given.
#pragma once

#include <windows.h>

// What the indicator's status line and the panel's last line show when the
// battery current is 0 and no time left can be estimated. The status text
// is shaped like an hours figure and has five characters, so that the
// indicator, fitted to its text, stays at least as wide as at its creation
// and the percent and the gauge keep their room.
#define TIME_LEFT_UNKNOWN_STATUS L"--.-H"
#define TIME_LEFT_UNKNOWN_PANEL L"unknown"

// Estimated battery time left in hours: half of the charge left
// (percent x capacity / 100, in mAh) divided by the current in mA. A
// negative current gives a negative estimate; a current of 0 gives an
// infinite or not-a-number result, which every caller shows as unknown.
float EstimateTimeLeft(int percent, DWORD capacity, LONG current);

// Formats the indicator's status line for an estimate in hours: minutes
// with one decimal and "M" below one hour, hours and "H" from one hour on
// (exactly 1.0 is "1.0H"), TIME_LEFT_UNKNOWN_STATUS when not finite.
// `text` holds STATUS_TEXT_CHARS characters.
void FormatTimeLeftStatus(float hours, WCHAR* text);

// First half of the tick: polls the power status into the battery snapshot,
// composes the status text (style 2), fits the indicator's width to it and
// invalidates the indicator when anything it shows changed or a redraw was
// requested. `window` is the main window: while it is visible and the
// panel's battery lines for this reading differ from those it painted, it
// is invalidated too.
void RefreshStatus(HWND window);

// Second half of the tick: measures device memory into row 0 and, while
// `window` (the main window, which may still be being created) is visible
// or a rescan is pending, lists the storage cards into rows 1 to 9; the
// panel is invalidated when a figure, a name or the row count changed.
void SurveyStorage(HWND window);

// The panel's four battery lines for a power reading, with the backup
// figures and the current as AppState holds them from that reading.
void FormatPowerLines(const SYSTEM_POWER_STATUS_EX2* power,
                      WCHAR lines[PANEL_POWER_LINES][PANEL_TEXT_CHARS]);

// WM_PAINT of the main window: takes a power reading, draws the four text
// lines (kept in AppState.panelPowerLines) and one bar per measured storage
// row off screen, and copies the result to the window in one BitBlt.
void PaintPanel(HWND window);

// Draws one storage row into `dc` with its top at `top`, between `left` and
// `right`: the caption "name [total]", a framed bar whose used part is
// filled, and the free and used figures on it. A total of 0 draws no used
// part. Leaves the DC's background mode transparent; restores its font.
void DrawStorageBar(HDC dc, int left, int top, int right, LPCWSTR name, LONGLONG totalKB,
                    LONGLONG freeKB);
