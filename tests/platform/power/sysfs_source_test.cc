// The sysfs source over small fixture trees of the power-supply folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "power/sysfs_source.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder for one fixture tree, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrune-power-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using Files = std::vector<std::pair<std::string, std::string>>;  // "supply/attribute", text

void Write(const fs::path& root, const Files& files) {
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  }
}

// The fields a source decides, in one line.
std::string Summary(const SYSTEM_POWER_STATUS_EX2& s) {
  return "ac=" + std::to_string(s.ACLineStatus) + " flag=" + std::to_string(s.BatteryFlag) +
         " pct=" + std::to_string(s.BatteryLifePercent) + " life=" +
         std::to_string(static_cast<int64_t>(static_cast<int32_t>(s.BatteryLifeTime))) +
         " full=" + std::to_string(static_cast<int64_t>(static_cast<int32_t>(s.BatteryFullLifeTime))) +
         " mV=" + std::to_string(s.BatteryVoltage) + " mA=" + std::to_string(s.BatteryCurrent) +
         " temp=" + std::to_string(s.BatteryTemperature) +
         " chem=" + std::to_string(s.BatteryChemistry);
}

struct Case {
  const char* name;
  Files files;
  const char* expected;  // unknown life times print as -1
};

const Case kCases[] = {
    {"discharging, current reported negative, a mouse battery beside it",
     {{"AC/type", "Mains\n"}, {"AC/online", "0\n"},
      {"ACME-mouse/type", "Battery\n"}, {"ACME-mouse/scope", "Device\n"},
      {"ACME-mouse/capacity", "5\n"},
      {"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"BAT0/capacity", "80\n"},
      {"BAT0/voltage_now", "12000000\n"}, {"BAT0/current_now", "-1500000\n"},
      {"BAT0/charge_full", "4000000\n"}, {"BAT0/charge_now", "3200000\n"},
      {"BAT0/temp", "315\n"}, {"BAT0/technology", "Li-ion\n"}},
     "ac=0 flag=1 pct=80 life=7680 full=9600 mV=12000 mA=1500 temp=315 chem=4"},
    {"charging, current reported positive",
     {{"AC/type", "Mains\n"}, {"AC/online", "1\n"},
      {"BAT0/type", "Battery\n"}, {"BAT0/status", "Charging\n"}, {"BAT0/capacity", "50\n"},
      {"BAT0/voltage_now", "11800000\n"}, {"BAT0/current_now", "2000000\n"},
      {"BAT0/charge_full", "4000000\n"}, {"BAT0/technology", "Li-poly\n"}},
     "ac=1 flag=8 pct=50 life=-1 full=-1 mV=11800 mA=-2000 temp=0 chem=5"},
    {"full on external power",
     {{"ADP1/type", "Mains\n"}, {"ADP1/online", "1\n"},
      {"BAT1/type", "Battery\n"}, {"BAT1/status", "Full\n"}, {"BAT1/capacity", "100\n"},
      {"BAT1/voltage_now", "12600000\n"}, {"BAT1/current_now", "0\n"}},
     "ac=1 flag=1 pct=100 life=-1 full=-1 mV=12600 mA=0 temp=0 chem=255"},
    {"no battery",
     {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}},
     "ac=1 flag=128 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"missing files",
     {{"BAT0/type", "Battery\n"}},
     "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"garbage in files",
     {{"AC/type", "Mains\n"}, {"AC/online", "maybe\n"},
      {"BAT0/type", "Battery\n"}, {"BAT0/status", "Sideways\n"}, {"BAT0/capacity", "lots\n"},
      {"BAT0/voltage_now", "12V\n"}, {"BAT0/current_now", ""},
      {"BAT0/charge_full", "-5\n"}, {"BAT0/temp", "99999999999999999999999\n"}},
     "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
    {"power_now and energy figures",
     {{"usb/type", "USB\n"}, {"usb/online", "0\n"},
      {"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"BAT0/capacity", "40\n"},
      {"BAT0/voltage_now", "11000000\n"}, {"BAT0/power_now", "16500000\n"},
      {"BAT0/voltage_min_design", "11000000\n"}, {"BAT0/energy_full", "44000000\n"},
      {"BAT0/energy_now", "17600000\n"}},
     "ac=0 flag=0 pct=40 life=3840 full=9600 mV=11000 mA=1500 temp=0 chem=255"},
    {"energy_full over voltage_now, percent from capacity",
     {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"BAT0/capacity", "25\n"},
      {"BAT0/voltage_now", "12000000\n"}, {"BAT0/current_now", "1000000\n"},
      {"BAT0/energy_full", "48000000\n"}},
     "ac=0 flag=2 pct=25 life=3600 full=14400 mV=12000 mA=1000 temp=0 chem=255"},
    {"no capacity file: percent from the charge",
     {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Not charging\n"},
      {"BAT0/charge_full", "4000000\n"}, {"BAT0/charge_now", "1000000\n"}},
     "ac=1 flag=2 pct=25 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255"},
};

TEST(SysfsSource, FixtureTrees) {
  for (const Case& c : kCases) {
    TempDir dir;
    Write(dir.path(), c.files);
    power::SysfsSource source(dir.path().string());
    const SYSTEM_POWER_STATUS_EX2 s = source.read();
    EXPECT_EQ(Summary(s), c.expected) << c.name;
    // No backup battery on this kind of machine.
    EXPECT_EQ(s.BackupBatteryFlag, BATTERY_FLAG_UNKNOWN) << c.name;
    EXPECT_EQ(s.BackupBatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN) << c.name;
    EXPECT_EQ(s.BackupBatteryVoltage, 0u) << c.name;
  }
}

TEST(SysfsSource, AMissingFolderReadsAsUnknown) {
  TempDir dir;
  power::SysfsSource source((dir.path() / "absent").string());
  EXPECT_EQ(Summary(source.read()),
            "ac=255 flag=255 pct=255 life=-1 full=-1 mV=0 mA=0 temp=0 chem=255");
}

TEST(SysfsSource, EachReadingIsFresh) {
  TempDir dir;
  Write(dir.path(), {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}, {"BAT0/type", "Battery\n"},
                     {"BAT0/capacity", "70\n"}});
  power::SysfsSource source(dir.path().string());
  EXPECT_EQ(source.read().ACLineStatus, AC_LINE_ONLINE);
  Write(dir.path(), {{"AC/online", "0\n"}, {"BAT0/capacity", "69\n"}});
  const SYSTEM_POWER_STATUS_EX2 s = source.read();
  EXPECT_EQ(s.ACLineStatus, AC_LINE_OFFLINE);
  EXPECT_EQ(s.BatteryLifePercent, 69);
}

}  // namespace
