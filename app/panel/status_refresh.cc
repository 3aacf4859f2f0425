// The status refresh: first half of the main window's tick.
//
// Change detection keeps the indicator still on a quiet tick: it is
// invalidated only when the percent, the external-power flag or the status
// text changed, or when a handler asked for one redraw through
// AppState.forceRedraw; it is moved only when its width no longer fits the
// text. A visible panel is repainted here only when its battery lines
// would read otherwise.
#include <math.h>
#include <wchar.h>

#include "core/app_state.h"
#include "panel/panel.h"

// Pixels the indicator allows for one character of its status line.
#define STATUS_CHAR_WIDTH_LARGE 14
#define STATUS_CHAR_WIDTH_SMALL 7

float EstimateTimeLeft(int percent, DWORD capacity, LONG current) {
  const double charge = ((double)percent * (double)capacity) * 0.01;
  const double hours = (charge / (double)current) * 0.5;
  return (float)hours;
}

void FormatTimeLeftStatus(float hours, WCHAR* text) {
  // No current means no estimate: an infinite or undefined figure would
  // print as "inf" or "nan".
  if (!isfinite(hours)) {
    swprintf(text, STATUS_TEXT_CHARS, L"%ls", TIME_LEFT_UNKNOWN_STATUS);
  } else if (hours < 1.0f) {
    const float minutes = hours * 60.0f;
    swprintf(text, STATUS_TEXT_CHARS, L"%.01f%ls", (double)minutes, L"M");
  } else {
    swprintf(text, STATUS_TEXT_CHARS, L"%.01f%ls", (double)hours, L"H");
  }
}

// The panel draws battery figures of its own reading, and the survey
// repaints it only for memory and storage: a visible panel whose lines for
// this reading differ from those it painted is repainted here.
static void InvalidateStalePanel(HWND window, const SYSTEM_POWER_STATUS_EX2* power) {
  if (!IsWindowVisible(window)) return;
  WCHAR lines[PANEL_POWER_LINES][PANEL_TEXT_CHARS];
  FormatPowerLines(power, lines);
  for (int i = 0; i < PANEL_POWER_LINES; ++i) {
    if (wcscmp(lines[i], AppState.panelPowerLines[i]) != 0) {
      RECT client = {0, 0, 0, 0};
      GetClientRect(window, &client);
      InvalidateRect(window, &client, TRUE);
      return;
    }
  }
}

// Grows or shrinks the indicator to the left so that it holds `length`
// characters; its right edge and height stay.
static void FitIndicatorWidth(size_t length) {
  const int wanted =
      (AppState.hiRes ? STATUS_CHAR_WIDTH_LARGE : STATUS_CHAR_WIDTH_SMALL) * (int)length;
  RECT frame = {0, 0, 0, 0};
  if (!GetWindowRect(AppState.hwndIndicator, &frame)) return;
  if (frame.right - frame.left == wanted) return;
  // The taskbar sits at the screen's origin, so its screen coordinates are
  // the indicator's position within it.
  SetWindowPos(AppState.hwndIndicator, HWND_TOPMOST, frame.right - wanted, frame.top, wanted,
               frame.bottom - frame.top, 0);
}

void RefreshStatus(HWND window) {
  BOOL redraw = AppState.forceRedraw;
  AppState.forceRedraw = FALSE;

  SYSTEM_POWER_STATUS_EX first = {};
  GetSystemPowerStatusEx(&first, TRUE);
  // The platform's 255 for an unknown percent is shown as full.
  LONG percent = first.BatteryLifePercent > 100 ? 100 : first.BatteryLifePercent;
  if (percent != AppState.battPercent) {
    AppState.battPercent = percent;
    redraw = TRUE;
  }

  SYSTEM_POWER_STATUS_EX2 second = {};
  GetSystemPowerStatusEx2(&second, sizeof second, TRUE);
  AppState.backupVoltage = second.BackupBatteryVoltage;
  AppState.backupPercent = second.BackupBatteryLifePercent;
  AppState.battCurrent = second.BatteryCurrent;
  InvalidateStalePanel(window, &second);

  const BOOL online = second.ACLineStatus == AC_LINE_ONLINE;
  if (online != AppState.acOnline) {
    AppState.acOnline = online;
    redraw = TRUE;
  }

  // Backup power and an unknown line status count as charging for the text,
  // though only a plain online line counts as external power.
  WCHAR candidate[STATUS_TEXT_CHARS];
  if (second.ACLineStatus != AC_LINE_OFFLINE) {
    wcscpy(candidate, L"CHRG");
  } else {
    FormatTimeLeftStatus(EstimateTimeLeft(second.BatteryLifePercent, (DWORD)Settings.BattPower,
                                          AppState.battCurrent),
                         candidate);
  }

  if (Settings.Style == 2 && wcscmp(candidate, AppState.statusText) != 0) {
    wcscpy(AppState.statusText, candidate);
    redraw = TRUE;
    FitIndicatorWidth(wcslen(AppState.statusText));
  }

  // Without a taskbar there is no indicator, and a null window would
  // invalidate the whole screen.
  if (redraw && AppState.hwndIndicator) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(AppState.hwndIndicator, &client);
    InvalidateRect(AppState.hwndIndicator, &client, TRUE);
  }
}
