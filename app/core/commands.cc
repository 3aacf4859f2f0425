// The main window's commands: its Close button, its menu bar (the same
// "Options" menu as the indicator's) and the accelerators. They reach it
// only while the panel is shown, since only then can its bar be used or can
// it have the keyboard focus. Handled commands return 0; the others go to
// DefWindowProcW.
//
// The indicator's menu runs the same ids with differences of its own: only
// it logs Quit, and only its Configuration shows the panel and sets
// AppState.configOpen.
#include <windows.h>

#include "core/app_state.h"
#include "core/main_window.h"
#include "dialogs/dialogs.h"
#include "monitor/monitor.h"
#include "resource_ids.h"

#define SOFT_RESET_QUESTION_STYLE (MB_TOPMOST | MB_ICONQUESTION | MB_YESNO)

static LRESULT HidePanel(void) {
  ShowWindow(AppState.hwndMain, SW_HIDE);
  return 0;
}

// WM_CLOSE destroys the window, and WM_DESTROY posts the quit message.
static LRESULT CloseProgram(HWND hwnd) {
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  return 0;
}

static LRESULT ShowAbout(HWND hwnd) {
  RunDialog(hwnd, IDD_ABOUT, AboutDlgProc);
  return 0;
}

// The panel stays as it is behind the dialog and after it.
static LRESULT ShowConfiguration(HWND hwnd) {
  RunDialog(hwnd, IDD_CONFIGURATION, ConfigDlgProc);
  return 0;
}

static LRESULT Quit(void) {
  PostQuitMessage(0);
  return 0;
}

// The panel is hidden first, so that it is not on the screen when the
// device wakes up again.
static LRESULT TurnOff(void) {
  ShowWindow(AppState.hwndMain, SW_HIDE);
  SuspendDevice();
  return 0;
}

// When the platform refuses the reset, SoftReset returns and nothing more
// is shown.
static LRESULT AskSoftReset(void) {
  if (MessageBoxW(NULL, L"Soft Reset?", L"Soft Reset?", SOFT_RESET_QUESTION_STYLE) == IDYES)
    SoftReset();
  return 0;
}

LRESULT MainWindowCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // The indicator's Configuration dialog is up over the panel: the panel,
  // its Close button included, waits until that dialog hides it again.
  if (AppState.configOpen) return 0;
  // Whatever the button's notification, the Close button hides the panel.
  if (lParam != 0 && (HWND)lParam == AppState.hwndClose) return HidePanel();

  switch (LOWORD(wParam)) {
    case IDOK:
      return CloseProgram(hwnd);
    case IDM_ABOUT:
      return ShowAbout(hwnd);
    case IDM_CONFIGURATION:
      return ShowConfiguration(hwnd);
    case IDM_QUIT:
      return Quit();
    case IDM_TURN_OFF:
      return TurnOff();
    case IDM_SOFT_RESET:
      return AskSoftReset();
    default:
      return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
  }
}
