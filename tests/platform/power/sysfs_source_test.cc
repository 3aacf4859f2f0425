// The sysfs source over small fixture trees of the power-supply folder:
// what it makes of the supplies it finds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/power/sysfs_fixture.h"
#include "power/sysfs_source.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace sysfs_testing;
using test_support::TempFolder;

// Builds small power-supply trees in temporary folders, lets a new source read them, and compares
// what it decides with a line in the form Summary prints. The table-driven tests run each case in
// both layouts, files and uevent, and demand the same result from the two. The remaining tests
// write files directly, where a mixture of forms, a special file or a change between readings is
// the point. Those that change a tree after a reading move a HostClock past the reuse window,
// because the source would otherwise answer from its earlier reading. Where doubtful figures
// matter, a Notices object attached before the first reading collects what the source tells.
struct Case {
  const char* name;
  // An attribute left out of this list is an attribute the supply does not have, which is how the
  // cases express a missing figure. An empty text still makes the file, so a missing file and an
  // empty one are two different inputs.
  Files files;
  // The whole line must match, so a case also fixes the fields it is not about. Unknown is 255 for
  // ac, flag, pct and chem, but 0 for mV, mA and temp. A positive mA is a drain and a negative one
  // a charge.
  const char* expected;  // unknown life times print as -1
};

// In the first case 3,200 mAh at 1,500 mA last 2.133 hours, so life=7680, and 4,000 mAh give
// full=9600. The status decides the sign of the current, not the file: -1500000 while discharging
// becomes 1500, and 2000000 while charging becomes -2000. Without a current file the power is
// divided by the voltage: 16.5 W at 11 V is 1500 mA. The flag follows the combined percent, with
// 75 giving 1 (high), 65 and 40 giving 0, and 30 giving 2 (low); charging adds 8.
const Case kCases[] = {
    {"discharging, current reported negative, a mouse battery beside it",
     {{"AC/type", "Mains\n"},
      {"AC/online", "0\n"},
      {"ACME-mouse/type", "Battery\n"},
      {"ACME-mouse/scope", "Device\n"},
      {"ACME-mouse/capacity", "5\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "80\n"},
      {"BAT0/voltage_now", "12000000\n"},
      {"BAT0/current_now", "-1500000\n"},
      {"BAT0/charge_full", "4000000\n"},
      {"BAT0/charge_now", "3200000\n"},
      {"BAT0/temp", "315\n"},
      {"BAT0/technology", "Li-ion\n"}},
     "ac=0 flag=1 pct=80 life=7680 full=9600 mV=12000 mA=1500 temp=315 chem=4"},
    {"charging, current reported positive",
     {{"AC/type", "Mains\n"},
      {"AC/online", "1\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Charging\n"},
      {"BAT0/capacity", "50\n"},
      {"BAT0/voltage_now", "11800000\n"},
      {"BAT0/current_now", "2000000\n"},
      {"BAT0/charge_full", "4000000\n"},
      {"BAT0/technology", "Li-poly\n"}},
     "ac=1 flag=8 pct=50 life=-1 full=-1 mV=11800 mA=-2000 temp=0 chem=5"},
    {"full on external power",
     {{"ADP1/type", "Mains\n"},
      {"ADP1/online", "1\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/status", "Full\n"},
      {"BAT1/capacity", "100\n"},
      {"BAT1/voltage_now", "12600000\n"},
      {"BAT1/current_now", "0\n"}},
     "ac=1 flag=1 pct=100 life=-1 full=-1 mV=12600 mA=0 temp=0 chem=255"},
    {"no battery",
     {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}},
     "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"missing files",
     {{"BAT0/type", "Battery\n"}},
     "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"garbage in files",
     {{"AC/type", "Mains\n"},
      {"AC/online", "maybe\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Sideways\n"},
      {"BAT0/capacity", "lots\n"},
      {"BAT0/voltage_now", "12V\n"},
      {"BAT0/current_now", ""},
      {"BAT0/charge_full", "-5\n"},
      {"BAT0/temp", "99999999999999999999999\n"}},
     "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"power_now and energy figures",
     {{"usb/type", "USB\n"},
      {"usb/online", "0\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "40\n"},
      {"BAT0/voltage_now", "11000000\n"},
      {"BAT0/power_now", "16500000\n"},
      {"BAT0/voltage_min_design", "11000000\n"},
      {"BAT0/energy_full", "44000000\n"},
      {"BAT0/energy_now", "17600000\n"}},
     "ac=0 flag=0 pct=40 life=3840 full=9600 mV=11000 mA=1500 temp=0 chem=255"},
    {"energy_full over voltage_now, percent from capacity",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "25\n"},
      {"BAT0/voltage_now", "12000000\n"},
      {"BAT0/current_now", "1000000\n"},
      {"BAT0/energy_full", "48000000\n"}},
     "ac=0 flag=2 pct=25 life=3600 full=14400 mV=12000 mA=1000 temp=0 chem=255"},
    {"two batteries of different sizes: weighted by energy, currents summed",
     {{"AC/type", "Mains\n"},
      {"AC/online", "0\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Not charging\n"},
      {"BAT0/capacity", "50\n"},
      {"BAT0/voltage_now", "10000000\n"},
      {"BAT0/voltage_min_design", "10000000\n"},
      {"BAT0/energy_full", "20000000\n"},
      {"BAT0/energy_now", "10000000\n"},
      {"BAT0/power_now", "0\n"},
      {"BAT0/technology", "Li-ion\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/scope", "System\n"},
      {"BAT1/status", "Discharging\n"},
      {"BAT1/capacity", "10\n"},
      {"BAT1/voltage_now", "10000000\n"},
      {"BAT1/voltage_min_design", "10000000\n"},
      {"BAT1/energy_full", "80000000\n"},
      {"BAT1/energy_now", "8000000\n"},
      {"BAT1/power_now", "9000000\n"},
      {"BAT1/technology", "Li-ion\n"}},
     // 18 Wh of 100 Wh; 1.8 Ah left of 10 Ah at 0.9 A.
     "ac=0 flag=2 pct=18 life=7200 full=40000 mV=10000 mA=900 temp=0 chem=4"},
    {"a small battery nearly empty and idle beside a large one draining: the total decides",
     {{"AC/type", "Mains\n"},
      {"AC/online", "0\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Not charging\n"},
      {"BAT0/capacity", "5\n"},
      {"BAT0/energy_full", "20000000\n"},
      {"BAT0/energy_now", "1000000\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/status", "Discharging\n"},
      {"BAT1/capacity", "80\n"},
      {"BAT1/energy_full", "80000000\n"},
      {"BAT1/energy_now", "64000000\n"}},
     "ac=0 flag=0 pct=65 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"a mouse at 1 % and a headset battery: only the laptop's counts",
     {{"hidpp_battery_0/type", "Battery\n"},
      {"hidpp_battery_0/scope", "Device\n"},
      {"hidpp_battery_0/status", "Discharging\n"},
      {"hidpp_battery_0/capacity", "1\n"},
      {"hidpp_battery_0/energy_full", "1000000\n"},
      {"hidpp_battery_0/energy_now", "10000\n"},
      {"headset/type", "Battery\n"},
      {"headset/scope", "Device\n"},
      {"headset/capacity", "3\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "60\n"}},
     "ac=0 flag=0 pct=60 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"only a mouse: no battery of the system's",
     {{"AC/type", "Mains\n"},
      {"AC/online", "1\n"},
      {"mouse/type", "Battery\n"},
      {"mouse/scope", "Device\n"},
      {"mouse/capacity", "1\n"}},
     "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"charge attributes only, two batteries weighed through their voltages",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/voltage_now", "10000000\n"},
      {"BAT0/charge_full", "2000000\n"},
      {"BAT0/charge_now", "1000000\n"},
      {"BAT0/current_now", "500000\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/status", "Discharging\n"},
      {"BAT1/voltage_now", "10000000\n"},
      {"BAT1/charge_full", "8000000\n"},
      {"BAT1/charge_now", "800000\n"},
      {"BAT1/current_now", "-500000\n"}},
     "ac=0 flag=2 pct=18 life=6480 full=36000 mV=10000 mA=1000 temp=0 chem=255"},
    {"a battery not present is not counted",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/present", "0\n"},
      {"BAT0/capacity", "0\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/present", "1\n"},
      {"BAT1/status", "Full\n"},
      {"BAT1/capacity", "100\n"}},
     "ac=1 flag=1 pct=100 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"a second battery that could not be weighed: the mean of the percents",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "40\n"},
      {"BAT0/energy_full", "50000000\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/status", "Discharging\n"},
      {"BAT1/capacity", "60\n"}},
     "ac=0 flag=0 pct=50 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"no capacity file: percent from the charge",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Not charging\n"},
      {"BAT0/charge_full", "4000000\n"},
      {"BAT0/charge_now", "1000000\n"}},
     "ac=1 flag=2 pct=25 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
};

// The tables below in both of the kernel's forms: a file for each figure,
// and one uevent for each supply.
using Writer = void (*)(const fs::path&, const Files&);
// The label goes into the failure message, since the same case name runs once for each layout.
// Both writers take the same Files, so a case added to a table is tried in both forms without
// further work. The uevent layout leaves no type file behind, so there the source has to learn
// even the type from the uevent.
const std::pair<const char*, Writer> kLayouts[] = {{"files", Write}, {"uevent", WriteAsUevent}};

// Covers how figures are chosen and combined: several batteries, peripherals that must be left
// out, and files that are missing or unreadable as numbers. A failed expectation does not stop the
// loops, so one run shows every case that differs.
TEST(SysfsSource, FixtureTrees) {
  for (const auto& [layout, write] : kLayouts) {
    for (const Case& c : kCases) {
      // A new folder for each case and layout, because the writers only add or overwrite. In a
      // shared folder a BAT1 from one case would still be counted in the next, and attribute files
      // from the first layout would stand beside the uevents of the second.
      TempFolder dir;
      write(dir.path(), c.files);
      power::SysfsSource source(dir.path());
      // The status is kept in a variable because Summary leaves out the backup battery's fields,
      // which are checked separately below on the same reading.
      const SYSTEM_POWER_STATUS_EX2 s = source.read();
      EXPECT_EQ(Summary(s), c.expected) << c.name << ", " << layout;
      // No backup battery on this kind of machine.
      EXPECT_EQ(s.BackupBatteryFlag, BATTERY_FLAG_UNKNOWN) << c.name;
      EXPECT_EQ(s.BackupBatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN) << c.name;
      EXPECT_EQ(s.BackupBatteryVoltage, 0u) << c.name;
    }
  }
}

// Which supplies say the computer is on external power. Entries are read
// in name order: a port that comes after the adapter must not undo it.
const Case kExternalPower[] = {
    {"the adapter online, an idle USB-C port after it",
     {{"AC/type", "Mains\n"},
      {"AC/online", "1\n"},
      {"ucsi-source-psy-USBC000:001/type", "USB\n"},
      {"ucsi-source-psy-USBC000:001/online", "0\n"},
      {"ucsi-source-psy-USBC000:002/type", "USB\n"},
      {"ucsi-source-psy-USBC000:002/online", "0\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Charging\n"},
      {"BAT0/capacity", "40\n"}},
     "ac=1 flag=8 pct=40 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"the adapter unplugged, charging over USB-C (online 2: a negotiable voltage)",
     {{"AC/type", "Mains\n"},
      {"AC/online", "0\n"},
      {"ucsi-source-psy-USBC000:001/type", "USB\n"},
      {"ucsi-source-psy-USBC000:001/online", "2\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Charging\n"},
      {"BAT0/capacity", "40\n"}},
     "ac=1 flag=8 pct=40 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"every external supply offline, though a battery says Not charging",
     {{"AC/type", "Mains\n"},
      {"AC/online", "0\n"},
      {"ucsi-source-psy-USBC000:001/type", "USB_PD\n"},
      {"ucsi-source-psy-USBC000:001/online", "0\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Not charging\n"},
      {"BAT0/capacity", "40\n"}},
     "ac=0 flag=0 pct=40 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"no external supply: one battery discharging outweighs one full",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Full\n"},
      {"BAT0/capacity", "100\n"},
      {"BAT1/type", "Battery\n"},
      {"BAT1/status", "Discharging\n"},
      {"BAT1/capacity", "50\n"}},
     "ac=0 flag=1 pct=75 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"no external supply, a battery charging: online",
     {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Charging\n"}, {"BAT0/capacity", "20\n"}},
     "ac=1 flag=10 pct=20 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"an adapter without an online file: the batteries decide",
     {{"AC/type", "Mains\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "20\n"}},
     "ac=0 flag=2 pct=20 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"a wireless charger and a peripheral's dock are no external power of the computer's",
     {{"wlc/type", "Wireless\n"},
      {"wlc/online", "1\n"},
      {"dock-battery/type", "Battery\n"},
      {"dock-battery/scope", "Device\n"},
      {"dock-battery/status", "Charging\n"},
      {"dock-battery/capacity", "90\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/capacity", "30\n"}},
     "ac=0 flag=2 pct=30 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"a drain with no status, off external power, counts as draining",
     {{"AC/type", "Mains\n"},
      {"AC/online", "0\n"},
      {"BAT0/type", "Battery\n"},
      {"BAT0/capacity", "50\n"},
      {"BAT0/voltage_now", "10000000\n"},
      {"BAT0/charge_full", "2000000\n"},
      {"BAT0/current_now", "500000\n"}},
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=500 temp=0 chem=255"},
};

// The table fixes an order of evidence. One Mains or USB supply with a nonzero online is enough
// for ac=1, wherever it stands in the listing. If those supplies are all offline the answer is 0,
// even when a battery says Not charging. Only when none gives a usable online do the batteries
// decide: one discharging means 0, otherwise Charging, Full or Not charging means 1. Wireless
// supplies and those of scope Device have no say.
TEST(SysfsSource, ExternalPower) {
  for (const auto& [layout, write] : kLayouts) {
    for (const Case& c : kExternalPower) {
      TempFolder dir;
      write(dir.path(), c.files);
      power::SysfsSource source(dir.path());
      EXPECT_EQ(Summary(source.read()), c.expected) << c.name << ", " << layout;
    }
  }
}

// The sum mixes both kinds of figures. BAT0 has only an energy, 22.8 Wh, which at its design
// voltage of 11.4 V is 2,000 mAh; BAT1 states 3,000 mAh itself. Together that is 5,000, while
// counting the mouse would give 5,500.
TEST(SysfsSource, TheFullCapacityIsTheSumOfTheBatteries) {
  TempFolder dir;
  Write(dir.path(), {{"BAT0/type", "Battery\n"},
                     {"BAT0/voltage_min_design", "11400000\n"},
                     {"BAT0/energy_full", "22800000\n"},
                     {"BAT1/type", "Battery\n"},
                     {"BAT1/charge_full", "3000000\n"},
                     {"mouse/type", "Battery\n"},
                     {"mouse/scope", "Device\n"},
                     {"mouse/charge_full", "500000\n"}});
  // Declared before the source and so destroyed after it: the function that get() returns points
  // back to this object, and the source keeps calling it to learn the time.
  HostClock clock;
  power::SysfsSource source(dir.path(), clock.get());
  EXPECT_EQ(source.full_capacity_mah(), std::optional<DWORD>(5000));
  // A battery whose size is not known: no figure rather than a wrong one.
  Write(dir.path(), {{"BAT2/type", "Battery\n"}, {"BAT2/capacity", "50\n"}});
  // Needed for the new BAT2 to be seen at all. Within the window the source would answer from the
  // reading it already has, and the capacity would still be 5,000.
  clock.pass_window();
  EXPECT_EQ(source.full_capacity_mah(), std::nullopt);
  TempFolder empty;
  // A folder with no batteries has no capacity figure either; the answer is empty, not a capacity
  // of 0.
  EXPECT_EQ(power::SysfsSource(empty.path()).full_capacity_mah(), std::nullopt);
}

// The program's estimate is percent x capacity / current (halved): on a
// 50 Wh laptop drawing 10 W it must come to the battery's 5 hours however
// far voltage_now has risen above the design voltage the energies are
// converted at.
TEST(SysfsSource, CapacityOverCurrentIsEnergyOverPower) {
  // The energy and the power must be converted at the same voltage for it to cancel out. At the
  // design voltage of 11.4 V, 50 Wh is about 4,386 mAh and 10 W about 877 mA, which is 5 hours.
  // Converting the power at voltage_now, 12.6 V, would give about 794 mA and 5.5 hours.
  TempFolder dir;
  Write(dir.path(), {{"BAT0/type", "Battery\n"},
                     {"BAT0/status", "Discharging\n"},
                     {"BAT0/voltage_now", "12600000\n"},
                     {"BAT0/voltage_min_design", "11400000\n"},
                     {"BAT0/energy_full", "50000000\n"},
                     {"BAT0/energy_now", "50000000\n"},
                     {"BAT0/power_now", "10000000\n"}});
  power::SysfsSource source(dir.path());
  const std::optional<DWORD> capacity = source.full_capacity_mah();
  // Stops the test here if there is no capacity, since the value is dereferenced below. The check
  // of the current does the same for the division, and also makes sure that the drain is reported
  // as positive.
  ASSERT_TRUE(capacity);
  const SYSTEM_POWER_STATUS_EX2 s = source.read();
  ASSERT_GT(s.BatteryCurrent, 0);
  // The division is done in double on purpose: in whole numbers 4386 / 794 would also come to 5
  // and hide a conversion at the wrong voltage. The tolerance leaves room for the rounding of both
  // figures to whole mAh and mA.
  EXPECT_NEAR(static_cast<double>(*capacity) / s.BatteryCurrent, 5.0, 0.01);
  EXPECT_EQ(s.BatteryLifeTime, 18000u);
  // The reported voltage is still the measured one. The design voltage serves for conversion only
  // and must not show up in this field.
  EXPECT_EQ(s.BatteryVoltage, 12600u);
}

// A battery taken out between the folder's listing and the reading of its
// files: a link to nowhere (gone before its type was read) or a folder whose
// files are gone. Neither counts; the other battery alone does.
TEST(SysfsSource, ABatteryRemovedMidReadDoesNotCount) {
  TempFolder dir;
  Write(dir.path(), {{"BAT0/type", "Battery\n"},
                     {"BAT0/status", "Discharging\n"},
                     {"BAT0/energy_full", "20000000\n"},
                     {"BAT0/energy_now", "10000000\n"}});
  // The link's target is never created, so the folder lists a BAT1 while opening anything beneath
  // it fails. This gives the effect of a removal at the right moment without having to race the
  // source.
  fs::create_symlink(dir / "gone", dir / "BAT1");
  fs::create_directories(dir / "BAT2");  // its type and figures vanished
  power::SysfsSource source(dir.path());
  // The 50 percent is BAT0's alone, 10 of 20 Wh. A battery without figures that was counted would
  // matter, because one that cannot be weighed changes how the percent is formed and can leave it
  // unknown.
  EXPECT_EQ(Summary(source.read()), "ac=0 flag=0 pct=50 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255");
}

// A FIFO, a folder and an overlong file where attributes should be: each
// reads as missing, and none holds the reading up.
TEST(SysfsSource, SpecialFilesReadAsMissingWithoutBlocking) {
  TempFolder dir;
  // The thousand digits are followed by a newline like any other figure, so only the length is
  // unusual. Energy_full is left valid, which means that a number taken from part of the long text
  // could show up in the percent.
  Write(dir.path(), {{"BAT0/type", "Battery\n"},
                     {"BAT0/status", "Discharging\n"},
                     {"BAT0/energy_full", "20000000\n"},
                     {"BAT0/energy_now", std::string(1000, '1') + "\n"},
                     {"AC/type", "Mains\n"}});
  const fs::path fifo = dir / "BAT0/capacity";
  // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody does
  // here. A source that opened attributes in the plain way would hang at this one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A folder can be opened for reading like a file on Linux, and only the read itself fails. The
  // source therefore has to cope with a failure after a successful open as well.
  fs::create_directories(dir / "AC/online");
  power::SysfsSource source(dir.path());
  // The reading runs on a thread of its own so that the test can give up on it. The lambda uses
  // the source by reference; the future is declared later and destroyed first, and its destructor
  // waits for the thread, so the source outlives the reading.
  auto reading = std::async(std::launch::async, [&] { return Summary(source.read()); });
  // Returning from the test destroys the future, which waits for the thread to end. A reader still
  // stuck in open() would therefore hang the whole program instead of failing one test, so it has
  // to be released before FAIL returns.
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let a reader stuck in open() go before failing.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Opening the write end lets the waiting reader through, and closing it gives that reader an
    // end of file. With O_NONBLOCK the open fails when nobody is reading, instead of blocking the
    // test as well; then there is no descriptor to close.
    if (fd >= 0) ::close(fd);
    FAIL() << "reading a FIFO attribute blocked";
  }
  // With neither energy_now nor capacity there is no percent, although energy_full is known. The
  // adapter's online counts as missing too, so ac=0 comes from the battery's Discharging status.
  EXPECT_EQ(reading.get(), "ac=0 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255");
}

// Figures no battery gives: each reads as unknown (or, for a charge a
// little over full, as full), and is told once.
struct Implausible {
  const char* name;
  Files files;
  const char* expected;
  // The exact notices in the order given, with ROOT for the folder; an empty list means that
  // nothing may be told. Supplies come in name order, so a doubt about AC stands before one about
  // BAT0.
  std::vector<std::string> notices;
};

// One battery draining at 10 W from 20 of 40 Wh at 10 V: 2 h left.
const Files kDraining = {{"AC/type", "Mains\n"},
                         {"AC/online", "0\n"},
                         {"BAT0/type", "Battery\n"},
                         {"BAT0/status", "Discharging\n"},
                         {"BAT0/voltage_now", "10000000\n"},
                         {"BAT0/energy_full", "40000000\n"},
                         {"BAT0/energy_now", "20000000\n"},
                         {"BAT0/power_now", "10000000\n"}};

// Takes its base by value and changes the copy, so kDraining stays the same for the next case. It
// can replace or add an attribute but not remove one: a change to power_now keeps kDraining's 8
// entries, one to capacity makes 9.
Files With(Files files, const Files& changes) {
  for (const auto& change : changes) {
    bool replaced = false;
    // There is no break after a match, so each entry of that name gets the new text. Writers go
    // through the list in order, and an old duplicate further down would otherwise win in the
    // files layout.
    for (auto& file : files)
      if (file.first == change.first) file.second = change.second, replaced = true;
    if (!replaced) files.push_back(change);
  }
  return files;
}

// Built when the program starts and from kDraining, so it must stay below it: within one source
// file such objects are initialized in the order of their definitions. The cases sit on both sides
// of the limits. An energy_now of 60000000 is exactly half again 40000000 and reads as full, while
// 60000001 is rejected. A power of 500 W is still accepted: at 10 V it is 50,000 mA, and 20 Wh
// last 144 seconds. A rejected figure is treated as absent, so another may stand in, as capacity
// 45 does.
const Implausible kImplausible[] = {
    {"plausible figures: nothing told",
     kDraining,
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {}},
    {"power_now of -99,999 W: no current, no time left",
     With(kDraining, {{"BAT0/power_now", "-99999000000\n"}}),
     "ac=0 flag=0 pct=50 life=-1 full=-1 mV=10000 mA=0 temp=0 chem=255",
     {"reading: ROOT/BAT0: power_now -99999000000 is not plausible (-500000000..500000000); "
      "read as unknown"}},
    {"power_now just inside its range",
     With(kDraining, {{"BAT0/power_now", "500000000\n"}}),
     "ac=0 flag=0 pct=50 life=144 full=288 mV=10000 mA=50000 temp=0 chem=255",
     {}},
    {"a current of 8.7 million mA: the power stands in",
     With(kDraining, {{"BAT0/current_now", "8700000000000\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/BAT0: current_now 8700000000000 is not plausible (-50000000..50000000); "
      "read as unknown"}},
    {"capacity 150 with no energy or charge files",
     {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"BAT0/capacity", "150\n"}},
     "ac=0 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255",
     {"reading: ROOT/BAT0: capacity 150 is not plausible (0..100); read as unknown"}},
    {"capacity 101 beside energy figures: the energies give the percent",
     With(kDraining, {{"BAT0/capacity", "101\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/BAT0: capacity 101 is not plausible (0..100); read as unknown"}},
    {"energy_now a little over energy_full: full, not rejected",
     With(kDraining, {{"BAT0/energy_now", "42000000\n"}}),
     "ac=0 flag=1 pct=100 life=14400 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {}},
    {"energy_now half again energy_full: still full",
     With(kDraining, {{"BAT0/energy_now", "60000000\n"}}),
     "ac=0 flag=1 pct=100 life=14400 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {}},
    {"energy_now over half again energy_full: not believed, capacity stands in",
     With(kDraining, {{"BAT0/energy_now", "60000001\n"}, {"BAT0/capacity", "45\n"}}),
     "ac=0 flag=0 pct=45 life=6480 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/BAT0: energy_now 60000001 is more than half again energy_full (40000000); "
      "read as unknown"}},
    {"charge_now a little over charge_full: full",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/charge_full", "4000000\n"},
      {"BAT0/charge_now", "4100000\n"}},
     "ac=0 flag=1 pct=100 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255",
     {}},
    {"charge_now twice charge_full",
     {{"BAT0/type", "Battery\n"},
      {"BAT0/status", "Discharging\n"},
      {"BAT0/charge_full", "4000000\n"},
      {"BAT0/charge_now", "8000000\n"}},
     "ac=0 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255",
     {"reading: ROOT/BAT0: charge_now 8000000 is more than half again charge_full (4000000); "
      "read as unknown"}},
    {"energy_full of 2 MWh and a negative energy_now",
     With(kDraining, {{"BAT0/energy_full", "2000000000000\n"}, {"BAT0/energy_now", "-1\n"}}),
     "ac=0 flag=255 pct=255 life=-1 full=-1 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/BAT0: energy_full 2000000000000 is not plausible (100000..1000000000); "
      "read as unknown",
      "reading: ROOT/BAT0: energy_now -1 is not plausible (0..1000000000); read as unknown"}},
    {"a voltage of 1 kV: the power has no current without one",
     With(kDraining, {{"BAT0/voltage_now", "1000000000\n"}}),
     "ac=0 flag=0 pct=50 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255",
     {"reading: ROOT/BAT0: voltage_now 1000000000 is not plausible (500000..100000000); "
      "read as unknown"}},
    {"a voltage of 0 is not measured, and not told",
     With(kDraining, {{"BAT0/voltage_now", "0\n"}, {"BAT0/voltage_min_design", "10000000\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=0 mA=1000 temp=0 chem=255",
     {}},
    {"a temperature of 250 degrees",
     With(kDraining, {{"BAT0/temp", "2500\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/BAT0: temp 2500 is not plausible (-400..1000); read as unknown"}},
    {"a temperature of 100 degrees, the edge of its range",
     With(kDraining, {{"BAT0/temp", "1000\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=1000 chem=255",
     {}},
    {"a tenth of a degree is shown",
     With(kDraining, {{"BAT0/temp", "1\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=1 chem=255",
     {}},
    {"40 below, the other edge: plausible, but the field has no sign for it",
     With(kDraining, {{"BAT0/temp", "-400\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {}},
    {"an adapter online 7: the batteries decide",
     With(kDraining, {{"AC/online", "7\n"}}),
     "ac=0 flag=0 pct=50 life=7200 full=14400 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/AC: online 7 is not plausible (0..2); read as unknown"}},
    {"words where numbers belong",
     With(kDraining, {{"BAT0/energy_now", "lots\n"}, {"AC/online", "\n"}}),
     "ac=0 flag=255 pct=255 life=-1 full=-1 mV=10000 mA=1000 temp=0 chem=255",
     {"reading: ROOT/AC: online is not a number; read as unknown",
      "reading: ROOT/BAT0: energy_now is not a number; read as unknown"}},
};

// The notices must be the same in both layouts, so a doubt names the attribute in lower case, such
// as power_now, even when it was read from a key such as POWER_SUPPLY_POWER_NOW.
TEST(SysfsSource, ImplausibleFiguresAreUnknownAndTold) {
  for (const auto& [layout, write] : kLayouts) {
    for (const Implausible& c : kImplausible) {
      TempFolder dir;
      write(dir.path(), c.files);
      power::SysfsSource source(dir.path());
      // Attached before the reading, because notices given earlier would not be collected. It is
      // handed the folder's path in order to replace it with ROOT; the table could not state a
      // path that belongs to a temporary folder.
      Notices notices(source, dir.path());
      EXPECT_EQ(Summary(source.read()), c.expected) << c.name << ", " << layout;
      // Compares the complete list, so a notice too many, one told twice or a different order
      // fails as well as a missing one.
      EXPECT_EQ(notices.take(), c.notices) << c.name << ", " << layout;
    }
  }
}

// A uevent is read when it names the supply's properties, and then alone
// (the kernel makes it and the files from the same figures); one that
// names none, or is too long to be the kernel's, leaves the files to
// speak. A kernel before 5.8 leaves the type out: its file says it.
TEST(SysfsSource, AUeventSpeaksForItsSupply) {
  struct UeventCase {
    const char* name;
    Files files;
    const char* expected;
  };
  // More than a 4,096-byte page. In the case that uses it the capacity of 90 comes before the
  // filler, so a source that evaluated just the beginning of the text would report 90 instead of
  // the file's 30.
  const std::string page(5000, '#');
  // Where both forms state a figure they disagree, so the percent shows which one was used: 60
  // from the uevent against 10 from the file in the first case. In the second the type exists only
  // as a file and the capacity only in the uevent, so the two must be combined. CAPACITY_LEVEL
  // begins like a known key but must not be taken for CAPACITY; keys have to match as a whole.
  const UeventCase cases[] = {
      {"the uevent over the files",
       {{"BAT0/type", "Battery\n"},
        {"BAT0/status", "Charging\n"},
        {"BAT0/capacity", "10\n"},
        {"BAT0/uevent",
         "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\n"
         "POWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=60\n"}},
       "ac=0 flag=0 pct=60 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
      {"no type in the uevent: the file's",
       {{"BAT0/type", "Battery\n"},
        {"BAT0/uevent",
         "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_STATUS=Not charging\n"
         "POWER_SUPPLY_CAPACITY=70\n"}},
       "ac=1 flag=1 pct=70 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
      {"a uevent that names no property: the files",
       {{"BAT0/type", "Battery\n"},
        {"BAT0/status", "Discharging\n"},
        {"BAT0/capacity", "30\n"},
        {"BAT0/uevent", "DEVTYPE=power_supply\nPOWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_MODEL=x\n"}},
       "ac=0 flag=2 pct=30 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
      {"a uevent of empty and unknown keys: the files",
       {{"BAT0/type", "Battery\n"},
        {"BAT0/status", "Discharging\n"},
        {"BAT0/capacity", "30\n"},
        {"BAT0/uevent", "POWER_SUPPLY_=60\nPOWER_SUPPLY_CAPACITY_LEVEL=Normal\n=70\n"}},
       "ac=0 flag=2 pct=30 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
      {"a uevent longer than a page: the files",
       {{"BAT0/type", "Battery\n"},
        {"BAT0/status", "Discharging\n"},
        {"BAT0/capacity", "30\n"},
        {"BAT0/uevent", "POWER_SUPPLY_CAPACITY=90\nPOWER_SUPPLY_MODEL_NAME=" + page + "\n"}},
       "ac=0 flag=2 pct=30 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
  };
  for (const UeventCase& c : cases) {
    TempFolder dir;
    // Written directly and not through the two layouts, because the cases need a uevent and
    // attribute files side by side. WriteAsUevent would turn the uevent entry into just another
    // key.
    Write(dir.path(), c.files);
    power::SysfsSource source(dir.path());
    EXPECT_EQ(Summary(source.read()), c.expected) << c.name;
  }
}

// Told once per supply and figure, however many readings; again for a
// supply that went and came back; each supply for itself.
TEST(SysfsSource, EachDoubtIsToldOnce) {
  TempFolder dir;
  // The supplies live one level down so that a battery can be moved out to the temporary folder
  // itself. There it is no longer listed, and it can come back by a rename with its contents
  // unchanged.
  const fs::path root = dir / "power_supply";
  Write(root, With(kDraining, {{"BAT0/power_now", "-99999000000\n"}}));
  HostClock clock;
  power::SysfsSource source(root, clock.get());
  Notices notices(source, root);
  const std::string told =
      "reading: ROOT/BAT0: power_now -99999000000 is not plausible (-500000000..500000000); "
      "read as unknown";
  source.read();
  EXPECT_EQ(notices.take(), std::vector<std::string>{told});
  // Passing the window each time makes these three real readings of the bad figure. Without it the
  // source could answer from the first one, and the absence of further notices would prove
  // nothing.
  for (int i = 0; i < 3; ++i) {
    clock.pass_window();
    source.read();
  }
  // Asking for the capacity must not repeat the notice either. The bad power does not touch the
  // capacity: 40 Wh at 10 V is 4,000 mAh.
  EXPECT_EQ(source.full_capacity_mah(), std::optional<DWORD>(4000));
  EXPECT_EQ(notices.take(), std::vector<std::string>{});

  // Plausible for a while, then not again: the supply is the same, so it
  // is not told again.
  Write(root, {{"BAT0/power_now", "5000000\n"}});
  clock.pass_window();
  // 5 W at 10 V is 500 mA, which shows that the plausible figure was really read. The 0 after the
  // next change shows in the same way that the bad one is back, so the silence that follows is not
  // due to an old reading.
  EXPECT_EQ(source.read().BatteryCurrent, 500);
  Write(root, {{"BAT0/power_now", "-99999000000\n"}});
  clock.pass_window();
  EXPECT_EQ(source.read().BatteryCurrent, 0);
  EXPECT_EQ(notices.take(), std::vector<std::string>{});

  // A second battery with the same fault is told; BAT0 taken out and put
  // back is told again.
  Write(root, {{"BAT1/type", "Battery\n"}, {"BAT1/power_now", "-99999000000\n"}});
  fs::rename(root / "BAT0", dir / "BAT0");
  clock.pass_window();
  // This reading has to happen while BAT0 is away. It tells the doubt about BAT1 and lets the
  // source notice that BAT0 has left; if the folder were moved out and back between two readings,
  // no reading would find it missing.
  source.read();
  fs::rename(dir / "BAT0", root / "BAT0");
  clock.pass_window();
  source.read();
  // The notices of both readings are collected together: BAT1's from the first, BAT0's from the
  // second. BAT1 is still there in the second reading with the same bad figure and is not told
  // again.
  EXPECT_EQ(notices.take(),
            (std::vector<std::string>{"reading: ROOT/BAT1: power_now -99999000000 is not plausible "
                                      "(-500000000..500000000); read as unknown",
                                      told}));
}

// A supply's name comes from the folder: shown escaped, so that a name
// made to drive a terminal cannot.
TEST(SysfsSource, ANameFromTheFolderIsShownEscaped) {
  TempFolder dir;
  // The name holds an escape sequence that sets a terminal's window title, ending in the bell
  // character. The capacity of 150 is there only to provoke a notice, since the name has to appear
  // in one to be checked.
  Write(dir.path(),
        {{"BAT\x1b]0;owned\a/type", "Battery\n"}, {"BAT\x1b]0;owned\a/capacity", "150\n"}});
  power::SysfsSource source(dir.path());
  Notices notices(source, dir.path());
  source.read();
  // Control characters are shown as a backslash, an x and two upper-case hex digits: the escape
  // byte as \x1B, the bell as \x07. The printable characters between them stay as they are, so the
  // supply can still be recognized.
  EXPECT_EQ(notices.take(),
            std::vector<std::string>{"reading: ROOT/BAT\\x1B]0;owned\\x07: capacity "
                                     "150 is not plausible (0..100); read as unknown"});
}

}  // namespace
