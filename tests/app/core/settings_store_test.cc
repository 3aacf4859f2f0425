// The settings store over a simulated device: the registry repairs made at
// start, and the monitor's counter operations.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/core/app_device.h"
#include "app/core/setting_defaults.h"
#include "core/app_state.h"
#include "core/settings_store.h"

namespace app_test {
namespace {

class SettingsStore : public AppDevice {};

const char* const kPlainNames[] = {"Style",   "Threshold", "LogSize", "SleepTimer",  "WaitTime",
                                   "Enabled", "Reboot",    "Log",     "RefreshRate", "BattPower"};

TEST_F(SettingsStore, AnEmptyRegistryGetsEveryDefault) {
  MakeTaskbar(480, 52);
  LoadSettings();
  for (const SettingDefault& d : kSettingDefaults)
    EXPECT_EQ(Value(d.name), Dword(d.value)) << d.name;
  EXPECT_EQ(Value("Ok2Sleep"), "");  // the monitor's first cycle makes it
  EXPECT_EQ(SettingsText(), DefaultsText());
  EXPECT_TRUE(Boxes().empty());
}

struct PositionCase {
  const char* what;
  int width, height;  // taskbar client size; 0 wide: no taskbar window
  BOOL hiRes;
  const char* stored;  // null: missing
  std::string want_stored;
  LONG want_position;
};

TEST_F(SettingsStore, PositionIsRepairedByTheTaskbarWidth) {
  const PositionCase cases[] = {
      {"missing, large taskbar", 480, 52, TRUE, nullptr, Dword(220), 220},
      {"missing, small taskbar", 240, 26, FALSE, nullptr, Dword(100), 100},
      {"5", 240, 26, FALSE, "dword:00000005", Dword(100), 100},
      {"W - 9", 240, 26, FALSE, "dword:000000e7", Dword(100), 100},
      {"-1", 480, 52, TRUE, "dword:ffffffff", Dword(220), 220},
      {"10 kept", 240, 26, FALSE, "dword:0000000a", Dword(10), 10},
      {"W - 10 kept", 240, 26, FALSE, "dword:000000e6", Dword(230), 230},
      {"text longer than 4 bytes", 240, 26, FALSE, "\"123456\"", Dword(100), 100},
      // No taskbar: nothing to check against, so a stored position survives
      // the run untouched and only a missing one gets the default.
      {"no taskbar, stored", 0, 0, TRUE, "dword:0000002a", Dword(42), 42},
      {"no taskbar, missing, hiRes", 0, 0, TRUE, nullptr, Dword(220), 220},
      {"no taskbar, missing, small", 0, 0, FALSE, nullptr, Dword(100), 100},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.width > 0) MakeTaskbar(c.width, c.height);
    AppState.hiRes = c.hiRes;
    if (c.stored) SetValue("Position", c.stored);
    LoadSettings();
    EXPECT_EQ(Value("Position"), c.want_stored);
    EXPECT_EQ(Settings.Position, c.want_position);
  }
}

TEST_F(SettingsStore, KeyCreationFailingKeepsEveryDefaultAndWritesNothing) {
  MakeTaskbar(240, 26);
  AppState.hiRes = FALSE;
  device().remove_registry();  // no registry: the key cannot be created
  LoadSettings();
  EXPECT_EQ(SettingsText(), DefaultsText());  // Position 220, not the small taskbar's 100
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingsStore, PlainSettingsAreTakenAsStoredOrRepairedWhenUnreadable) {
  MakeTaskbar(480, 52);
  SetValue("RefreshRate", "dword:00000000");  // no range check
  SetValue("Threshold", "\"seven\"");  // too long for 4 bytes: missing
  SetValue("Log", "dword:00000001");
  SetValue("LogSize", "dword:00000002");
  SetValue("WaitTime", "hex:10,27");  // two bytes still fit in four
  SetValue("BattPower", "hex:05");  // one byte is that byte's value
  LoadSettings();
  EXPECT_EQ(Settings.RefreshRate, 0);
  EXPECT_EQ(Value("RefreshRate"), Dword(0));
  EXPECT_EQ(Settings.Threshold, 7);
  EXPECT_EQ(Value("Threshold"), Dword(7));
  EXPECT_EQ(Settings.Log, 1);
  EXPECT_EQ(Settings.LogSize, 2);
  EXPECT_EQ(Settings.WaitTime, 10000);
  EXPECT_EQ(Value("WaitTime"), "hex:10,27");
  EXPECT_EQ(Settings.BattPower, 5);
  for (const char* name : kPlainNames) EXPECT_NE(Value(name), "") << name;
}

TEST_F(SettingsStore, ResetRepairsTheCountAndZeroesTheCounter) {
  struct Case {
    const char* stored;  // StubbornCount, null: missing
    std::string want;
  };
  const Case cases[] = {{nullptr, Dword(2)},
                        {"dword:fffffffd", Dword(2)},  // -3
                        {"dword:00000000", Dword(0)},
                        {"dword:00000005", Dword(5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    SetValue("StubbornCounter", "dword:00000004");
    if (c.stored)
      SetValue("StubbornCount", c.stored);
    else
      (void)registry().remove(
          "HKCU\\Software\\Tarnwick\\Kestrune\\StubbornCount");  // absent either way
    EXPECT_EQ(ResetStubbornCounter(), 0u);
    EXPECT_EQ(Value("StubbornCount"), c.want);
    EXPECT_EQ(Value("StubbornCounter"), Dword(0));
  }
}

TEST_F(SettingsStore, CounterOperations) {
  SetValue("Threshold", "dword:00000007");  // the key exists, the counter not
  EXPECT_EQ(ReadStubbornCounter(), 0);
  EXPECT_EQ(IncStubbornCounter(), 0u);
  EXPECT_EQ(Value("StubbornCounter"), Dword(1));
  EXPECT_EQ(IncStubbornCounter(), 0u);
  EXPECT_EQ(ReadStubbornCounter(), 2);
  SetValue("StubbornCounter", "dword:ffffffff");
  EXPECT_EQ(ReadStubbornCounter(), -1);  // signed
  EXPECT_EQ(SetOk2Sleep(1), 0u);
  EXPECT_EQ(Value("Ok2Sleep"), Dword(1));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingsStore, GetBattStatFillsWhatItCanRead) {
  SetValue("Threshold", "dword:00000009");
  SetValue("WaitTime", "dword:00000064");
  SetValue("StubbornCounter", "dword:00000003");
  BattStat stat = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(GetBattStat(&stat), 0u);
  EXPECT_EQ(stat.Threshold, 9u);
  EXPECT_EQ(stat.WaitTime, 100u);
  EXPECT_EQ(stat.SleepTimer, 3u);  // missing: kept
  EXPECT_EQ(stat.Ok2Sleep, 4u);
  EXPECT_EQ(stat.StubbornCount, 5u);
  EXPECT_EQ(stat.StubbornCounter, 3u);
}

TEST_F(SettingsStore, AMissingKeyIsReportedByABoxExceptWhenReadingTheCounter) {
  ResetBoxes(IDOK);
  BattStat stat = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(GetBattStat(&stat), 1u);
  EXPECT_EQ(stat.Threshold, 1u);
  EXPECT_EQ(stat.StubbornCounter, 6u);
  EXPECT_EQ(SetOk2Sleep(0), 1u);
  EXPECT_EQ(ResetStubbornCounter(), 1u);
  EXPECT_EQ(IncStubbornCounter(), 1u);
  EXPECT_EQ(ReadStubbornCounter(), 0);
  const std::wstring set_error = L"GetBattStat registerError;can't set status";
  std::vector<ShownBox> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, L"GetBattStat registerError.");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(boxes[i].text, set_error);
  for (const ShownBox& box : boxes) {
    EXPECT_EQ(box.caption, L"Kestrune");
    EXPECT_EQ(box.type, 0x40u);
  }
  EXPECT_EQ(Value("StubbornCounter"), "");  // nothing created the key
}

// Two threads counting at once lose no count: the read and the write of
// each increment are kept together.
TEST_F(SettingsStore, ConcurrentIncrementsLoseNoCount) {
  SetValue("StubbornCounter", "dword:00000000");
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) IncStubbornCounter();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ReadStubbornCounter(), 3 * kEach);
}

}  // namespace
}  // namespace app_test
