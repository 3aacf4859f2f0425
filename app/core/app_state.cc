#include "core/app_state.h"

// The settings' defaults: their values from process start until the load,
// and what the load writes back for a missing value.
enum SettingDefault : LONG {
  DefaultLogSize = 1000,
  DefaultPosition = 220,
  DefaultSleepTimer = 10000,
  DefaultWaitTime = 20000,
  DefaultThreshold = 7,
  DefaultRefreshRate = 5000,
  DefaultBattPower = 1100,
  DefaultStyle = 2,
  DefaultEnabled = 1,
  DefaultLog = 0,
  DefaultReboot = 0,
};

// Constant-initialised, so both records hold their process-start values
// before any code of the program runs.
constinit SettingsRecord Settings = {
    DefaultLogSize,   DefaultPosition,    DefaultSleepTimer, DefaultWaitTime,
    DefaultThreshold, DefaultRefreshRate, DefaultBattPower,  DefaultStyle,
    DefaultEnabled,   DefaultLog,         DefaultReboot,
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
  Settings.LogSize = DefaultLogSize;
  Settings.Position = DefaultPosition;
  Settings.SleepTimer = DefaultSleepTimer;
  Settings.WaitTime = DefaultWaitTime;
  Settings.Threshold = DefaultThreshold;
  Settings.RefreshRate = DefaultRefreshRate;
  Settings.BattPower = DefaultBattPower;
  Settings.Style = DefaultStyle;
  Settings.Enabled = DefaultEnabled;
  Settings.Log = DefaultLog;
  Settings.Reboot = DefaultReboot;

  AppState = InitialAppState();
}
