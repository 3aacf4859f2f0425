#include <gtest/gtest.h>

#include "core/app_state.h"

namespace {

TEST(AppRecords, ResetRestoresTheProcessStartValues) {
  Settings.LogSize = 5;
  Settings.Position = 1;
  Settings.Threshold = 50;
  Settings.Enabled = 0;
  Settings.Log = 1;
  Settings.Reboot = 1;
  AppState.hiRes = FALSE;
  AppState.battPercent = 40;
  AppState.storageCount = 4;
  AppState.statusText[0] = L'x';
  AppState.storage[3].freeKB = 7;
  AppState.hwndTaskbar = reinterpret_cast<HWND>(8);
  ResetAppRecords();

  EXPECT_EQ(Settings.LogSize, 1000);
  EXPECT_EQ(Settings.Position, 220);
  EXPECT_EQ(Settings.SleepTimer, 10000);
  EXPECT_EQ(Settings.WaitTime, 20000);
  EXPECT_EQ(Settings.Threshold, 7);
  EXPECT_EQ(Settings.RefreshRate, 5000);
  EXPECT_EQ(Settings.BattPower, 1100);
  EXPECT_EQ(Settings.Style, 2);
  EXPECT_EQ(Settings.Enabled, 1);
  EXPECT_EQ(Settings.Log, 0);
  EXPECT_EQ(Settings.Reboot, 0);
  EXPECT_TRUE(AppState.hiRes);
  EXPECT_EQ(AppState.battPercent, -1);
  EXPECT_EQ(AppState.storageCount, 1);
  EXPECT_TRUE(AppState.rescanStorage);
  EXPECT_FALSE(AppState.forceRedraw);
  EXPECT_EQ(AppState.statusText[0], L'\0');
  EXPECT_EQ(AppState.storage[3].freeKB, 0);
  EXPECT_EQ(AppState.hwndTaskbar, nullptr);
}

}  // namespace
