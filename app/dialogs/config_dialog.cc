// The Configuration dialog.
//
// Times are kept in milliseconds and shown in whole seconds. The arrows'
// single values are stored without a check; OK's settings are stored as one
// group (the device writes them when the key is closed), and when that
// fails, or the key cannot be opened, the user is told that the new values
// hold only until the next start. The title bar's "ok" (IDOK) is not an
// answer here: only the OK and Cancel buttons close the dialog.
#include "dialogs/dialogs.h"

#include <aygshell.h>

#include "core/app_state.h"
#include "indicator/indicator_sizes.h"
#include "resource_ids.h"

#define SETTINGS_KEY L"Software\\Tarnwick\\Kestrune"

// The arrows keep Position this far inside the taskbar's edges and the
// threshold within a usable percent.
#define POSITION_MARGIN 10
#define THRESHOLD_MIN 1
#define THRESHOLD_MAX 99

static void SetSecondsField(HWND dialog, int id, LONG milliseconds) {
  SetDlgItemInt(dialog, id, (UINT)(milliseconds / 1000), FALSE);
}

static void SetNumberField(HWND dialog, int id, LONG value) {
  SetDlgItemInt(dialog, id, (UINT)value, FALSE);
}

// An empty or unreadable field reads as 0.
static LONG NumberField(HWND dialog, int id) {
  return (LONG)GetDlgItemInt(dialog, id, NULL, FALSE);
}

// The product wraps like the device's 32-bit arithmetic.
static LONG SecondsField(HWND dialog, int id) {
  return (LONG)(GetDlgItemInt(dialog, id, NULL, FALSE) * 1000u);
}

// A box shows checked only for exactly 1, so a stored 2 shows unchecked.
static void SetCheckBox(HWND dialog, int id, LONG setting) {
  SendDlgItemMessageW(dialog, id, BM_SETCHECK, setting == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
}

static LONG CheckBox(HWND dialog, int id) {
  return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

static BOOL StoreSetting(HKEY key, LPCWSTR name, LONG value) {
  DWORD data = (DWORD)value;
  return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&data, sizeof data) == ERROR_SUCCESS;
}

// The key is never created here: LoadSettings made it at start-up. A key that
// has gone since costs the arrows their one value silently; OK says so.
static BOOL OpenSettingsKey(HKEY* key) {
  return RegOpenKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, KEY_READ | KEY_WRITE, key) ==
         ERROR_SUCCESS;
}

static void StoreOneSetting(LPCWSTR name, LONG value) {
  HKEY key;
  if (!OpenSettingsKey(&key)) return;
  StoreSetting(key, name, value);
  RegCloseKey(key);
}

// The ten values go through one open of the key, so the device writes them
// together when it is closed: all of them reach the store, or none.
static BOOL StoreAllSettings(void) {
  HKEY key;
  if (!OpenSettingsKey(&key)) return FALSE;
  BOOL stored = StoreSetting(key, L"SleepTimer", Settings.SleepTimer);
  stored &= StoreSetting(key, L"LogSize", Settings.LogSize);
  stored &= StoreSetting(key, L"WaitTime", Settings.WaitTime);
  stored &= StoreSetting(key, L"Threshold", Settings.Threshold);
  stored &= StoreSetting(key, L"RefreshRate", Settings.RefreshRate);
  stored &= StoreSetting(key, L"Style", Settings.Style);
  stored &= StoreSetting(key, L"Enabled", Settings.Enabled);
  stored &= StoreSetting(key, L"Log", Settings.Log);
  stored &= StoreSetting(key, L"Reboot", Settings.Reboot);
  stored &= StoreSetting(key, L"BattPower", Settings.BattPower);
  stored &= RegCloseKey(key) == ERROR_SUCCESS;
  return stored;
}

// As the event log's boxes: no owner, the program's caption, information.
static void ShowNotSaved(void) {
  WCHAR text[128];
  LoadStringW(AppState.hInstance, IDS_SETTINGS_NOT_SAVED, text, sizeof text / sizeof text[0]);
  MessageBoxW(NULL, text, L"Kestrune", MB_ICONINFORMATION);
}

static void InitConfigDialog(HWND dialog) {
  SHINITDLGINFO info;
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
  SHInitDialog(&info);

  SetSecondsField(dialog, IDC_SLEEP_TIMER, Settings.SleepTimer);
  SetSecondsField(dialog, IDC_WAIT_TIME, Settings.WaitTime);
  SetNumberField(dialog, IDC_THRESHOLD, Settings.Threshold);
  SetSecondsField(dialog, IDC_REFRESH_RATE, Settings.RefreshRate);
  SetNumberField(dialog, IDC_LOG_SIZE, Settings.LogSize);
  SetNumberField(dialog, IDC_BATT_POWER, Settings.BattPower);

  SetCheckBox(dialog, IDC_ENABLED, Settings.Enabled);
  SetCheckBox(dialog, IDC_REBOOT, Settings.Reboot);
  SetCheckBox(dialog, IDC_LOG, Settings.Log);
}

// The refresh that follows applies what changed (the indicator's redraw,
// BattPower, Style) at once instead of at the next timer tick.
static void RefreshNow(void) {
  AppState.forceRedraw = TRUE;
  SendMessageW(AppState.hwndMain, WM_TIMER, 0, 0);
}

static void ConfirmConfigDialog(HWND dialog) {
  // The dialog has no SleepTimer field: the setting then keeps its value,
  // instead of reading as 0 from a control that is not there.
  if (GetDlgItem(dialog, IDC_SLEEP_TIMER))
    Settings.SleepTimer = SecondsField(dialog, IDC_SLEEP_TIMER);
  Settings.WaitTime = SecondsField(dialog, IDC_WAIT_TIME);
  Settings.RefreshRate = SecondsField(dialog, IDC_REFRESH_RATE);
  Settings.Threshold = NumberField(dialog, IDC_THRESHOLD);
  Settings.LogSize = NumberField(dialog, IDC_LOG_SIZE);
  Settings.BattPower = NumberField(dialog, IDC_BATT_POWER);

  Settings.Enabled = CheckBox(dialog, IDC_ENABLED);
  Settings.Reboot = CheckBox(dialog, IDC_REBOOT);
  Settings.Log = CheckBox(dialog, IDC_LOG);
  // The dialog offers one layout only.
  Settings.Style = 2;

  const BOOL stored = StoreAllSettings();
  EndDialog(dialog, IDC_OK);
  RefreshNow();
  if (!stored) ShowNotSaved();
}

static void CancelConfigDialog(HWND dialog) {
  // The arrows' changes were applied and stored as they were made; they stay.
  EndDialog(dialog, IDC_CANCEL);
  RefreshNow();
}

// Every notification, also one that changes nothing, places the indicator
// and stores Position again, so the indicator and the registry always agree
// with Settings. Every step is one pixel, page codes included.
static void StepPosition(WPARAM code) {
  RECT taskbar = {0, 0, 0, 0};
  GetClientRect(AppState.hwndTaskbar, &taskbar);
  const LONG taskbarWidth = taskbar.right - taskbar.left;

  if (code == SB_LINELEFT || code == SB_PAGELEFT || code == SB_LEFT) {
    if (Settings.Position > POSITION_MARGIN) Settings.Position -= 1;
  } else if (code == SB_LINERIGHT || code == SB_PAGERIGHT || code == SB_RIGHT) {
    if (Settings.Position < taskbarWidth - POSITION_MARGIN) Settings.Position += 1;
  }

  RECT indicator = {0, 0, 0, 0};
  GetClientRect(AppState.hwndIndicator, &indicator);
  SetWindowPos(AppState.hwndIndicator, NULL, Settings.Position - (indicator.right - indicator.left),
               CurrentIndicatorSizes()->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  StoreOneSetting(L"Position", Settings.Position);
}

// The arrows step the setting, not what is typed in the field, and show the
// result in the field.
static void StepThreshold(HWND dialog, WPARAM code) {
  if (code == SB_LINEUP || code == SB_PAGEUP || code == SB_TOP) {
    if (Settings.Threshold < THRESHOLD_MAX) Settings.Threshold += 1;
  } else if (code == SB_LINEDOWN || code == SB_PAGEDOWN || code == SB_BOTTOM) {
    if (Settings.Threshold > THRESHOLD_MIN) Settings.Threshold -= 1;
  }
  SetNumberField(dialog, IDC_THRESHOLD, Settings.Threshold);
  StoreOneSetting(L"Threshold", Settings.Threshold);
}

INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      AppState.hwndConfigDialog = dialog;
      InitConfigDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_OK:
          ConfirmConfigDialog(dialog);
          return TRUE;
        case IDC_CANCEL:
          CancelConfigDialog(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_HSCROLL:
      // The whole wParam is the code: a non-zero high word matches nothing.
      StepPosition(wParam);
      return FALSE;
    case WM_VSCROLL:
      StepThreshold(dialog, wParam);
      return FALSE;
    default:
      return FALSE;
  }
}
