#include "core/app_state.h"

// Constant-initialised, so both records hold their process-start values
// before any code of the program runs.
constinit SettingsRecord Settings = {
    1000,   // LogSize
    220,    // Position
    10000,  // SleepTimer
    20000,  // WaitTime
    7,      // Threshold
    5000,   // RefreshRate
    1100,   // BattPower
    2,      // Style
    1,      // Enabled
    0,      // Log
    0,      // Reboot
};

// Every field not named here starts as none, zero or false.
static constexpr AppStateRecord InitialAppState(void) {
  AppStateRecord initial = {};
  initial.hiRes = TRUE;
  initial.battPercent = -1;
  initial.storageCount = 1;
  initial.rescanStorage = TRUE;
  return initial;
}

constinit AppStateRecord AppState = InitialAppState();

void ResetAppRecords(void) {
  Settings.LogSize = 1000;
  Settings.Position = 220;
  Settings.SleepTimer = 10000;
  Settings.WaitTime = 20000;
  Settings.Threshold = 7;
  Settings.RefreshRate = 5000;
  Settings.BattPower = 1100;
  Settings.Style = 2;
  Settings.Enabled = 1;
  Settings.Log = 0;
  Settings.Reboot = 0;

  AppState = InitialAppState();
}
