/*
 * Writes values into both program records, calls ResetAppRecords, and checks that the settings
 * read as the defaults and the listed AppState fields hold their start values.
 */
#include <gtest/gtest.h>

#include "app/core/setting_defaults.h"
#include "core/app_state.h"

namespace app_test {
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

  EXPECT_EQ(SettingsText(), DefaultsText());
  EXPECT_TRUE(AppState.hiRes);
  EXPECT_EQ(AppState.battPercent, -1);
  EXPECT_EQ(AppState.storageCount, 1);
  EXPECT_TRUE(AppState.rescanStorage);
  EXPECT_FALSE(AppState.forceRedraw);
  EXPECT_EQ(AppState.statusText[0], L'\0');
  // Index 3 lies beyond the single entry counted after the reset, so uncounted entries must be
  // cleared too.
  EXPECT_EQ(AppState.storage[3].freeKB, 0);
  EXPECT_EQ(AppState.hwndTaskbar, nullptr);
}

}  // namespace
}  // namespace app_test
