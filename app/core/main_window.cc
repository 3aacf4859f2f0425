// The main window: its menu bar, its creation (which builds everything else
// the program shows) and its messages.
//
// Every pixel size comes in two variants chosen by AppState.hiRes, the
// large taskbar and the small one. During creation AppState.hwndMain is not
// set yet, so everything here works with the window handle it is given.
#include <string.h>
#include <wchar.h>

#include <aygshell.h>

#include "core/app_state.h"
#include "core/main_window.h"
#include "core/settings_store.h"
#include "indicator/indicator.h"
#include "panel/panel.h"
#include "resource_ids.h"

// A taskbar at least this high is the large one.
#define LARGE_TASKBAR_HEIGHT 32
// Without a taskbar to measure: a screen at least this wide is the
// double-density one, whose taskbar is the large one.
#define LARGE_SCREEN_WIDTH 480

#define REFRESH_TIMER_ID 1

// The Close button: a default push button centred near the panel's bottom.
#define CLOSE_BUTTON_STYLE (WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON)
#define CLOSE_BUTTON_ID 0

struct CloseButtonSize {
  int width;
  int height;
  int raise;  // its top above the client bottom
};
static const CloseButtonSize kSmallClose = {200, 30, 60};
static const CloseButtonSize kLargeClose = {300, 45, 100};

#define PANEL_FONT_HEIGHT_SMALL (-14)
#define PANEL_FONT_HEIGHT_LARGE (-20)
#define PANEL_FONT_WEIGHT 400

HWND CreateMenuBarFor(HWND window) {
  SHMENUBARINFO bar;
  memset(&bar, 0, sizeof bar);
  bar.cbSize = SHMENUBARINFO_DEVICE_SIZE;
  bar.hwndParent = window;
  bar.dwFlags = 0;
  bar.nToolBarId = IDR_MENU_BAR;
  bar.hInstRes = AppState.hInstance;
  bar.nBmpId = 0;
  bar.cBmpImages = 0;
  bar.clrBk = 0;
  if (!SHCreateMenuBar(&bar)) return NULL;
  return bar.hwndMB;
}

// Every row unmeasured (so the panel draws none of them), and row 0 named
// for the device's own memory.
static void ClearStorageTable(void) {
  for (int row = 0; row < STORAGE_ROWS; ++row) {
    AppState.storage[row].name[0] = L'\0';
    AppState.storage[row].freeKB = -1;
    AppState.storage[row].totalKB = -1;
  }
  LoadStringW(AppState.hInstance, IDS_DEVICE_MEMORY, AppState.storage[0].name, STORAGE_NAME_CHARS);
}

// hiRes starts set and is only ever cleared. A taskbar's height decides it.
// Without a taskbar window (or with one whose rectangle cannot be read)
// there is nothing to measure, so the screen decides instead: the sizes
// then still match the panel the user sees.
static void FindTaskbar(void) {
  AppState.hwndTaskbar = FindWindowW(L"HHTaskBar", NULL);
  RECT taskbar;
  if (AppState.hwndTaskbar && GetClientRect(AppState.hwndTaskbar, &taskbar)) {
    if (taskbar.bottom - taskbar.top < LARGE_TASKBAR_HEIGHT) AppState.hiRes = FALSE;
    return;
  }
  RECT screen;
  if (!GetClientRect(GetDesktopWindow(), &screen) ||
      screen.right - screen.left < LARGE_SCREEN_WIDTH)
    AppState.hiRes = FALSE;
}

// Placed from the client rectangle as created, before InitInstance raises
// the window's bottom by the menu bar, so the button sits just above it.
static void CreateCloseButton(HWND window) {
  const CloseButtonSize* size = AppState.hiRes ? &kLargeClose : &kSmallClose;
  RECT client;
  GetClientRect(window, &client);
  const int clientWidth = client.right - client.left;
  AppState.hwndClose =
      CreateWindowExW(0, L"BUTTON", L"Close", CLOSE_BUTTON_STYLE, (clientWidth - size->width) / 2,
                      client.bottom - size->raise, size->width, size->height, window,
                      (HMENU)CLOSE_BUTTON_ID, AppState.hInstance, NULL);
}

static void CreateBrushes(void) {
  AppState.brRed = CreateSolidBrush(RGB(0xC0, 0x00, 0x00));
  AppState.brGreen = CreateSolidBrush(RGB(0x00, 0xFF, 0x00));
  AppState.brUsed = CreateSolidBrush(RGB(0x78, 0x0E, 0x48));
  AppState.brBlue = CreateSolidBrush(RGB(0x00, 0x00, 0xC0));
  AppState.brWhite = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
  AppState.brBlack = CreateSolidBrush(RGB(0x00, 0x00, 0x00));
  AppState.brSilver = CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
}

static void CreatePanelFont(void) {
  LOGFONTW font;
  memset(&font, 0, sizeof font);
  font.lfHeight = AppState.hiRes ? PANEL_FONT_HEIGHT_LARGE : PANEL_FONT_HEIGHT_SMALL;
  font.lfWeight = PANEL_FONT_WEIGHT;
  wcscpy(font.lfFaceName, L"Tahoma");
  AppState.fontPanel = CreateFontIndirectW(&font);
}

// The order matters: the settings load needs the taskbar and hiRes, the
// indicator needs the settings, and the first tick (run here, before the
// window is hidden and the message loop starts) needs all of it, so that
// the indicator has a percent and a status text at its first paint.
static LRESULT CreateMainWindow(HWND hwnd) {
  AppState.hwndMenuBar = CreateMenuBarFor(hwnd);
  memset(&AppState.activateInfo, 0, sizeof AppState.activateInfo);
  AppState.activateInfo.cbSize = SHACTIVATEINFO_DEVICE_SIZE;
  ClearStorageTable();
  FindTaskbar();
  CreateCloseButton(hwnd);
  LoadSettings();
  CreateIndicator();
  CreateBrushes();
  CreatePanelFont();
  SetTimer(hwnd, REFRESH_TIMER_ID, (UINT)Settings.RefreshRate, NULL);
  SendMessageW(hwnd, WM_TIMER, 0, 0);
  return 0;
}

static LRESULT Activate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  SHHandleWMActivate(hwnd, wParam, lParam, &AppState.activateInfo, 0);
  return 0;
}

// A theme change: the indicator's background brush goes, so that its next
// paint asks the shell for the new colour, and the next tick repaints it.
static LRESULT SettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  SHHandleWMSettingChange(hwnd, wParam, lParam, &AppState.activateInfo);
  if (AppState.brIndicatorBack) {
    DeleteObject(AppState.brIndicatorBack);
    AppState.brIndicatorBack = NULL;
  }
  AppState.forceRedraw = TRUE;
  return 0;
}

static LRESULT Close(HWND hwnd) {
  DestroyWindow(hwnd);
  return 0;
}

// Nothing else is released: the end of the process takes the timer, the
// indicator and every GDI object.
static LRESULT Destroy(void) {
  DestroyWindow(AppState.hwndMenuBar);
  PostQuitMessage(0);
  return 0;
}

// One refresh tick; the timer id and lParam do not matter, so the first
// tick and the dialogs' and the indicator's ticks are the same.
static LRESULT Tick(HWND hwnd) {
  RefreshStatus(hwnd);
  SurveyStorage(hwnd);
  return 0;
}

static LRESULT Paint(HWND hwnd) {
  PaintPanel(hwnd);
  return 0;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return CreateMainWindow(hwnd);
    case WM_ACTIVATE:
      return Activate(hwnd, wParam, lParam);
    case WM_SETTINGCHANGE:
      return SettingChange(hwnd, wParam, lParam);
    case WM_CLOSE:
      return Close(hwnd);
    case WM_DESTROY:
      return Destroy();
    case WM_COMMAND:
      return MainWindowCommand(hwnd, wParam, lParam);
    case WM_TIMER:
      return Tick(hwnd);
    case WM_PAINT:
      return Paint(hwnd);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
