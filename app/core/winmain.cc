// Start-up and the message loop.
//
// The order is what the monitor thread relies on: by the time it runs, the
// settings load (inside the main window's creation) has written every
// setting, "StubbornCounter" is 0 and "StubbornCount" holds a valid count.
#include <windows.h>

#include "core/app_state.h"
#include "core/main_window.h"
#include "core/settings_store.h"
#include "monitor/monitor.h"
#include "resource_ids.h"

// Room for the class name and the title, terminator included.
#define NAME_CHARS 255

#define MAIN_CLASS_STYLE (CS_HREDRAW | CS_VREDRAW)
// The platform makes a top-level CW_USEDEFAULT window full screen (below
// the taskbar); the window is created visible and hidden at once.
#define MAIN_WINDOW_STYLE WS_VISIBLE

// Passed to the monitor, which ignores it.
#define MONITOR_START_PARAMETER ((LPVOID)5)

// A running instance is the top-level window with this class name and
// title. It is brought forward by its handle with the lowest bit set, the
// platform's way of asking for the instance's own window to come forward.
static BOOL BringRunningInstanceForward(LPCWSTR className, LPCWSTR title) {
  HWND running = FindWindowW(className, title);
  if (!running) return FALSE;
  SetForegroundWindow((HWND)((ULONG_PTR)running | 1));
  return TRUE;
}

static void RegisterMainClass(LPCWSTR className) {
  WNDCLASSW mainClass;
  mainClass.style = MAIN_CLASS_STYLE;
  mainClass.lpfnWndProc = MainWndProc;
  mainClass.cbClsExtra = 0;
  mainClass.cbWndExtra = 0;
  mainClass.hInstance = AppState.hInstance;
  mainClass.hIcon = LoadIconW(AppState.hInstance, MAKEINTRESOURCEW(IDI_KESTRUNE));
  mainClass.hCursor = NULL;
  mainClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  mainClass.lpszMenuName = NULL;
  mainClass.lpszClassName = className;
  RegisterClassW(&mainClass);
}

// The panel ends above the menu bar: its bottom is raised by the bar's
// height. Without a bar it keeps its created size.
static void MakeRoomForMenuBar(void) {
  if (!AppState.hwndMenuBar) return;
  RECT window, bar;
  GetWindowRect(AppState.hwndMain, &window);
  GetWindowRect(AppState.hwndMenuBar, &bar);
  MoveWindow(AppState.hwndMain, window.left, window.top, window.right - window.left,
             window.bottom - window.top - (bar.bottom - bar.top), FALSE);
}

BOOL InitInstance(HINSTANCE hInstance, int showCommand) {
  (void)showCommand;
  AppState.hInstance = hInstance;

  WCHAR className[NAME_CHARS];
  WCHAR title[NAME_CHARS];
  className[0] = L'\0';
  title[0] = L'\0';
  LoadStringW(hInstance, IDS_APP_CLASS, className, NAME_CHARS);
  LoadStringW(hInstance, IDS_APP_TITLE, title, NAME_CHARS);

  // Before anything is registered, created or written.
  if (BringRunningInstanceForward(className, title)) return FALSE;

  RegisterMainClass(className);
  AppState.hwndMain =
      CreateWindowExW(0, className, title, MAIN_WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, AppState.hInstance, NULL);
  if (!AppState.hwndMain) return FALSE;

  // The indicator's pop-up; the menu bar takes its own from its resource.
  AppState.hMenu = LoadMenuW(AppState.hInstance, MAKEINTRESOURCEW(IDR_OPTIONS_MENU));
  MakeRoomForMenuBar();
  ShowWindow(AppState.hwndMain, SW_HIDE);
  UpdateWindow(AppState.hwndMain);
  return TRUE;
}

// The monitor touches no window and no AppState field; it is never stopped
// or joined, and its handle is not needed.
static void StartMonitor(void) {
  DWORD threadId;
  CreateThread(NULL, 0, MonitorThread, MONITOR_START_PARAMETER, 0, &threadId);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR commandLine,
                   int showCommand) {
  (void)hPrevInstance;
  (void)commandLine;
  AppState.statusText[0] = L'\0';
  if (!InitInstance(hInstance, showCommand)) return 0;

  HACCEL accelerators = LoadAcceleratorsW(AppState.hInstance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  ResetStubbornCounter();

  // The monitor starts after the loop's first message. With an indicator
  // that is its first paint; without one (no taskbar) nothing of ours may
  // be due for a whole refresh period, or far longer with a long
  // RefreshRate, and the battery would go unwatched meanwhile. A message
  // to ourselves makes the first one come at once.
  if (!AppState.hwndIndicator) PostMessageW(AppState.hwndMain, WM_NULL, 0, 0);

  // Accelerators are matched against the window each key is addressed to:
  // Ctrl+Q reaches the main window only while it has the focus itself. A
  // failing GetMessageW (-1) ends the loop too, rather than spinning on a
  // message it never filled in.
  BOOL monitorStarted = FALSE;
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, NULL, 0, 0)) > 0) {
    if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!monitorStarted) {
      StartMonitor();
      monitorStarted = TRUE;
    }
  }
  return got == 0 ? (int)msg.wParam : 0;
}
