// The indicator window: creation, message routing and painting.
//
// Every size comes in two variants: the large taskbar (AppState.hiRes) and
// the small one. Painting composes the whole picture off screen and puts it
// on the screen with one BitBlt, so the gauge and the texts never show half
// drawn.
#include "indicator/indicator.h"

#include <string.h>
#include <wchar.h>

#include "core/app_state.h"
#include "indicator/indicator_sizes.h"

// Asked of the shell for its taskbar colour: the message, and the index of
// the colour the taskbar is drawn in.
#define SHELL_COLOUR_QUERY (WM_USER + 100)
#define SHELL_TASKBAR_COLOUR_INDEX 0x10000008

#define INDICATOR_TEXT_WHITE RGB(0xFF, 0xFF, 0xFF)
#define INDICATOR_TEXT_FORMAT (DT_SINGLELINE | DT_VCENTER | DT_CENTER)

void CreateIndicator(void) {
  // Without a taskbar there is nowhere to show the indicator: it is simply
  // absent, hwndIndicator stays null and nothing ever paints it.
  if (!AppState.hwndTaskbar) return;

  const IndicatorSizes* sizes = CurrentIndicatorSizes();
  AppState.hwndIndicator = CreateWindowExW(
      0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, Settings.Position - sizes->width, sizes->top,
      sizes->width, sizes->height, AppState.hwndTaskbar, NULL, NULL, NULL);
  // Above the taskbar's own children, so that the shell's buttons never
  // cover it.
  SetWindowPos(AppState.hwndIndicator, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  AppState.indicatorPrevProc = (WNDPROC)GetWindowLongW(AppState.hwndIndicator, GWL_WNDPROC);
  SetWindowLongW(AppState.hwndIndicator, GWL_WNDPROC, (LONG_PTR)IndicatorProc);
}

// The shell draws the taskbar in a theme colour that only it knows; the
// answer is taken as it comes (0 gives a black background).
static void CreateIndicatorBackground(void) {
  HWND shell = GetWindow(GetWindow(GetDesktopWindow(), GW_CHILD), GW_CHILD);
  COLORREF colour =
      (COLORREF)SendMessageW(shell, SHELL_COLOUR_QUERY, SHELL_TASKBAR_COLOUR_INDEX, 0);
  AppState.brIndicatorBack = CreateSolidBrush(colour);
}

static HFONT CreateIndicatorFont(LONG height, LONG weight) {
  LOGFONTW font;
  memset(&font, 0, sizeof font);
  font.lfHeight = height;
  font.lfWeight = weight;
  wcscpy(font.lfFaceName, L"Tahoma");
  return CreateFontIndirectW(&font);
}

// Tip, body and fill; the fill's width is the percent of the body's inside
// width (two pixels of frame each side, one of tip gap), truncated.
static void PaintGauge(HDC dc, const RECT* client, const IndicatorSizes* sizes) {
  HBRUSH frame = AppState.acOnline ? AppState.brGreen : AppState.brRed;
  const LONG bodyTop = client->top + sizes->gaugeTop;
  const LONG bodyBottom = bodyTop + sizes->gaugeBodyHeight;

  RECT tip = {client->right - 3, bodyTop + 2, client->right - 1,
              bodyTop + 2 + sizes->gaugeTipHeight};
  FillRect(dc, &tip, frame);

  RECT body = {client->left + 1, bodyTop, client->right - 3, bodyBottom};
  FillRect(dc, &body, frame);

  const LONG fillWidth = ((client->right - client->left - 6) * AppState.battPercent) / 100;
  RECT fill = {client->left + 2, bodyTop + 1, client->left + 2 + fillWidth, bodyBottom - 1};
  FillRect(dc, &fill, AppState.brBlue);
}

// The percent line and, from Style 2 up, the status line above it. Every
// style uses the same text base rectangle (the client moved down by the
// text shift), so the texts stay where they are whether or not the gauge
// is drawn.
static void PaintTexts(HDC dc, const RECT* client, const IndicatorSizes* sizes) {
  RECT percentRect = {client->left, client->top + sizes->textShift + sizes->percentShift,
                      client->right, client->bottom + sizes->textShift};
  WCHAR percentText[16];
  swprintf(percentText, sizeof percentText / sizeof percentText[0], L"%d%%",
           (int)AppState.battPercent);

  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ previousFont = SelectObject(dc, AppState.fontPercent);
  SetTextColor(dc, INDICATOR_TEXT_WHITE);
  DrawTextW(dc, percentText, (int)wcslen(percentText), &percentRect, INDICATOR_TEXT_FORMAT);

  if (Settings.Style >= 2) {
    RECT statusRect = percentRect;
    OffsetRect(&statusRect, 0, -sizes->statusRaise);
    SelectObject(dc, AppState.fontStatus);
    DrawTextW(dc, AppState.statusText, (int)wcslen(AppState.statusText), &statusRect,
              INDICATOR_TEXT_FORMAT);
  }
  SelectObject(dc, previousFont);
}

static void PaintIndicator(void) {
  const IndicatorSizes* sizes = CurrentIndicatorSizes();
  RECT client;
  PAINTSTRUCT paint;
  GetClientRect(AppState.hwndIndicator, &client);
  HDC paintDc = BeginPaint(AppState.hwndIndicator, &paint);

  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  HDC memoryDc = CreateCompatibleDC(paintDc);
  HBITMAP bitmap = CreateCompatibleBitmap(paintDc, width, height);
  HGDIOBJ keptBitmap = SelectObject(memoryDc, bitmap);

  if (!AppState.brIndicatorBack) CreateIndicatorBackground();
  if (!AppState.fontPercent)
    AppState.fontPercent = CreateIndicatorFont(sizes->percentFontHeight, FW_NORMAL);
  if (!AppState.fontStatus)
    AppState.fontStatus = CreateIndicatorFont(sizes->statusFontHeight, FW_BOLD);

  FillRect(memoryDc, &client, AppState.brIndicatorBack);
  // Before the first power poll (and for any reading out of range) there
  // is no percent to show: the background alone.
  if (AppState.battPercent >= 0 && AppState.battPercent <= 100) {
    if (Settings.Style == 2) PaintGauge(memoryDc, &client, sizes);
    PaintTexts(memoryDc, &client, sizes);
  }

  BitBlt(paintDc, client.left, client.top, width, height, memoryDc, 0, 0, SRCCOPY);
  SelectObject(memoryDc, keptBitmap);
  DeleteDC(memoryDc);
  EndPaint(AppState.hwndIndicator, &paint);
  DeleteObject(bitmap);
}

LRESULT CALLBACK IndicatorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintIndicator();
      return CallWindowProcW(AppState.indicatorPrevProc, hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      IndicatorTap(hwnd, lParam);
      return 0;
    default:
      return CallWindowProcW(AppState.indicatorPrevProc, hwnd, message, wParam, lParam);
  }
}
