#include <gtest/gtest.h>

#include <ctime>

#include "device/kernel.h"
#include "kernel/clock.h"

namespace {

std::string show(const SYSTEMTIME& t) {
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d dow%d", t.wYear, t.wMonth, t.wDay,
           t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

TEST(LocalTime, CalendarConversionTable) {
  struct Case {
    int64_t ms;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01 00:00:00.000 dow4"},
      {951782400000, "2000-02-29 00:00:00.000 dow2"},
      {951868799999, "2000-02-29 23:59:59.999 dow2"},
      {4107542399000, "2100-02-28 23:59:59.000 dow0"},
      {4107542400000, "2100-03-01 00:00:00.000 dow1"},
      {-1000, "1969-12-31 23:59:59.000 dow3"},
      // The ends of what the device may be set to.
      {-11644473600000, "1601-01-01 00:00:00.000 dow1"},
      {910670515199999, "30827-12-31 23:59:59.999 dow5"},
  };
  for (const auto& c : cases) {
    const SYSTEMTIME t = kernel::from_local_ms(c.ms);
    EXPECT_EQ(show(t), c.expected) << c.ms;
    EXPECT_EQ(kernel::to_local_ms(t), c.ms);
  }
}

TEST(LocalTime, ValidityTable) {
  struct Case {
    SYSTEMTIME t;
    bool valid;
  } cases[] = {
      {{2024, 2, 0, 29, 12, 0, 0, 0}, true},
      {{2023, 2, 0, 29, 12, 0, 0, 0}, false},
      {{2023, 13, 0, 1, 0, 0, 0, 0}, false},
      {{2023, 4, 0, 31, 0, 0, 0, 0}, false},
      {{2023, 4, 0, 30, 24, 0, 0, 0}, false},
      {{2023, 4, 0, 30, 23, 59, 60, 0}, false},
      // Each field at its ends, and one past.
      {{1601, 1, 0, 1, 0, 0, 0, 0}, true},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, false},
      {{30827, 12, 0, 31, 23, 59, 59, 999}, true},
      {{30828, 1, 0, 1, 0, 0, 0, 0}, false},
      {{2023, 0, 0, 1, 0, 0, 0, 0}, false},
      {{2023, 12, 0, 31, 0, 0, 0, 0}, true},
      {{2023, 1, 0, 0, 0, 0, 0, 0}, false},
      {{2023, 1, 0, 31, 0, 0, 0, 0}, true},
      {{2023, 1, 0, 32, 0, 0, 0, 0}, false},
      {{2023, 4, 0, 30, 23, 60, 0, 0}, false},
      {{2023, 4, 0, 30, 23, 59, 59, 1000}, false},
      // Past a field's end within the day too, where carrying into the
      // next field would still give a valid day.
      {{2023, 4, 0, 30, 12, 60, 0, 0}, false},
      {{2023, 4, 0, 30, 12, 0, 60, 0}, false},
      {{2023, 4, 0, 30, 12, 0, 0, 1000}, false},
      {{2000, 2, 0, 29, 0, 0, 0, 0}, true},
      {{1900, 2, 0, 29, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel::valid_system_time(c.t), c.valid) << show(c.t);
}

// A simulated device starts at the same local time every run.
TEST(LocalTime, ASimulatedDeviceStartsOnNewYearsDay2026) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(show(now), "2026-01-01 00:00:00.000 dow4");
  ASSERT_TRUE(scope.get().advance(86400000 + 1));
  GetLocalTime(&now);
  EXPECT_EQ(show(now), "2026-01-02 00:00:00.001 dow5");
}

TEST(LocalTime, SettingTheTimeMovesOnlyTheOffset) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  ASSERT_TRUE(scope.get().advance(1234));
  scope.get().set_local_time({2026, 3, 0, 1, 14, 5, 9, 0});
  EXPECT_EQ(GetTickCount(), 1234u);
  // 14:05:09 plus 61 s gives 14:06:10, while the ticks go from 1234 to 62234.
  ASSERT_TRUE(scope.get().advance(61000));
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(show(now), "2026-03-01 14:06:10.000 dow0");
  EXPECT_EQ(GetTickCount(), 62234u);
}

// The host's local time is now, where the machine is: what the device's
// clock starts from when it runs on the real clock.
TEST(LocalTime, TheHostsLocalTimeIsNow) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int64_t expected = (static_cast<int64_t>(now) + local.tm_gmtoff) * 1000;
  const int64_t got = kernel::host_local_ms();
  EXPECT_GE(got, expected);
  EXPECT_LT(got, expected + 60 * 1000);
}

}  // namespace
