// The program's two process-wide records: the settings and the application
// state, one instance each for the whole run.
//
// Everything in AppState and most of Settings belongs to the user-interface
// thread. Settings.Enabled, Log, Reboot and LogSize are also read by the
// monitor and prompt threads while the Configuration dialog may write them;
// each is one whole 32-bit word kept in an atomic, so that a reader sees the
// old or the new value and never a torn one. Nobody needs a read-modify-write
// on them, so plain loads and stores are all that is used.
#pragma once

#include <atomic>

#include <aygshell.h>
#include <windows.h>

typedef std::atomic<LONG> SharedLong;
static_assert(sizeof(SharedLong) == 4 && SharedLong::is_always_lock_free,
              "a shared setting is one whole 32-bit word");

struct SettingsRecord {
  SharedLong LogSize;  // kB; the log rolls over beyond LogSize << 10 bytes
  LONG Position;  // x of the indicator's right edge, taskbar client pixels
  LONG SleepTimer;  // ms; stored and shown only
  LONG WaitTime;  // ms; the monitor reads the registry's copy
  LONG Threshold;  // percent; the monitor reads the registry's copy
  LONG RefreshRate;  // ms; period of the refresh timer
  LONG BattPower;  // mAh; battery capacity for the time-left estimate
  LONG Style;  // indicator layout; 2 draws the gauge and the status line
  SharedLong Enabled;  // sleep mode on
  SharedLong Log;  // event log on
  SharedLong Reboot;  // offer a soft reset when the device won't sleep
};

#define STORAGE_ROWS 10
#define STORAGE_NAME_CHARS 255
#define STATUS_TEXT_CHARS 256
// The status panel's battery lines: voltage, backup voltage, backup
// percent, time left.
#define PANEL_POWER_LINES 4
#define PANEL_TEXT_CHARS 256

struct StorageEntry {
  WCHAR name[STORAGE_NAME_CHARS];
  LONGLONG freeKB;  // -1: never measured, not drawn
  LONGLONG totalKB;
};

struct AppStateRecord {
  HINSTANCE hInstance;
  HWND hwndMain;  // set only once the main window's creation has returned
  HWND hwndMenuBar;
  HMENU hMenu;
  SHACTIVATEINFO activateInfo;  // cbSize 12, set at window creation
  HWND hwndTaskbar;  // the shell's "HHTaskBar" window; null when there is none
  HWND hwndIndicator;
  WNDPROC indicatorPrevProc;
  HWND hwndClose;

  BOOL hiRes;  // large taskbar (client height 32 or more)
  LONG battPercent;  // -1 until the first refresh
  BOOL acOnline;
  LONG battCurrent;  // mA
  DWORD backupVoltage;  // mV
  DWORD backupPercent;
  WCHAR statusText[STATUS_TEXT_CHARS];
  WCHAR panelPowerLines[PANEL_POWER_LINES][PANEL_TEXT_CHARS];  // as last painted
  StorageEntry storage[STORAGE_ROWS];
  LONG storageCount;
  BOOL rescanStorage;
  BOOL forceRedraw;
  LONG configOpen;
  HWND hwndConfigDialog;  // the Configuration dialog while it is up, else null
  HWND hwndAboutDialog;  // the About dialog while it is up, else null

  HBRUSH brRed;
  HBRUSH brGreen;
  HBRUSH brUsed;
  HBRUSH brBlue;
  HBRUSH brWhite;
  HBRUSH brBlack;
  HBRUSH brSilver;
  HFONT fontPanel;
  HBRUSH brIndicatorBack;
  HFONT fontPercent;
  HFONT fontStatus;
};

extern SettingsRecord Settings;
extern AppStateRecord AppState;

// Puts both records back to the values they hold at process start: the
// setting defaults, every handle none, the flags and snapshot at their
// initial values. The records start out this way by themselves; this is
// for an in-process restart of the program (the device's soft reset
// starting it again in the same process) and for tests. Run it only while no
// other thread of the program is running: it writes every field.
void ResetAppRecords(void);
