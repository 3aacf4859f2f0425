// The program in the kestrune executable on a laptop: two batteries in a
// power-supply tree of the test's, logind and UPower as python3-dbusmock
// templates on a private bus the test starts (the executable finds it as
// the system bus through DBUS_SYSTEM_BUS_ADDRESS). The simulated clock
// moves by console command; nothing here suspends this machine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/kestrune_run.h"
#include "platform/power/mock_bus.h"
#include "support/temp_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using host::testing::ConsoleClient;
using host::testing::KestruneProcess;
using test_support::TempFolder;
using namespace power_testing;

const char kKey[] = "[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]\n";

// A laptop's power-supply folder: the mains adapter unplugged and two
// batteries of 20 Wh and 80 Wh at 10 V, both draining.
class PowerSupplies {
 public:
  explicit PowerSupplies(const std::string& root) : root_(root) {
    write("AC/type", "Mains");
    write("AC/online", "0");
    for (const char* battery : {"BAT0", "BAT1"}) {
      write(std::string(battery) + "/type", "Battery");
      write(std::string(battery) + "/status", "Discharging");
      write(std::string(battery) + "/voltage_now", "10000000");
      write(std::string(battery) + "/voltage_min_design", "10000000");
      write(std::string(battery) + "/power_now", "5000000");
    }
    write("BAT0/energy_full", "20000000");
    write("BAT1/energy_full", "80000000");
  }
  // The charge left in each, in Wh.
  void charge(double bat0_wh, double bat1_wh) {
    write("BAT0/energy_now", std::to_string(static_cast<long>(bat0_wh * 1e6)));
    write("BAT1/energy_now", std::to_string(static_cast<long>(bat1_wh * 1e6)));
  }
  // What one battery says it draws, in µW.
  void power(const std::string& battery, long long microwatts) {
    write(battery + "/power_now", std::to_string(microwatts));
  }

 private:
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + name).parent_path());
    std::ofstream(root_ + "/" + name + ".new") << text << "\n";
    fs::rename(root_ + "/" + name + ".new", root_ + "/" + name);
  }
  std::string root_;
};

// kestrune on the simulated clock with the headless display, its stderr
// kept for the test, driven through its console.
class Laptop {
 public:
  Laptop(const std::string& folder, const std::vector<std::string>& extra)
      : folder_(folder), process_(device_args(folder, extra)) {
    EXPECT_EQ(process_.stdout_line(), "kestrune: device console on " + folder + "/console.sock");
    console_ = std::make_unique<ConsoleClient>(folder + "/console.sock");
  }
  std::string ok(const std::string& line) {
    const std::string reply = console_->command(line);
    EXPECT_TRUE(reply.ends_with("OK\n")) << line << ": " << reply;
    return reply.size() >= 3 ? reply.substr(0, reply.size() - 3) : reply;
  }
  std::string value(const std::string& name) {
    return ok("registry get HKCU\\Software\\Tarnwick\\Kestrune\\" + name);
  }
  // The next line it says on stderr, as it runs.
  std::string said() { return process_.stderr_line(); }
  // Quits and gives what it said on stderr.
  std::string quit() {
    EXPECT_EQ(console_->command("quit"), "OK\n");
    const std::string text = process_.stderr_text();
    EXPECT_EQ(process_.wait_exit(), 0);
    return text;
  }

 private:
  std::string folder_;
  KestruneProcess process_;
  std::unique_ptr<ConsoleClient> console_;
};

// The private bus as the system bus of the executables the test starts.
class SystemBus {
 public:
  SystemBus() {
    if (!bus_.address().empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
  }
  ~SystemBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
  PrivateBus& bus() { return bus_; }
  bool up() const { return !bus_.address().empty(); }

 private:
  PrivateBus bus_;
};

// Two batteries draining: the prompt comes when their total reaches the
// threshold (7 %), not when one of them does; logind is asked to suspend
// and the inhibitor that stands is named; the device stays up (as a
// blocked laptop does), so the reset comes, and without --allow-reboot it
// is refused and the device is sent to sleep again.
TEST(Laptop, TwoBatteriesDrainToThePromptAndLogindIsAskedToSuspend) {
  SystemBus system;
  if (!system.up()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  MockService logind(system.bus(), kLogindName, kLogindPath, "logind");
  ASSERT_TRUE(logind.running());
  Inhibitor backup(logind, "sleep", "Backup tool", "Writing the nightly backup", "block");
  ASSERT_TRUE(backup.held());

  TempFolder temp;
  fs::permissions(temp.path(), fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(temp.path() + "/registry.reg")
      << "REGEDIT4\n\n"
      << kKey << "\"Log\"=dword:00000001\n\"Reboot\"=dword:00000001\n";
  PowerSupplies supplies(temp.path() + "/power_supply");
  supplies.charge(10, 8);  // 50 % of 20 Wh and 10 % of 80 Wh: 18 %
  Laptop laptop(temp.path(), {"--power", "sysfs", "--power-supply", temp.path() + "/power_supply",
                              "--actions", "logind"});
  EXPECT_NE(laptop.ok("power").find("BatteryLifePercent 18\n"), std::string::npos);
  // The batteries' own size, 10000 mAh at 10 V, stands in for the
  // handheld's default: a stored setting would have stayed.
  EXPECT_EQ(laptop.value("BattPower"), "dword:00002710\n");

  // 9 %: BAT1 alone is at 5 %, below the threshold; the total is not.
  supplies.charge(5, 4);
  laptop.ok("clock advance 20000");
  EXPECT_EQ(count_lines(laptop.ok("windows"), "Battery Low, Go To Sleep?"), 0);
  EXPECT_EQ(laptop.ok("device events"), "");

  // 7 %: the total's threshold (BAT0 is still at 20 %).
  supplies.charge(4, 3);
  laptop.ok("clock advance 20000");
  EXPECT_EQ(count_lines(laptop.ok("windows"), "Battery Low, Go To Sleep?"), 1);
  EXPECT_EQ(laptop.ok("device events"), "");

  // Nobody answers: at the end of the decision wait the device goes to
  // sleep through logind, and the inhibitor is named.
  laptop.ok("clock advance 20000");
  EXPECT_EQ(laptop.ok("device events"),
            "60000 2026-01-01 00:01:00.000 inhibited: sleep inhibited by Backup tool: Writing the "
            "nightly backup\n"
            "60000 2026-01-01 00:01:00.000 suspend\n"
            "60000 2026-01-01 00:01:00.000 ignored: same key press\n");
  const std::vector<std::string> first_calls = logind.calls();
  EXPECT_EQ(std::count(first_calls.begin(), first_calls.end(), "Suspend false"), 1);

  // Still up at the next cycles: counted, the reset prompt, then the reset,
  // refused without --allow-reboot, and the device sent to sleep again.
  for (int i = 0; i < 3; ++i) laptop.ok("clock advance 20000");
  const std::string events = laptop.ok("device events");
  EXPECT_NE(events.find("120000 2026-01-01 00:02:00.000 refused: reset: rebooting this computer is "
                        "not allowed (--allow-reboot)\n"
                        "120000 2026-01-01 00:02:00.000 inhibited: sleep inhibited by Backup "
                        "tool: Writing the nightly backup\n"
                        "120000 2026-01-01 00:02:00.000 suspend\n"),
            std::string::npos)
      << events;
  const std::vector<std::string> calls = logind.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Suspend false"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reboot false"), 0);

  const std::string said = laptop.quit();
  EXPECT_EQ(
      count_lines(said, "kestrune: sleep inhibited by Backup tool: Writing the nightly backup"), 2)
      << said;
  EXPECT_EQ(count_lines(said, "kestrune: reset: rebooting this computer is not allowed"), 1)
      << said;
}

// The power-supply folder missing at start, there, taken away and put
// back, and a figure no battery gives: each said once on stderr; the
// folder's changes are also device events, and meanwhile the battery is
// unknown.
TEST(Laptop, AFolderThatGoesAndAnImplausibleFigureAreSaid) {
  TempFolder temp;
  const std::string root = temp.path() + "/power_supply";
  Laptop laptop(temp.path() + "/device", {"--power", "sysfs", "--power-supply", root});
  const std::string unknown = "ACLineStatus 255\nBatteryFlag 255\nBatteryLifePercent 255\n";
  EXPECT_NE(laptop.ok("power").find(unknown), std::string::npos);

  PowerSupplies supplies(root);
  supplies.charge(10, 40);
  laptop.ok("clock advance 5000");
  EXPECT_NE(laptop.ok("power").find("BatteryLifePercent 50\n"), std::string::npos);

  fs::rename(root, temp.path() + "/away");
  laptop.ok("clock advance 5000");
  EXPECT_NE(laptop.ok("power").find(unknown), std::string::npos);
  fs::rename(temp.path() + "/away", root);
  supplies.power("BAT1", -99999000000);
  laptop.ok("clock advance 5000");
  laptop.ok("clock advance 5000");
  const std::string gone =
      "cannot read " + root + ": No such file or directory; the battery is unknown";
  const std::string back = "reading " + root + " again";
  std::string events, said;
  for (const auto& [stamp, line] : {std::pair{"0 2026-01-01 00:00:00.000", gone},
                                    {"5000 2026-01-01 00:00:05.000", back},
                                    {"10000 2026-01-01 00:00:10.000", gone},
                                    {"15000 2026-01-01 00:00:15.000", back}}) {
    events += std::string(stamp) + " power: " + line + "\n";
    said += "kestrune: " + line + "\n";
  }
  EXPECT_EQ(laptop.ok("device events"), events);
  said += "kestrune: " + root +
          "/BAT1: power_now -99999000000 is not plausible (-500000000..500000000); read as "
          "unknown\n";
  EXPECT_EQ(laptop.quit(), said);
}

// UPower's figures through the executable; --power auto takes UPower while
// it runs and sysfs when it does not. A stored battery capacity stays.
TEST(Laptop, UpowerAndAuto) {
  SystemBus system;
  if (!system.up()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  auto upower = std::make_unique<MockService>(system.bus(), kUpowerName, kUpowerPath, "upower");
  ASSERT_TRUE(upower->running());
  ASSERT_TRUE(upower->mock("SetupDisplayDevice", "uuddddxxbsu", 2u, 2u, 18.0, 18.0, 100.0, 10.0,
                           int64_t{6480}, int64_t{0}, 1, "", 1u));
  ASSERT_TRUE(upower->call("org.freedesktop.DBus.Properties", "Set", "ssv",
                           "org.freedesktop.UPower", "OnBattery", "b", 1));
  TempFolder temp;
  PowerSupplies supplies(temp.path() + "/power_supply");
  supplies.charge(20, 80);  // sysfs says 100 %
  const std::vector<std::string> auto_args{"--power", "auto", "--power-supply",
                                           temp.path() + "/power_supply"};
  {
    Laptop laptop(temp.path() + "/a", {"--power", "upower"});
    const std::string power = laptop.ok("power");
    EXPECT_NE(power.find("ACLineStatus 0\nBatteryFlag 2\nBatteryLifePercent 18\n"
                         "BatteryLifeTime 6480\n"),
              std::string::npos)
        << power;
    EXPECT_NE(power.find("BackupBatteryLifePercent 255\n"), std::string::npos);
    EXPECT_EQ(laptop.value("BattPower"), "dword:00002244\n");  // 100 Wh at 11.4 V: 8772 mAh
    laptop.ok("registry set HKCU\\Software\\Tarnwick\\Kestrune\\BattPower dword:1234");
    EXPECT_EQ(laptop.quit(), "");
  }
  {
    Laptop again(temp.path() + "/a", auto_args);
    EXPECT_NE(again.ok("power").find("BatteryLifePercent 18\n"), std::string::npos);
    EXPECT_EQ(again.value("BattPower"), "dword:00001234\n");
    again.quit();
  }
  upower->stop();
  Laptop without(temp.path() + "/b", auto_args);
  EXPECT_NE(without.ok("power").find("BatteryLifePercent 100\n"), std::string::npos);
  EXPECT_EQ(without.quit(),
            "kestrune: UPower is not running; reading " + temp.path() + "/power_supply\n");
}

// The laptop profile through a UPower outage (a restart, an upgrade): a
// low-battery prompt stands when the daemon goes; the power_supply folder
// stands in, the laptop is still on batteries, and at the end of the
// decision wait it is sent to sleep, not told "Power Restored". Each
// change of source is one line and one device event.
TEST(Laptop, APromptStandsThroughAnOutageOfUpower) {
  SystemBus system;
  if (!system.up()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  MockService logind(system.bus(), kLogindName, kLogindPath, "logind");
  ASSERT_TRUE(logind.running());
  auto upower = std::make_unique<MockService>(system.bus(), kUpowerName, kUpowerPath, "upower");
  ASSERT_TRUE(upower->running());
  // 5 % of 100 Wh, draining at 10 W: below the threshold of 7 %.
  ASSERT_TRUE(upower->mock("SetupDisplayDevice", "uuddddxxbsu", 2u, 2u, 5.0, 5.0, 100.0, 10.0,
                           int64_t{1800}, int64_t{0}, 1, "", 3u));
  ASSERT_TRUE(upower->call("org.freedesktop.DBus.Properties", "Set", "ssv",
                           "org.freedesktop.UPower", "OnBattery", "b", 1));
  TempFolder temp;
  const std::string root = temp.path() + "/power_supply";
  PowerSupplies supplies(root);
  supplies.charge(1, 4);  // the same 5 %
  Laptop laptop(temp.path() + "/device",
                {"--power", "auto", "--power-supply", root, "--actions", "logind"});

  // The first cycle asks at once.
  laptop.ok("clock advance 1000");
  EXPECT_EQ(count_lines(laptop.ok("windows"), "Battery Low, Go To Sleep?"), 1);
  upower->stop();
  EXPECT_EQ(laptop.said(), "kestrune: UPower went away; reading " + root);
  EXPECT_NE(laptop.ok("power").find("ACLineStatus 0\nBatteryFlag 4\nBatteryLifePercent 5\n"),
            std::string::npos);

  // The end of the decision wait: still on batteries, so to sleep.
  laptop.ok("clock advance 19000");
  EXPECT_EQ(count_lines(laptop.ok("windows"), "ABORTED! Power Restored!"), 0);
  const std::vector<std::string> calls = logind.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Suspend false"), 1);

  ASSERT_TRUE(upower->start());
  EXPECT_EQ(laptop.said(), "kestrune: UPower is back");
  EXPECT_EQ(laptop.ok("device events"),
            "1000 2026-01-01 00:00:01.000 power: UPower went away; reading " + root +
                "\n"
                "20000 2026-01-01 00:00:20.000 suspend\n"
                "20000 2026-01-01 00:00:20.000 ignored: same key press\n"
                "20000 2026-01-01 00:00:20.000 power: UPower is back\n");
  EXPECT_EQ(laptop.quit(), "");
}

// --power upower alone: an outage is said, and meanwhile the battery is
// unknown, as the program shows it ("CHRG", no prompt).
TEST(Laptop, UpowerAloneSaysItsOutage) {
  SystemBus system;
  if (!system.up()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  auto upower = std::make_unique<MockService>(system.bus(), kUpowerName, kUpowerPath, "upower");
  ASSERT_TRUE(upower->running());
  TempFolder temp;
  Laptop laptop(temp.path(), {"--power", "upower"});
  upower->stop();
  EXPECT_EQ(laptop.said(), "kestrune: UPower went away; the battery is unknown until it is back");
  EXPECT_NE(laptop.ok("power").find("ACLineStatus 255\nBatteryFlag 255\nBatteryLifePercent 255\n"),
            std::string::npos);
  ASSERT_TRUE(upower->start());
  EXPECT_EQ(laptop.said(), "kestrune: UPower is back");
  EXPECT_EQ(laptop.ok("device events"),
            "0 2026-01-01 00:00:00.000 power: UPower went away; the battery is unknown until it "
            "is back\n"
            "0 2026-01-01 00:00:00.000 power: UPower is back\n");
  EXPECT_EQ(laptop.quit(), "");
}

TEST(Laptop, UnavailableThingsAreSaidInOneLine) {
  SystemBus system;
  if (!system.up()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  MockService logind(system.bus(), kLogindName, kLogindPath, "logind", R"({"CanHibernate": "no"})");
  ASSERT_TRUE(logind.running());
  TempFolder temp;
  {
    Laptop laptop(temp.path(), {"--actions", "logind", "--sleep", "hibernate"});
    EXPECT_EQ(laptop.quit(),
              "kestrune: hibernate is not available here (logind's CanHibernate: no)\n");
  }
  // No UPower on the bus: an explicit --power upower runs, every figure
  // unknown, and says so.
  std::string said;
  {
    Laptop laptop(temp.path(), {"--power", "upower"});
    EXPECT_NE(
        laptop.ok("power").find("ACLineStatus 255\nBatteryFlag 255\nBatteryLifePercent 255\n"),
        std::string::npos);
    said = laptop.quit();
  }
  EXPECT_EQ(said, "kestrune: UPower is not running; the battery is unknown until it runs\n");
  // No bus at all: one line, and no device.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrune-bus", 1);
  std::string error;
  EXPECT_EQ(host::testing::run_to_end(device_args(temp.path(), {"--power", "upower"}), &error), 1);
  EXPECT_EQ(error,
            "kestrune: --power upower: cannot reach the system bus: No such file or directory\n");
}

}  // namespace
}  // namespace e2e
