// The indicator's tap-and-hold menu: the "Options" pop-up (the first pop-up
// of menu 102) and its commands. A plain tap does nothing.
//
// The pop-up and the dialogs run nested message loops on this thread, so
// the main window's refresh timer keeps the indicator current meanwhile.
#include <aygshell.h>

#include "core/app_state.h"
#include "dialogs/dialogs.h"
#include "indicator/indicator.h"
#include "log/event_log.h"
#include "monitor/monitor.h"
#include "resource_ids.h"

// The gesture record in the device's 32-bit layout.
#define GESTURE_RECORD_SIZE 20

void IndicatorTap(HWND indicator, LPARAM tapPoint) {
  SHRGINFO gesture;
  gesture.cbSize = GESTURE_RECORD_SIZE;
  gesture.hwndClient = indicator;
  gesture.ptDown.x = LOWORD(tapPoint);
  gesture.ptDown.y = HIWORD(tapPoint);
  gesture.dwFlags = SHRG_RETURNCMD;

  UINT command = 0;
  if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
    // The tap point goes over as it is: the menu's corner lands on the
    // screen point with the indicator's client coordinates, near the top
    // left where the taskbar is.
    command = (UINT)TrackPopupMenuEx(GetSubMenu(AppState.hMenu, 0), TPM_RETURNCMD, gesture.ptDown.x,
                                     gesture.ptDown.y, indicator, NULL);
  }
  RunIndicatorCommand(indicator, command);
}

// The status panel is refreshed before it shows, so it never appears with
// old figures.
static void ShowStatusPanel(void) {
  ShowWindow(AppState.hwndMain, SW_SHOW);
  SendMessageW(AppState.hwndMain, WM_TIMER, 0, 0);
  SetForegroundWindow(AppState.hwndMain);
}

// The panel stays up behind the dialog and goes when it closes, and the
// main window ignores its own commands meanwhile. Held again while the
// dialog is up, the indicator brings that one forward; the panel and
// configOpen stay as they are until it ends.
static void RunConfiguration(HWND indicator) {
  if (BringDialogForward(IDD_CONFIGURATION)) return;
  AppState.configOpen = 1;
  ShowStatusPanel();
  RunDialog(indicator, IDD_CONFIGURATION, ConfigDlgProc);
  ShowWindow(AppState.hwndMain, SW_HIDE);
  AppState.configOpen = 0;
}

// The panel is hidden first, so that it is not on the screen when the device
// wakes up again.
static void TurnOff(void) {
  ShowWindow(AppState.hwndMain, SW_HIDE);
  SuspendDevice();
}

static void AskSoftReset(void) {
  if (MessageBoxW(NULL, L"Soft Reset?", L"Soft Reset?", MB_TOPMOST | MB_ICONQUESTION | MB_YESNO) ==
      IDYES)
    SoftReset();
}

// Settings.Log is read afresh for each line: the monitor thread never
// changes it, but each line stands on its own.
static void Quit(void) {
  if (Settings.Log) LogEvent("Kestrune Shutting Down\n");
  if (Settings.Log) LogEvent("==========================\n");
  PostQuitMessage(0);
}

void RunIndicatorCommand(HWND indicator, UINT command) {
  switch (command) {
    case IDM_CONFIGURATION:
      RunConfiguration(indicator);
      break;
    case IDM_TURN_OFF:
      TurnOff();
      break;
    case IDM_STATUS:
      ShowStatusPanel();
      break;
    case IDM_SOFT_RESET:
      AskSoftReset();
      break;
    case IDM_ABOUT:
      RunDialog(indicator, IDD_ABOUT, AboutDlgProc);
      break;
    case IDM_QUIT:
      Quit();
      break;
    default:
      break;
  }
}
