#include "core/settings_store.h"

#include "core/app_state.h"

static const WCHAR kKeyPath[] = L"Software\\Tarnwick\\Kestrune";
static const WCHAR kCaption[] = L"Kestrune";
static const WCHAR kReadError[] = L"GetBattStat registerError.";
static const WCHAR kWriteError[] = L"GetBattStat registerError;can't set status";

// The counter operations read and write "StubbornCounter" in separate
// registry calls; this lock keeps a prompt's reset from falling between the
// monitor's read and write of the counter. It is never held across a message
// box, so a box waiting for the user holds back no other thread.
static CRITICAL_SECTION counterLock;

static void ShowStoreError(LPCWSTR text) { MessageBoxW(NULL, text, kCaption, MB_ICONINFORMATION); }

static HKEY OpenStoreKey(void) {
  HKEY key = NULL;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, 0, &key) != ERROR_SUCCESS) return NULL;
  return key;
}

// Reads a value into *value, offering exactly 4 bytes whatever its type:
// TRUE when it could be read. A value that does not fit counts as missing
// and leaves *value as it was. A shorter value is that value alone, not
// mixed with the high bytes of the one before.
static BOOL QueryDword(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD read = 0;
  DWORD size = sizeof read;
  if (RegQueryValueExW(key, name, NULL, NULL, (LPBYTE)&read, &size) != ERROR_SUCCESS) return FALSE;
  *value = read;
  return TRUE;
}

static void SetDword(HKEY key, LPCWSTR name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
}

// The taskbar's client width; FALSE when there is no taskbar window or its
// rectangle cannot be read.
static BOOL ReadTaskbarWidth(LONG* width) {
  RECT rect;
  if (AppState.hwndTaskbar == NULL || !GetClientRect(AppState.hwndTaskbar, &rect)) return FALSE;
  *width = rect.right - rect.left;
  return TRUE;
}

// A plain setting: kept when it can be read, else its current in-memory
// value is written back. No range applies.
static void LoadPlain(HKEY key, LPCWSTR name, LONG* field) {
  DWORD value = (DWORD)*field;
  if (!QueryDword(key, name, &value)) SetDword(key, name, value);
  *field = (LONG)value;
}

static void LoadShared(HKEY key, LPCWSTR name, SharedLong* field) {
  LONG value = field->load();
  LoadPlain(key, name, &value);
  field->store(value);
}

// Without a taskbar there is nothing to check the position against, and no
// indicator to place: a readable stored position is kept as it is rather
// than overwritten, so one run without the shell loses no setting.
static void LoadPosition(HKEY key, BOOL haveTaskbar, LONG taskbarWidth) {
  DWORD stored = 0;
  BOOL readable = QueryDword(key, L"Position", &stored);
  LONG position = (LONG)stored;
  BOOL outOfRange = haveTaskbar && (position < 10 || position > taskbarWidth - 10);
  if (!readable || outOfRange) {
    position = AppState.hiRes ? 220 : 100;
    SetDword(key, L"Position", (DWORD)position);
  }
  Settings.Position = position;
}

void LoadSettings(void) {
  LONG taskbarWidth = 0;
  BOOL haveTaskbar = ReadTaskbarWidth(&taskbarWidth);
  HKEY key = NULL;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, NULL, 0, 0, NULL, &key, NULL) !=
      ERROR_SUCCESS)
    return;

  LoadPosition(key, haveTaskbar, taskbarWidth);
  // Read again: the indicator must fit the taskbar as it is now; this bound
  // only moves the in-memory position, the stored one stays as repaired.
  if (ReadTaskbarWidth(&taskbarWidth) && Settings.Position > taskbarWidth - 5)
    Settings.Position = 220;

  LoadPlain(key, L"Style", &Settings.Style);
  LoadPlain(key, L"Threshold", &Settings.Threshold);
  LoadShared(key, L"LogSize", &Settings.LogSize);
  LoadPlain(key, L"SleepTimer", &Settings.SleepTimer);
  LoadPlain(key, L"WaitTime", &Settings.WaitTime);
  LoadShared(key, L"Enabled", &Settings.Enabled);
  LoadShared(key, L"Reboot", &Settings.Reboot);
  LoadShared(key, L"Log", &Settings.Log);
  LoadPlain(key, L"RefreshRate", &Settings.RefreshRate);
  LoadPlain(key, L"BattPower", &Settings.BattPower);
  RegCloseKey(key);
}

DWORD GetBattStat(BattStat* stat) {
  HKEY key = OpenStoreKey();
  if (key == NULL) {
    ShowStoreError(kReadError);
    return 1;
  }
  QueryDword(key, L"Threshold", &stat->Threshold);
  QueryDword(key, L"WaitTime", &stat->WaitTime);
  QueryDword(key, L"SleepTimer", &stat->SleepTimer);
  QueryDword(key, L"Ok2Sleep", &stat->Ok2Sleep);
  QueryDword(key, L"StubbornCount", &stat->StubbornCount);
  QueryDword(key, L"StubbornCounter", &stat->StubbornCounter);
  RegCloseKey(key);
  return 0;
}

DWORD SetOk2Sleep(DWORD value) {
  HKEY key = OpenStoreKey();
  if (key == NULL) {
    ShowStoreError(kWriteError);
    return 1;
  }
  SetDword(key, L"Ok2Sleep", value);
  RegCloseKey(key);
  return 0;
}

DWORD ResetStubbornCounter(void) {
  EnterCriticalSection(&counterLock);
  HKEY key = OpenStoreKey();
  if (key == NULL) {
    LeaveCriticalSection(&counterLock);
    ShowStoreError(kWriteError);
    return 1;
  }
  SetDword(key, L"StubbornCounter", 0);
  DWORD count = 0;
  if (!QueryDword(key, L"StubbornCount", &count) || (LONG)count < 0)
    SetDword(key, L"StubbornCount", 2);
  RegCloseKey(key);
  LeaveCriticalSection(&counterLock);
  return 0;
}

LONG ReadStubbornCounter(void) {
  EnterCriticalSection(&counterLock);
  HKEY key = OpenStoreKey();
  DWORD counter = 0;
  if (key != NULL) {
    QueryDword(key, L"StubbornCounter", &counter);
    RegCloseKey(key);
  }
  LeaveCriticalSection(&counterLock);
  return (LONG)counter;
}

DWORD IncStubbornCounter(void) {
  EnterCriticalSection(&counterLock);
  HKEY key = OpenStoreKey();
  if (key == NULL) {
    LeaveCriticalSection(&counterLock);
    ShowStoreError(kWriteError);
    return 1;
  }
  DWORD counter = 0;
  QueryDword(key, L"StubbornCounter", &counter);
  SetDword(key, L"StubbornCounter", counter + 1);
  RegCloseKey(key);
  LeaveCriticalSection(&counterLock);
  return 0;
}
