// The status panel: the main window's client area, painted from the
// application state and a power reading of its own.
//
// The panel is drawn into an off-screen bitmap and copied to the window in
// one BitBlt, so a panel that repaints on every changed tick never shows a
// half-drawn picture.
#include <math.h>
#include <wchar.h>

#include "core/app_state.h"
#include "panel/panel.h"

#define PANEL_TEXT_LEFT 10
// The four text lines share one rectangle whose top stays at 100 and whose
// bottom starts at 30 and grows by 50 a line; single-line centring puts
// them at y 65, 90, 115 and 140. The rectangle of the second line is only
// 20 pixels high, less than a line of the large screen's font, so the lines
// are drawn unclipped: each is drawn whole.
#define PANEL_TEXT_TOP 100
#define PANEL_TEXT_FIRST_BOTTOM 30
#define PANEL_TEXT_BOTTOM_STEP 50
#define PANEL_TEXT_FORMAT (DT_SINGLELINE | DT_VCENTER | DT_NOCLIP)

#define COLOUR_BLACK RGB(0, 0, 0)
#define COLOUR_WHITE RGB(255, 255, 255)

static void DrawPanelText(HDC dc, RECT* line, const WCHAR* text, UINT format) {
  DrawTextW(dc, text, (int)wcslen(text), line, format);
}

// "name [total]", with the name cut so that the size always fits the buffer.
static void FormatCaption(WCHAR* caption, LPCWSTR name, LONGLONG totalKB) {
  WCHAR size[64];
  swprintf(size, 64, L" [%.01fMb]", (double)totalKB / 1024.0);
  const size_t room = PANEL_TEXT_CHARS - 1 - wcslen(size);
  size_t length = 0;
  if (name != NULL) {
    while (length < room && name[length] != L'\0') ++length;
    wmemcpy(caption, name, length);
  }
  wcscpy(caption + length, size);
}

void DrawStorageBar(HDC dc, int left, int top, int right, LPCWSTR name, LONGLONG totalKB,
                    LONGLONG freeKB) {
  WCHAR text[PANEL_TEXT_CHARS];
  const int y = top;

  FormatCaption(text, name, totalKB);
  SetTextColor(dc, COLOUR_BLACK);
  RECT caption = {left + 10, y + 5, right, y + 35};
  DrawPanelText(dc, &caption, text, DT_SINGLELINE | DT_VCENTER);

  // Black frame, silver inset one pixel in, the bar itself one more in.
  RECT bar = {left + 10, y + (AppState.hiRes ? 35 : 30), right - 10,
              y + (AppState.hiRes ? 75 : 55)};
  FillRect(dc, &bar, AppState.brBlack);
  InflateRect(&bar, -1, -1);
  FillRect(dc, &bar, AppState.brSilver);
  InflateRect(&bar, -1, -1);

  const LONGLONG usedKB = totalKB - freeKB;
  // An empty or unknown total has no used part to scale.
  if (totalKB > 0) {
    const LONGLONG usedWidth = (LONGLONG)(bar.right - bar.left) * usedKB / totalKB;
    const LONGLONG usedRight = bar.left + usedWidth;
    RECT used = {bar.left, bar.top, (LONG)(usedRight < bar.right ? usedRight : bar.right),
                 bar.bottom};
    FillRect(dc, &used, AppState.brUsed);
  }

  RECT figures = {bar.left + 5, bar.top, bar.right - 5, bar.bottom};
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ previousFont = SelectObject(dc, AppState.fontPanel);

  swprintf(text, PANEL_TEXT_CHARS, L"%.01fMb free", (double)freeKB / 1024.0);
  SetTextColor(dc, COLOUR_BLACK);
  DrawPanelText(dc, &figures, text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);

  // White, so that it stands on the used part at the bar's left.
  swprintf(text, PANEL_TEXT_CHARS, L"%.01fMb used", (double)usedKB / 1024.0);
  SetTextColor(dc, COLOUR_WHITE);
  DrawPanelText(dc, &figures, text, DT_SINGLELINE | DT_VCENTER);

  SelectObject(dc, previousFont);
}

// The last text line: time left on battery, or the charging note.
static void FormatTimeLeftLine(const SYSTEM_POWER_STATUS_EX2* power, WCHAR* text) {
  float hours = 0.0f;
  const WCHAR* suffix = L"Hr";
  if (power->ACLineStatus != AC_LINE_OFFLINE) {
    suffix = L"N/A - Charging";
  } else {
    hours = EstimateTimeLeft(power->BatteryLifePercent, (DWORD)Settings.BattPower,
                             AppState.battCurrent);
    // No current, no estimate; the same case reads "--.-H" on the indicator.
    if (!isfinite(hours)) {
      swprintf(text, PANEL_TEXT_CHARS, L"Est. Time Left: %ls", TIME_LEFT_UNKNOWN_PANEL);
      return;
    }
    if (hours < 1.0f) {
      hours = hours * 60.0f;
      suffix = L"Min";
    }
  }
  swprintf(text, PANEL_TEXT_CHARS, L"Est. Time Left: %.01f %ls", (double)hours, suffix);
}

void FormatPowerLines(const SYSTEM_POWER_STATUS_EX2* power,
                      WCHAR lines[PANEL_POWER_LINES][PANEL_TEXT_CHARS]) {
  swprintf(lines[0], PANEL_TEXT_CHARS, L"Battery Voltage: %.02fV", power->BatteryVoltage * 0.001);
  swprintf(lines[1], PANEL_TEXT_CHARS, L"Backup Battery Voltage: %.02fV",
           AppState.backupVoltage * 0.001);
  // 255 is the platform's "unknown" (a computer has no backup battery),
  // never a charge level.
  if (AppState.backupPercent > 100)
    swprintf(lines[2], PANEL_TEXT_CHARS, L"Backup Battery: unknown");
  else
    swprintf(lines[2], PANEL_TEXT_CHARS, L"Backup Battery: %d%%", (int)AppState.backupPercent);
  FormatTimeLeftLine(power, lines[3]);
}

static void DrawTextLines(HDC dc, const RECT* client) {
  RECT line = {PANEL_TEXT_LEFT, PANEL_TEXT_TOP, client->right, PANEL_TEXT_FIRST_BOTTOM};
  for (int i = 0; i < PANEL_POWER_LINES; ++i) {
    DrawPanelText(dc, &line, AppState.panelPowerLines[i], PANEL_TEXT_FORMAT);
    line.bottom += PANEL_TEXT_BOTTOM_STEP;
  }
}

// One bar per measured row; a row never measured keeps its slot empty so
// that the rows below stay where they were.
static void DrawStorageRows(HDC dc, const RECT* client) {
  const LONG count = AppState.storageCount < STORAGE_ROWS ? AppState.storageCount : STORAGE_ROWS;
  for (LONG i = 0; i < count; ++i) {
    const StorageEntry* row = &AppState.storage[i];
    if (row->freeKB == -1) continue;
    const int y = AppState.hiRes ? 100 + (int)i * 85 + 50 : 100 + (int)i * 50 + 30;
    DrawStorageBar(dc, 10, y, client->right, row->name, row->totalKB, row->freeKB);
  }
}

void PaintPanel(HWND window) {
  RECT client = {0, 0, 0, 0};
  GetClientRect(window, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  PAINTSTRUCT paint = {};
  HDC dc = BeginPaint(window, &paint);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previousBitmap = SelectObject(memory, bitmap);

  FillRect(memory, &client, AppState.brWhite);
  SetTextColor(memory, COLOUR_BLACK);
  // On the small screen the first caption's band reaches into the last text
  // line; drawn transparent, neither text blanks out the other.
  SetBkMode(memory, TRANSPARENT);

  SYSTEM_POWER_STATUS_EX2 power = {};
  GetSystemPowerStatusEx2(&power, sizeof power, TRUE);
  AppState.backupVoltage = power.BackupBatteryVoltage;
  AppState.backupPercent = power.BackupBatteryLifePercent;
  AppState.battCurrent = power.BatteryCurrent;

  FormatPowerLines(&power, AppState.panelPowerLines);
  DrawTextLines(memory, &client);
  DrawStorageRows(memory, &client);

  BitBlt(dc, client.left, client.top, width, height, memory, 0, 0, SRCCOPY);

  SelectObject(memory, previousBitmap);
  DeleteDC(memory);
  EndPaint(window, &paint);
  DeleteObject(bitmap);
}
