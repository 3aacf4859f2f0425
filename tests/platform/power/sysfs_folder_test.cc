// The sysfs source's folder kept open between readings: one reading for
// the calls of one moment, supplies and files that come and go, and a
// folder that cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "platform/power/sysfs_fixture.h"
#include "power/supply_folder.h"
#include "power/sysfs_source.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace sysfs_testing;
using std::chrono::milliseconds;
using test_support::TempFolder;
using Lines = std::vector<std::string>;

const Files kLaptop = {{"AC/type", "Mains\n"},
                       {"AC/online", "1\n"},
                       {"BAT0/type", "Battery\n"},
                       {"BAT0/status", "Charging\n"},
                       {"BAT0/capacity", "70\n"}};

// Calls within the window of a quarter second, in host time and in device
// time, share one reading; past it in either, the folder is read again.
TEST(SysfsFolder, OneReadingServesTheCallsOfOneMoment) {
  kernel::ClockScope device(kernel::Clock::Mode::simulated);
  TempFolder dir;
  Write(dir.path(), kLaptop);
  HostClock clock;
  power::SysfsSource source(dir.path(), clock.get());
  EXPECT_EQ(source.read().BatteryLifePercent, 70);
  Write(dir.path(), {{"BAT0/capacity", "69\n"}});
  clock.pass(milliseconds(249));
  EXPECT_EQ(source.read().BatteryLifePercent, 70);
  clock.pass(milliseconds(1));
  EXPECT_EQ(source.read().BatteryLifePercent, 69);

  Write(dir.path(), {{"BAT0/capacity", "68\n"}, {"AC/online", "0\n"}});
  ASSERT_TRUE(device.get().advance(249));
  EXPECT_EQ(source.read().BatteryLifePercent, 69);
  ASSERT_TRUE(device.get().advance(1));
  const SYSTEM_POWER_STATUS_EX2 s = source.read();
  EXPECT_EQ(s.BatteryLifePercent, 68);
  EXPECT_EQ(s.ACLineStatus, AC_LINE_OFFLINE);
  // The capacity comes from the same reading.
  Write(dir.path(), {{"BAT0/charge_full", "3000000\n"}});
  EXPECT_EQ(source.full_capacity_mah(), std::nullopt);
  clock.pass_window();
  EXPECT_EQ(source.full_capacity_mah(), std::optional<DWORD>(3000));
}

// A battery put in, one taken out, and one put back: each reading counts
// what the folder lists then.
TEST(SysfsFolder, SuppliesComeAndGo) {
  TempFolder dir;
  const fs::path root = dir / "power_supply";
  Write(root, {{"AC/type", "Mains\n"},
               {"AC/online", "0\n"},
               {"BAT0/type", "Battery\n"},
               {"BAT0/status", "Discharging\n"},
               {"BAT0/energy_full", "20000000\n"},
               {"BAT0/energy_now", "10000000\n"}});
  HostClock clock;
  power::SysfsSource source(root, clock.get());
  EXPECT_EQ(source.read().BatteryLifePercent, 50);

  Write(root, {{"BAT1/type", "Battery\n"},
               {"BAT1/status", "Discharging\n"},
               {"BAT1/energy_full", "80000000\n"},
               {"BAT1/energy_now", "8000000\n"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 18);  // 18 of 100 Wh

  fs::rename(root / "BAT0", dir / "BAT0");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 10);

  // Back, charged meanwhile: a new folder, whose files are read afresh.
  Write(dir.path(), {{"BAT0/energy_now", "20000000\n"}});
  fs::rename(dir / "BAT0", root / "BAT0");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 28);

  // Replaced between two readings, as when the kernel takes a supply
  // away and registers it again: the new one's figures.
  fs::remove_all(root / "BAT1");
  Write(root, {{"BAT1/type", "Battery\n"},
               {"BAT1/status", "Discharging\n"},
               {"BAT1/energy_full", "80000000\n"},
               {"BAT1/energy_now", "40000000\n"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 60);

  fs::remove_all(root / "BAT0");
  fs::remove_all(root / "BAT1");
  clock.pass_window();
  const SYSTEM_POWER_STATUS_EX2 s = source.read();
  EXPECT_EQ(s.BatteryFlag, BATTERY_FLAG_NO_BATTERY);
  EXPECT_EQ(s.ACLineStatus, AC_LINE_OFFLINE);
}

// A file kept open is read afresh, one that left is unknown (not stale),
// one that came is read, and one replaced by another is the new one's.
TEST(SysfsFolder, FilesComeAndGo) {
  TempFolder dir;
  Write(dir.path(), {{"AC/type", "Mains\n"},
                     {"AC/online", "0\n"},
                     {"BAT0/type", "Battery\n"},
                     {"BAT0/status", "Discharging\n"},
                     {"BAT0/capacity", "40\n"},
                     {"BAT0/energy_full", "50000000\n"},
                     {"BAT0/energy_now", "30000000\n"}});
  HostClock clock;
  power::SysfsSource source(dir.path(), clock.get());
  Notices notices(source, dir.path());
  EXPECT_EQ(source.read().BatteryLifePercent, 60);

  Write(dir.path(), {{"BAT0/energy_now", "25000000\n"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 50);

  fs::remove(dir / "BAT0/energy_now");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 40);  // the capacity now

  fs::remove(dir / "BAT0/capacity");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);

  Write(dir.path(), {{"BAT0/energy_now", "10000000\n"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 20);

  // Written beside and renamed over: another file under the same name.
  Write(dir.path(), {{"BAT0/energy_now.new", "45000000\n"}});
  fs::rename(dir / "BAT0/energy_now.new", dir / "BAT0/energy_now");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 90);
  EXPECT_EQ(notices.take(), Lines{});

  // Its type gone: no supply any more, though its other files stay.
  fs::remove(dir / "BAT0/type");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryFlag, BATTERY_FLAG_NO_BATTERY);
}

// A uevent kept open is read afresh; one that comes is read from then on,
// one that goes leaves the files to speak.
TEST(SysfsFolder, AUeventComesAndGoes) {
  TempFolder dir;
  Write(dir.path(),
        {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"BAT0/capacity", "40\n"}});
  HostClock clock;
  power::SysfsSource source(dir.path(), clock.get());
  EXPECT_EQ(source.read().BatteryLifePercent, 40);
  WriteAsUevent(
      dir.path(),
      {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/capacity", "39"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 39);
  WriteAsUevent(
      dir.path(),
      {{"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}, {"BAT0/capacity", "38"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 38);
  fs::remove(dir / "BAT0/uevent");
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryLifePercent, 40);
}

// The folder missing, back, gone, turned to something else, back: each
// change told once, as a source notice; an empty folder is a computer
// without batteries, and nothing to tell.
TEST(SysfsFolder, AFolderThatCannotBeReadIsTold) {
  TempFolder dir;
  const fs::path root = dir / "power_supply";
  HostClock clock;
  power::SysfsSource source(root, clock.get());
  Notices notices(source, root);
  const std::string unknown = "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255";
  const std::string laptop = "ac=1 flag=9 pct=70 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255";
  auto read = [&] {
    clock.pass_window();
    return Summary(source.read());
  };

  EXPECT_EQ(read(), unknown);
  EXPECT_EQ(read(), unknown);
  EXPECT_EQ(notices.take(),
            Lines{"source: cannot read ROOT: No such file or directory; the battery is unknown"});

  Write(root, kLaptop);
  EXPECT_EQ(read(), laptop);
  EXPECT_EQ(read(), laptop);
  EXPECT_EQ(notices.take(), Lines{"source: reading ROOT again"});

  fs::remove_all(root);
  EXPECT_EQ(read(), unknown);
  EXPECT_EQ(notices.take(),
            Lines{"source: cannot read ROOT: No such file or directory; the battery is unknown"});

  // Something else under its name: folders with no supply in them.
  fs::create_directories(root / "apt");
  fs::create_directories(root / "BAT0");
  Write(root, {{"BAT0/capacity", "70\n"}, {"README", "not a supply\n"}});
  EXPECT_EQ(read(), unknown);
  EXPECT_EQ(read(), unknown);
  EXPECT_EQ(notices.take(), Lines{"source: ROOT holds no power supply; the battery is unknown"});

  Write(root, kLaptop);
  EXPECT_EQ(read(), laptop);
  EXPECT_EQ(notices.take(), Lines{"source: reading ROOT again"});

  // Moved away, and back: the folder under its name, not the one moved.
  fs::rename(root, dir / "away");
  EXPECT_EQ(read(), unknown);
  fs::rename(dir / "away", root);
  EXPECT_EQ(read(), laptop);
  EXPECT_EQ(notices.take(),
            (Lines{"source: cannot read ROOT: No such file or directory; the battery is unknown",
                   "source: reading ROOT again"}));

  fs::remove_all(root);
  fs::create_directories(root);
  EXPECT_EQ(read(), "ac=255 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255");
  EXPECT_EQ(notices.take(), Lines{});

  // A file where the folder should be.
  fs::remove_all(root);
  Write(dir.path(), {{"power_supply", "1\n"}});
  EXPECT_EQ(read(), unknown);
  EXPECT_EQ(notices.take(),
            Lines{"source: cannot read ROOT: Not a directory; the battery is unknown"});
}

// The listing itself: every entry counted, the supplies by name; a folder
// that cannot be listed has no entries and no supplies, whatever it had.
TEST(SysfsFolder, AListingCountsWhatTheFolderHoldsNow) {
  TempFolder dir;
  const fs::path root = dir / "power_supply";
  power::SupplyFolder folder(root);
  auto names = [](const power::SupplyFolder::Listing& listing) {
    Lines out;
    for (const power::SupplyText& supply : listing.supplies) out.push_back(supply.name);
    return out;
  };

  const power::SupplyFolder::Listing* listing = &folder.read();
  EXPECT_EQ(listing->error, ENOENT);
  EXPECT_EQ(listing->entries, 0u);
  EXPECT_EQ(names(*listing), Lines{});

  Write(root, kLaptop);
  Write(root, {{"README", "not a supply\n"}});
  listing = &folder.read();
  EXPECT_EQ(listing->error, 0);
  EXPECT_EQ(listing->entries, 3u);
  EXPECT_EQ(names(*listing), (Lines{"AC", "BAT0"}));
  EXPECT_EQ(listing->supplies[1][power::Attribute::capacity], std::optional<std::string>("70"));

  fs::remove_all(root);
  Write(dir.path(), {{"power_supply", "1\n"}});
  listing = &folder.read();
  EXPECT_EQ(listing->error, ENOTDIR);
  EXPECT_EQ(listing->entries, 0u);
  EXPECT_EQ(names(*listing), Lines{});
}

// A folder that is fine from the start says nothing.
TEST(SysfsFolder, AReadableFolderIsNotTold) {
  TempFolder dir;
  Write(dir.path(), kLaptop);
  power::SysfsSource source(dir.path());
  Notices notices(source, dir.path());
  source.read();
  EXPECT_EQ(notices.take(), Lines{});
}

}  // namespace
