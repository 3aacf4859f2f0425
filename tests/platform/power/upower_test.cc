// The UPower source against python3-dbusmock's upower template on a
// private bus of the test's own, and a power_supply folder of the test's
// standing in while the daemon is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/power/mock_bus.h"
#include "platform/power/sysfs_fixture.h"
#include "power/upower_source.h"
#include "support/temp_folder.h"

namespace {

using namespace power_testing;
using std::chrono::seconds;
using sysfs_testing::Notices;
using Lines = std::vector<std::string>;

// The fields a source decides, in one line.
std::string Summary(const SYSTEM_POWER_STATUS_EX2& s) {
  return "ac=" + std::to_string(s.ACLineStatus) + " flag=" + std::to_string(s.BatteryFlag) +
         " pct=" + std::to_string(s.BatteryLifePercent) +
         " life=" + std::to_string(static_cast<int32_t>(s.BatteryLifeTime)) +
         " full=" + std::to_string(static_cast<int32_t>(s.BatteryFullLifeTime)) +
         " mV=" + std::to_string(s.BatteryVoltage) + " mA=" + std::to_string(s.BatteryCurrent) +
         " backup=" + std::to_string(s.BackupBatteryLifePercent);
}

class UpowerSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    upower_ = std::make_unique<MockService>(bus_, kUpowerName, kUpowerPath, "upower");
    ASSERT_TRUE(upower_->running()) << "python3-dbusmock's upower template did not start";
  }

  // Type battery, discharging at 10 W with 18 Wh of 100 Wh, 6480 s to empty.
  void Discharging() {
    ASSERT_TRUE(upower_->mock("SetupDisplayDevice", "uuddddxxbsu", 2u, 2u, 18.0, 18.0, 100.0, 10.0,
                              int64_t{6480}, int64_t{0}, 1, "", 1u));
    SetOnBattery(true);
  }
  void SetOnBattery(bool on) {
    ASSERT_TRUE(upower_->call("org.freedesktop.DBus.Properties", "Set", "ssv",
                              "org.freedesktop.UPower", "OnBattery", "b", on ? 1 : 0));
  }
  std::unique_ptr<power::UpowerSource> Open(
      std::unique_ptr<power::SysfsSource> fallback = nullptr) {
    auto source = power::UpowerSource::open(bus_.address(), std::move(fallback));
    EXPECT_TRUE(source) << source.error().message();
    return source ? std::move(source).value() : nullptr;
  }
  // A laptop's power_supply folder: the adapter unplugged, 40 % of 50 Wh
  // left at 10 V, drawing 10 W.
  std::unique_ptr<power::SysfsSource> Folder() {
    sysfs_testing::Write(folder_.path(), {{"AC/type", "Mains\n"},
                                          {"AC/online", "0\n"},
                                          {"BAT0/type", "Battery\n"},
                                          {"BAT0/status", "Discharging\n"},
                                          {"BAT0/voltage_now", "10000000\n"},
                                          {"BAT0/energy_full", "50000000\n"},
                                          {"BAT0/energy_now", "20000000\n"},
                                          {"BAT0/power_now", "10000000\n"}});
    return std::make_unique<power::SysfsSource>(folder_.path(), [this] {
      return now_ += power::SysfsSource::kReuseWindow;  // each reading afresh
    });
  }
  static constexpr char kFolderReading[] =
      "ac=0 flag=0 pct=40 life=7200 full=18000 mV=10000 mA=1000 backup=255";
  static constexpr char kUnknown[] = "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 backup=255";
  static constexpr char kDischarging[] =
      "ac=0 flag=2 pct=18 life=6480 full=36000 mV=0 mA=877 backup=255";
  // Waits until the source has taken in a change.
  static bool Await(power::UpowerSource& source, uint64_t seen) {
    return source.wait_past(seen, seconds(10));
  }
  // The reading once it is `expected`, or the last one after 10 s of changes.
  static std::string AwaitReading(power::UpowerSource& source, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    for (;;) {
      const uint64_t seen = source.generation();
      const std::string now = Summary(source.read());
      if (now == expected || std::chrono::steady_clock::now() > deadline) return now;
      source.wait_past(seen, std::chrono::milliseconds(500));
    }
  }

  PrivateBus bus_;
  std::unique_ptr<MockService> upower_;
  test_support::TempFolder folder_;
  std::chrono::steady_clock::time_point now_;
};

TEST_F(UpowerSourceTest, TheDisplayDeviceGivesTheStatus) {
  Discharging();
  auto source = Open();
  ASSERT_TRUE(source);
  // No Voltage on the daemon's display device: 0 (not measured), and the
  // current from the nominal pack voltage, 10 W / 11.4 V.
  EXPECT_EQ(Summary(source->read()),
            "ac=0 flag=2 pct=18 life=6480 full=36000 mV=0 mA=877 backup=255");
  EXPECT_EQ(source->full_capacity_mah(), std::optional<DWORD>(8772));  // 100 Wh / 11.4 V
}

// The display device is where the daemon says it is, and its changes are
// heard there; the device at the usual path is then not the one.
TEST_F(UpowerSourceTest, TheDisplayDeviceIsTheOneTheDaemonNames) {
  const char kPack[] = "/org/freedesktop/UPower/devices/battery_BAT0";
  ASSERT_TRUE(
      upower_->mock("AddDischargingBattery", "ssdx", "battery_BAT0", "Pack", 30.0, int64_t{3600}));
  ASSERT_TRUE(upower_->call_on(kPack, "org.freedesktop.DBus.Mock", "AddProperty", "ssv",
                               "org.freedesktop.UPower.Device", "EnergyRate", "d", 10.0));
  ASSERT_TRUE(upower_->mock("AddMethod", "sssss", "org.freedesktop.UPower", "GetDisplayDevice", "",
                            "o", (std::string("ret = '") + kPack + "'").c_str()));
  SetOnBattery(true);
  auto source = Open();
  ASSERT_TRUE(source);
  EXPECT_EQ(Summary(source->read()),
            "ac=0 flag=2 pct=30 life=3600 full=36000 mV=0 mA=877 backup=255");
  ASSERT_TRUE(upower_->mock("SetDeviceProperties", "oa{sv}", kPack, 1, "Percentage", "d", 29.0));
  EXPECT_EQ(AwaitReading(*source, "ac=0 flag=2 pct=29 life=3600 full=36000 mV=0 mA=877 backup=255"),
            "ac=0 flag=2 pct=29 life=3600 full=36000 mV=0 mA=877 backup=255");
}

TEST_F(UpowerSourceTest, PropertiesChangedKeepsTheReadingCurrent) {
  Discharging();
  auto source = Open();
  ASSERT_TRUE(source);
  // A daemon whose display device has a Voltage after all.
  ASSERT_TRUE(upower_->call_on(kDisplayDevice, "org.freedesktop.DBus.Mock", "AddProperty", "ssv",
                               "org.freedesktop.UPower.Device", "Voltage", "d", 12.5));
  ASSERT_TRUE(upower_->mock("SetDeviceProperties", "oa{sv}", kDisplayDevice, 4, "Percentage", "d",
                            50.0, "State", "u", 1u, "Voltage", "d", 12.5, "EnergyRate", "d", 25.0));
  SetOnBattery(false);
  // Charging at 25 W: -2193 mA at the nominal 11.4 V, the daemon's 12.5 V
  // shown as the voltage; the capacity at the same 11.4 V.
  EXPECT_EQ(
      AwaitReading(*source, "ac=1 flag=8 pct=50 life=-1 full=-1 mV=12500 mA=-2193 backup=255"),
      "ac=1 flag=8 pct=50 life=-1 full=-1 mV=12500 mA=-2193 backup=255");
  EXPECT_EQ(source->full_capacity_mah(), std::optional<DWORD>(8772));
}

TEST_F(UpowerSourceTest, NoBatteryPresent) {
  // The template's display device as a machine without a battery has it.
  auto source = Open();
  ASSERT_TRUE(source);
  EXPECT_EQ(Summary(source->read()), "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 backup=255");
  EXPECT_EQ(source->full_capacity_mah(), std::nullopt);
}

// What the display device's figures make. The daemon's TimeToEmpty of 0
// means it cannot tell: the energy over the rate stands in.
struct DisplayCase {
  const char* name;
  uint32_t type, state;  // the daemon's: type 2 battery, 1 line power
  double percentage, energy, energy_full, energy_rate;
  int64_t time_to_empty;
  bool present, on_battery;
  const char* expected;
};
const DisplayCase kDisplayCases[] = {
    {"discharging, the daemon's time to empty", 2, 2, 18, 18, 100, 10, 6480, true, true,
     "ac=0 flag=2 pct=18 life=6480 full=36000 mV=0 mA=877 backup=255"},
    {"discharging, time to empty 0: energy over rate", 2, 2, 18, 9, 100, 10, 0, true, true,
     "ac=0 flag=2 pct=18 life=3240 full=36000 mV=0 mA=877 backup=255"},
    {"discharging at no rate: no current, no time", 2, 2, 50, 50, 100, 0, 0, true, true,
     "ac=0 flag=0 pct=50 life=-1 full=-1 mV=0 mA=0 backup=255"},
    {"discharging at half a watt: a long time, but a time", 2, 2, 50, 5, 100, 0.5, 0, true, true,
     "ac=0 flag=0 pct=50 life=36000 full=720000 mV=0 mA=44 backup=255"},
    {"pending discharge on batteries: draining", 2, 6, 50, 50, 100, 10, 0, true, true,
     "ac=0 flag=0 pct=50 life=18000 full=36000 mV=0 mA=877 backup=255"},
    {"empty", 2, 3, 0, 0, 100, 10, 0, true, true,
     "ac=0 flag=4 pct=0 life=0 full=36000 mV=0 mA=877 backup=255"},
    {"charging on the adapter", 2, 1, 50, 50, 100, 25, 0, true, false,
     "ac=1 flag=8 pct=50 life=-1 full=-1 mV=0 mA=-2193 backup=255"},
    {"full on the adapter", 2, 4, 100, 100, 100, 0, 0, true, false,
     "ac=1 flag=1 pct=100 life=-1 full=-1 mV=0 mA=0 backup=255"},
    {"a percentage over 100 is 100", 2, 4, 101.5, 100, 100, 0, 0, true, false,
     "ac=1 flag=1 pct=100 life=-1 full=-1 mV=0 mA=0 backup=255"},
    {"a negative percentage is unknown", 2, 2, -1, 50, 100, 10, 0, true, true,
     "ac=0 flag=255 pct=255 life=18000 full=36000 mV=0 mA=877 backup=255"},
    {"no battery present", 2, 0, 0, 0, 0, 0, 0, false, false,
     "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 backup=255"},
    {"a display device of line power: no battery", 1, 0, 0, 0, 0, 0, 0, true, false,
     "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 backup=255"},
};

TEST_F(UpowerSourceTest, WhatTheDisplayDeviceSays) {
  for (const DisplayCase& c : kDisplayCases) {
    ASSERT_TRUE(upower_->mock("SetupDisplayDevice", "uuddddxxbsu", c.type, c.state, c.percentage,
                              c.energy, c.energy_full, c.energy_rate, c.time_to_empty, int64_t{0},
                              c.present ? 1 : 0, "", 1u));
    SetOnBattery(c.on_battery);
    auto source = Open();
    ASSERT_TRUE(source);
    const SYSTEM_POWER_STATUS_EX2 s = source->read();
    EXPECT_EQ(Summary(s), c.expected) << c.name;
    // The daemon knows of no backup battery.
    EXPECT_EQ(s.BackupBatteryFlag, BATTERY_FLAG_UNKNOWN) << c.name;
    EXPECT_EQ(s.BackupBatteryLifeTime, BATTERY_LIFE_UNKNOWN) << c.name;
    EXPECT_EQ(s.BackupBatteryFullLifeTime, BATTERY_LIFE_UNKNOWN) << c.name;
    EXPECT_EQ(s.BackupBatteryVoltage, 0u) << c.name;
  }
}

// A property the daemon invalidates (PropertiesChanged naming it without
// a value) is one it no longer vouches for: unknown until it says again.
TEST_F(UpowerSourceTest, InvalidatedPropertiesAreUnknown) {
  Discharging();
  auto source = Open();
  ASSERT_TRUE(source);
  auto invalidate = [&](double percentage, const char* first, const char* second) {
    return upower_->call_on(kDisplayDevice, "org.freedesktop.DBus.Mock", "EmitSignal", "sssav",
                            "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as", 3,
                            "s", "org.freedesktop.UPower.Device", "a{sv}", 1, "Percentage", "d",
                            percentage, "as", 2, first, second);
  };
  ASSERT_TRUE(invalidate(17.0, "TimeToEmpty", "EnergyRate"));
  EXPECT_EQ(AwaitReading(*source, "ac=0 flag=2 pct=17 life=-1 full=-1 mV=0 mA=0 backup=255"),
            "ac=0 flag=2 pct=17 life=-1 full=-1 mV=0 mA=0 backup=255");
  // Said again: known again. Without its time to empty, energy over rate.
  ASSERT_TRUE(
      upower_->mock("SetDeviceProperties", "oa{sv}", kDisplayDevice, 1, "EnergyRate", "d", 9.0));
  EXPECT_EQ(AwaitReading(*source, "ac=0 flag=2 pct=17 life=7200 full=40000 mV=0 mA=789 backup=255"),
            "ac=0 flag=2 pct=17 life=7200 full=40000 mV=0 mA=789 backup=255");
  ASSERT_TRUE(invalidate(16.0, "Energy", "EnergyFull"));
  EXPECT_EQ(AwaitReading(*source, "ac=0 flag=2 pct=16 life=-1 full=-1 mV=0 mA=789 backup=255"),
            "ac=0 flag=2 pct=16 life=-1 full=-1 mV=0 mA=789 backup=255");
  EXPECT_EQ(source->full_capacity_mah(), std::nullopt);
}

// --power upower alone: while the daemon is gone every figure is unknown,
// and the going and the coming back are told.
TEST_F(UpowerSourceTest, WhileTheDaemonIsGoneEverythingIsUnknown) {
  Discharging();
  auto source = Open();
  ASSERT_TRUE(source);
  Notices notices(*source);
  uint64_t seen = source->generation();
  upower_->stop();
  ASSERT_TRUE(Await(*source, seen));
  EXPECT_EQ(notices.take_when(1),
            Lines{"source: UPower went away; the battery is unknown until it is back"});
  EXPECT_EQ(Summary(source->read()), kUnknown);
  EXPECT_EQ(source->full_capacity_mah(), std::nullopt);

  // Back (a restart): fetched afresh, then current again.
  seen = source->generation();
  ASSERT_TRUE(upower_->start());
  ASSERT_TRUE(Await(*source, seen));
  EXPECT_EQ(notices.take_when(1), Lines{"source: UPower is back"});
  // The new daemon starts with no battery, as the template does...
  EXPECT_EQ(AwaitReading(*source, "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 backup=255"),
            "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 backup=255");
  // ...and then tells of one.
  Discharging();
  EXPECT_EQ(AwaitReading(*source, kDischarging), kDischarging);
  EXPECT_EQ(notices.take(), Lines{});
}

// --power auto: while the daemon is gone the folder stands in, its own
// notices told too; back to the daemon when it is.
TEST_F(UpowerSourceTest, WhileTheDaemonIsGoneTheFolderStandsIn) {
  Discharging();
  auto source = Open(Folder());
  ASSERT_TRUE(source);
  Notices notices(*source, folder_.path());
  EXPECT_EQ(Summary(source->read()), kDischarging);
  EXPECT_EQ(source->full_capacity_mah(), std::optional<DWORD>(8772));

  upower_->stop();
  EXPECT_EQ(notices.take_when(1), Lines{"source: UPower went away; reading ROOT"});
  EXPECT_EQ(Summary(source->read()), kFolderReading);
  EXPECT_EQ(source->full_capacity_mah(), std::optional<DWORD>(5000));

  ASSERT_TRUE(upower_->start());
  EXPECT_EQ(notices.take_when(1), Lines{"source: UPower is back"});
  Discharging();
  EXPECT_EQ(AwaitReading(*source, kDischarging), kDischarging);

  // Gone again, and the folder with it: each said.
  std::filesystem::remove_all(folder_.path());
  upower_->stop();
  EXPECT_EQ(notices.take_when(1), Lines{"source: UPower went away; reading ROOT"});
  EXPECT_EQ(Summary(source->read()), kUnknown);
  EXPECT_EQ(notices.take(),
            Lines{"source: cannot read ROOT: No such file or directory; the battery is unknown"});
}

// A daemon that is not running when the source starts is told then (to
// the observer set later), and its coming as for a restart.
TEST_F(UpowerSourceTest, ADaemonNotRunningAtTheStartIsTold) {
  upower_->stop();
  {
    auto alone = Open();
    ASSERT_TRUE(alone);
    Notices notices(*alone);
    EXPECT_EQ(notices.take(),
              Lines{"source: UPower is not running; the battery is unknown until it runs"});
    EXPECT_EQ(Summary(alone->read()), kUnknown);
  }
  auto source = Open(Folder());
  ASSERT_TRUE(source);
  Notices notices(*source, folder_.path());
  EXPECT_EQ(notices.take(), Lines{"source: UPower is not running; reading ROOT"});
  EXPECT_EQ(Summary(source->read()), kFolderReading);
  ASSERT_TRUE(upower_->start());
  EXPECT_EQ(notices.take_when(1), Lines{"source: UPower is back"});
  Discharging();
  EXPECT_EQ(AwaitReading(*source, kDischarging), kDischarging);
}

// The system bus itself gone: the folder stands in for good. (The daemon
// may be told gone first, as the bus's end takes its name away.)
TEST_F(UpowerSourceTest, ALostBusIsTold) {
  Discharging();
  auto source = Open(Folder());
  ASSERT_TRUE(source);
  Notices notices(*source, folder_.path());
  bus_.stop();
  Lines told = notices.take_when(1);
  if (told == Lines{"source: UPower went away; reading ROOT"}) {
    const Lines more = notices.take_when(1);
    told.insert(told.end(), more.begin(), more.end());
  }
  std::erase(told, "source: UPower went away; reading ROOT");
  ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
  EXPECT_TRUE(told[0].starts_with("source: lost the system bus: failed to ")) << told[0];
  EXPECT_TRUE(told[0].ends_with("; reading ROOT")) << told[0];
  EXPECT_EQ(Summary(source->read()), kFolderReading);
}

TEST(UpowerSource, NoBusIsOneLine) {
  const auto source = power::UpowerSource::open("unix:path=/nonexistent/kestrune-bus");
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().message(), "cannot reach the system bus: No such file or directory");
}

}  // namespace
