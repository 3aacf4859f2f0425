// The status calls over an installed source, and the simulated battery.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "device/kernel.h"
#include "device/power.h"
#include "kernel/clock.h"
#include "power/simulated_source.h"

namespace {

using power::SimulatedSource;

// The clock is the first member, so it is in place before the source is installed and is removed
// after it.
struct Device {
  kernel::ClockScope clock{kernel::Clock::Mode::simulated};
  // Not owned: the installed source belongs to the scope, so the pointer is good for as long as
  // the Device lives.
  SimulatedSource* battery;
  std::unique_ptr<power::SourceScope> scope;
  Device() {
    auto source = std::make_unique<SimulatedSource>();
    // Taken before the move, which leaves the unique_ptr null.
    battery = source.get();
    scope = std::make_unique<power::SourceScope>(std::move(source));
  }
};

// The record is deliberately not initialised here, so its values come from the call. On success
// the call returns the number of bytes filled. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
SYSTEM_POWER_STATUS_EX2 Read() {
  SYSTEM_POWER_STATUS_EX2 s;
  EXPECT_EQ(GetSystemPowerStatusEx2(&s, sizeof s, TRUE), sizeof s);
  return s;
}

TEST(PowerStatus, BadArgumentsFillNothing) {
  Device device;
  // The record is 56 bytes long. 52 stops just before BatteryChemistry, and 55 and 57 miss by one,
  // so only the exact size is accepted, not a shorter or longer one.
  for (DWORD length : {0u, 52u, 55u, 57u, 0xFFFFFFFFu}) {
    SYSTEM_POWER_STATUS_EX2 s;
    // The fill pattern lets the loop below show that not a single byte was written, not even a
    // zero.
    std::memset(&s, 0xAB, sizeof s);
    SetLastError(0);
    EXPECT_EQ(GetSystemPowerStatusEx2(&s, length, TRUE), 0u) << length;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
  }
  // The length is right this time, so the null pointer alone must cause the error.
  SetLastError(0);
  EXPECT_EQ(GetSystemPowerStatusEx2(nullptr, sizeof(SYSTEM_POWER_STATUS_EX2), FALSE), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(GetSystemPowerStatusEx(nullptr, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// No Device is made here, so no source is installed. The arguments are valid, which makes the
// missing source the only reason to fail.
TEST(PowerStatus, WithoutASourceTheCallsFail) {
  SYSTEM_POWER_STATUS_EX2 s2{};
  SYSTEM_POWER_STATUS_EX s{};
  SetLastError(0);
  EXPECT_EQ(GetSystemPowerStatusEx2(&s2, sizeof s2, TRUE), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  SetLastError(0);
  EXPECT_FALSE(GetSystemPowerStatusEx(&s, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(PowerStatus, TheShortRecordIsTheLongOnesBeginning) {
  Device device;
  device.battery->set_percent(45);
  device.battery->set_backup_percent(70);
  SYSTEM_POWER_STATUS_EX s;
  // The pattern would stay in any byte the call left alone, so the comparison below also covers
  // the reserved bytes.
  std::memset(&s, 0xAB, sizeof s);
  ASSERT_TRUE(GetSystemPowerStatusEx(&s, FALSE));
  const SYSTEM_POWER_STATUS_EX2 s2 = Read();
  // Compares the long record's first sizeof s bytes, so the shared fields must keep the same order
  // and offsets in both.
  EXPECT_EQ(std::memcmp(&s, &s2, sizeof s), 0);
  EXPECT_EQ(s.BatteryLifePercent, 45);
  EXPECT_EQ(s.BackupBatteryLifePercent, 70);
}

// What a device starts with before anything is set: on batteries, 80 %
// of 1100 mAh drawn at 220 mA, a full backup battery, and no temperature
// sensor.
TEST(SimulatedBattery, AFreshBatterysRecord) {
  Device device;
  std::string all;
  for (const std::string& line : power::status_lines(Read())) all += line + "\n";
  // The times follow from the charge: 880 mAh at 220 mA last 4 h, or 14400 s, and the full 1100
  // mAh last 5 h, or 18000 s. 4294967295 is the unknown value, and flag 1 is the high band that 80
  // percent falls in.
  EXPECT_EQ(all,
            "ACLineStatus 0\n"
            "BatteryFlag 1\n"
            "BatteryLifePercent 80\n"
            "BatteryLifeTime 14400\n"
            "BatteryFullLifeTime 18000\n"
            "BackupBatteryFlag 1\n"
            "BackupBatteryLifePercent 100\n"
            "BackupBatteryLifeTime 4294967295\n"
            "BackupBatteryFullLifeTime 4294967295\n"
            "BatteryVoltage 4000\n"
            "BatteryCurrent 220\n"
            "BatteryTemperature 0\n"
            "BatteryAverageCurrent 0\n"
            "BatteryAverageInterval 0\n"
            "BatterymAHourConsumed 0\n"
            "BackupBatteryVoltage 3000\n"
            "BatteryChemistry 4\n");
}

TEST(SimulatedBattery, SettersShowInTheRecord) {
  Device device;
  SimulatedSource& b = *device.battery;
  ASSERT_TRUE(b.set_ac(AC_LINE_OFFLINE));
  ASSERT_TRUE(b.set_capacity(1100));
  ASSERT_TRUE(b.set_percent(50));
  ASSERT_TRUE(b.set_current(220));
  ASSERT_TRUE(b.set_voltage(3812));
  ASSERT_TRUE(b.set_backup_percent(90));
  ASSERT_TRUE(b.set_backup_voltage(3105));
  const SYSTEM_POWER_STATUS_EX2 s = Read();
  EXPECT_EQ(s.ACLineStatus, AC_LINE_OFFLINE);
  EXPECT_EQ(s.BatteryFlag, 0);  // the middle band has no flag
  EXPECT_EQ(s.BatteryLifePercent, 50);
  EXPECT_EQ(s.BatteryLifeTime, 9000u);  // 550 mAh at 220 mA: 2.5 h
  EXPECT_EQ(s.BatteryFullLifeTime, 18000u);
  EXPECT_EQ(s.BatteryVoltage, 3812u);
  EXPECT_EQ(s.BatteryCurrent, 220);
  // The backup battery's flag comes from its own percent, 90, and not from the main battery's 50.
  EXPECT_EQ(s.BackupBatteryFlag, BATTERY_FLAG_HIGH);
  EXPECT_EQ(s.BackupBatteryLifePercent, 90);
  EXPECT_EQ(s.BackupBatteryLifeTime, BATTERY_LIFE_UNKNOWN);
  EXPECT_EQ(s.BackupBatteryVoltage, 3105u);
  EXPECT_EQ(s.BatteryChemistry, BATTERY_CHEMISTRY_LION);

  // A positive current is drawn from the battery and a negative one flows into it. With no draw to
  // divide by, both life times become unknown.
  ASSERT_TRUE(b.set_current(-300));  // charging
  ASSERT_TRUE(b.set_ac(AC_LINE_ONLINE));
  const SYSTEM_POWER_STATUS_EX2 charging = Read();
  EXPECT_EQ(charging.BatteryCurrent, -300);
  EXPECT_EQ(charging.BatteryLifeTime, BATTERY_LIFE_UNKNOWN);
  EXPECT_EQ(charging.BatteryFullLifeTime, BATTERY_LIFE_UNKNOWN);
}

TEST(SimulatedBattery, OutOfRangeValuesAreRefusedAndChangeNothing) {
  Device device;
  SimulatedSource& b = *device.battery;
  const SYSTEM_POWER_STATUS_EX2 before = Read();
  // These values lie close to ones that are accepted: 255 is the unknown value for both the line
  // status and the percent, but 254 and 101 mean nothing.
  EXPECT_FALSE(b.set_ac(3));
  EXPECT_FALSE(b.set_ac(254));
  EXPECT_FALSE(b.set_percent(101));
  EXPECT_FALSE(b.set_backup_percent(200));
  EXPECT_FALSE(b.set_capacity(0));
  const SYSTEM_POWER_STATUS_EX2 after = Read();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(SimulatedBattery, FlagsFollowPowerAndPercent) {
  // On batteries the bands are 66 and up high, 33 to 65 no flag, 6 to 32 low, and 5 and below
  // critical; the rows sit on both sides of each edge. External power adds the charging flag below
  // 100 percent only, and backup power does not add it.
  struct Case {
    BYTE ac, percent, flag;
  } cases[] = {
      {AC_LINE_ONLINE, 50, BATTERY_FLAG_CHARGING},
      {AC_LINE_ONLINE, 20, BATTERY_FLAG_LOW | BATTERY_FLAG_CHARGING},
      {AC_LINE_ONLINE, 100, BATTERY_FLAG_HIGH},
      {AC_LINE_BACKUP_POWER, 50, 0},
      {AC_LINE_OFFLINE, 100, BATTERY_FLAG_HIGH},
      {AC_LINE_OFFLINE, 66, BATTERY_FLAG_HIGH},
      {AC_LINE_OFFLINE, 65, 0},
      {AC_LINE_OFFLINE, 33, 0},
      {AC_LINE_OFFLINE, 32, BATTERY_FLAG_LOW},
      {AC_LINE_OFFLINE, 6, BATTERY_FLAG_LOW},
      {AC_LINE_OFFLINE, 5, BATTERY_FLAG_CRITICAL},
      {AC_LINE_OFFLINE, 0, BATTERY_FLAG_CRITICAL},
      {AC_LINE_OFFLINE, BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_UNKNOWN},
      {AC_LINE_UNKNOWN, 50, 0},
  };
  // One device serves all rows. Each row sets both the line status and the percent, so nothing
  // carries over from the row before.
  Device device;
  for (const Case& c : cases) {
    ASSERT_TRUE(device.battery->set_ac(c.ac));
    ASSERT_TRUE(device.battery->set_percent(c.percent));
    const SYSTEM_POWER_STATUS_EX2 s = Read();
    // BYTE is a character type and would print as one, hence the int{} in the message.
    EXPECT_EQ(s.BatteryFlag, c.flag) << "ac " << int{c.ac} << " percent " << int{c.percent};
    EXPECT_EQ(s.BatteryLifePercent, c.percent);
    EXPECT_EQ(s.ACLineStatus, c.ac);
  }
}

TEST(SimulatedBattery, StaysPutUnderTheSimulatedClockUnlessDrainIsOn) {
  Device device;
  SimulatedSource& b = *device.battery;
  b.set_percent(80);
  b.set_voltage(4000);
  // An hour at the starting 220 mA would take 20 percent of 1100 mAh, so a drain running by
  // mistake would show 60 instead of 80.
  ASSERT_TRUE(device.clock.get().advance(3600 * 1000));
  EXPECT_EQ(Read().BatteryLifePercent, 80);
  EXPECT_EQ(Read().BatteryVoltage, 4000u);
}

TEST(SimulatedBattery, DrainsWithDeviceTimeWhileOnBatteries) {
  Device device;
  kernel::Clock& clock = device.clock.get();
  SimulatedSource& b = *device.battery;
  b.set_capacity(1100);
  b.set_current(1100);  // one percent every 36 s
  b.set_percent(80);
  b.set_voltage(4000);
  b.set_drain(true);
  // Reading every second must not lose the fractions of a percent.
  for (int second = 1; second <= 36; ++second) {
    ASSERT_TRUE(clock.advance(1000));
    const SYSTEM_POWER_STATUS_EX2 s = Read();
    // After 18 s the charge is 79.5, which still rounds to 80; after 19 s it is about 79.47 and
    // shows as 79.
    ASSERT_EQ(s.BatteryLifePercent, second <= 18 ? 80 : 79) << second;  // rounds to nearest
  }
  SYSTEM_POWER_STATUS_EX2 s = Read();
  // One percent has drained since the voltage was set, so it is 4000 - 8.
  EXPECT_EQ(s.BatteryVoltage, 3992u);  // 8 mV a percent
  // 79 percent at 36 s each is 2844 s.
  EXPECT_EQ(s.BatteryLifeTime, 79u * 36);

  // On external power the charge holds.
  b.set_ac(AC_LINE_ONLINE);
  // An hour at this current would empty a full battery, so an unchanged 79 shows that nothing was
  // drawn.
  ASSERT_TRUE(clock.advance(3600 * 1000));
  EXPECT_EQ(Read().BatteryLifePercent, 79);
  b.set_ac(AC_LINE_OFFLINE);

  // Run down: the charge stops at empty.
  ASSERT_TRUE(clock.advance(10ull * 3600 * 1000));
  // Ten hours is far more than the 2844 s that were left, so the charge would go below zero if it
  // were not held there.
  s = Read();
  EXPECT_EQ(s.BatteryLifePercent, 0);
  EXPECT_EQ(s.BatteryFlag, BATTERY_FLAG_CRITICAL);
  // The voltage falls from the point where it was set, at 80 percent: 80 times 8 mV is 640.
  EXPECT_EQ(s.BatteryVoltage, 4000u - 640);
  EXPECT_EQ(s.BatteryLifeTime, 0u);
}

// The bands are the simulated battery's to show (it refuses a percent past
// 100); a percent past 100 from any source is no charge level, charging or
// not.
TEST(RecordFields, APercentPast100HasNoFlag) {
  // battery_flag adds the charging bit whenever it is told so, even at 100. The simulated battery
  // shows only the high flag there, so it must pass false once full.
  EXPECT_EQ(power::battery_flag(100, true), BATTERY_FLAG_HIGH | BATTERY_FLAG_CHARGING);
  // The charging bit is not added to the unknown flag, so both calls give the same result.
  for (const BYTE percent : {101, 200, 254, 255}) {
    EXPECT_EQ(power::battery_flag(percent, false), BATTERY_FLAG_UNKNOWN) << int{percent};
    EXPECT_EQ(power::battery_flag(percent, true), BATTERY_FLAG_UNKNOWN) << int{percent};
  }
}

// What every source's figures go through on their way into the record:
// a time of no meaning is unknown, a time that would reach the unknown
// value stops one short of it, and a figure is held to what its field
// can carry.
TEST(RecordFields, LifeTimesAndFiguresStayInsideTheirFields) {
  EXPECT_EQ(power::life_seconds(0), 0u);
  // Fractions are rounded to the nearest second, not cut off.
  EXPECT_EQ(power::life_seconds(6479.6), 6480u);
  EXPECT_EQ(power::life_seconds(-1), BATTERY_LIFE_UNKNOWN);
  // NaN is neither below zero nor above a limit, so plain range checks would let it through to the
  // conversion.
  EXPECT_EQ(power::life_seconds(std::nan("")), BATTERY_LIFE_UNKNOWN);
  // 4294967294 is the longest time that can be told from unknown. It passes unchanged, and
  // anything larger is brought down to it.
  EXPECT_EQ(power::life_seconds(4294967294.0), BATTERY_LIFE_UNKNOWN - 1);
  EXPECT_EQ(power::life_seconds(4294967295.0), BATTERY_LIFE_UNKNOWN - 1);
  EXPECT_EQ(power::life_seconds(1e20), BATTERY_LIFE_UNKNOWN - 1);
  // Rounds up to the top of the range, while 300 below is held there and does not wrap to 44.
  EXPECT_EQ(power::clamp_to<BYTE>(254.6), 255);
  EXPECT_EQ(power::clamp_to<BYTE>(300), 255);
  EXPECT_EQ(power::clamp_to<BYTE>(-3), 0);
  // Far outside the range of LONG, where a direct conversion from floating point would be
  // undefined.
  EXPECT_EQ(power::clamp_to<LONG>(-1e20), std::numeric_limits<LONG>::min());
  EXPECT_EQ(power::clamp_to<LONG>(1e20), std::numeric_limits<LONG>::max());
  EXPECT_EQ(power::clamp_to<LONG>(-877.4), -877);
  EXPECT_EQ(power::clamp_to<DWORD>(-1), 0u);
}

TEST(StatusLines, NameEveryFieldWithItsValue) {
  // Every field starts as unknown, so the lines not set below show how that looks: 255 or
  // 4294967295 where the field has an unknown value, and 0 for the remaining figures.
  SYSTEM_POWER_STATUS_EX2 s = power::unknown_status();
  s.ACLineStatus = AC_LINE_OFFLINE;
  s.BatteryLifePercent = 45;
  // A negative value shows that this field is printed as signed.
  s.BatteryCurrent = -330;
  s.BatteryVoltage = 4012;
  std::string all;
  for (const std::string& line : power::status_lines(s)) all += line + "\n";
  EXPECT_EQ(all,
            "ACLineStatus 0\n"
            "BatteryFlag 255\n"
            "BatteryLifePercent 45\n"
            "BatteryLifeTime 4294967295\n"
            "BatteryFullLifeTime 4294967295\n"
            "BackupBatteryFlag 255\n"
            "BackupBatteryLifePercent 255\n"
            "BackupBatteryLifeTime 4294967295\n"
            "BackupBatteryFullLifeTime 4294967295\n"
            "BatteryVoltage 4012\n"
            "BatteryCurrent -330\n"
            "BatteryTemperature 0\n"
            "BatteryAverageCurrent 0\n"
            "BatteryAverageInterval 0\n"
            "BatterymAHourConsumed 0\n"
            "BackupBatteryVoltage 0\n"
            "BatteryChemistry 255\n");
}

}  // namespace
