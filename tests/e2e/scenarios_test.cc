// The program in the kestrune executable, from the outside: first and
// second starts, the unattended low-battery timeline up to the soft reset,
// a declined prompt, and the indicator on the screen. Every scenario runs
// on the simulated clock, moved by the console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "e2e/kestrune_run.h"
#include "gdi/png.h"
#include "support/temp_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

const char kKey[] = "[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]\n";

// The program's key in a registry dump, up to the next blank line.
std::string key_section(const std::string& dump) {
  const size_t at = dump.find(kKey);
  if (at == std::string::npos) return "";
  const size_t begin = at + sizeof kKey - 1;
  return dump.substr(begin, dump.find("\n\n", begin) - begin);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// "M/D/YYYY H:M:S > text": numbers without leading zeros.
bool stamped(const std::string& line) {
  int month, day, year, hour, minute, second, used = 0;
  if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d > %n", &month, &day, &year, &hour, &minute,
                  &second, &used) != 6 ||
      used == 0)
    return false;
  char rebuilt[64];
  std::snprintf(rebuilt, sizeof rebuilt, "%d/%d/%d %d:%d:%d > ", month, day, year, hour, minute,
                second);
  return line.compare(0, static_cast<size_t>(used), rebuilt) == 0 && month >= 1 && month <= 12 &&
         day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

// A device folder whose registry already has the program's logging (and,
// when asked, its reboot) switched on, as a first start and the
// Configuration dialog would have left it.
void prepare_folder(const std::string& folder, bool reboot) {
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(folder + "/registry.reg") << "REGEDIT4\n\n"
                                          << kKey << "\"Log\"=dword:00000001\n"
                                          << (reboot ? "\"Reboot\"=dword:00000001\n" : "");
}

TEST(Program, FirstStartWritesTheSettingsAndASecondStartLeavesThemAlone) {
  TempFolder temp;
  KestruneRun device(temp.path());
  // Every setting at its default, the counter at 0, and Ok2Sleep from the
  // first (enabled) cycle, which ran at start.
  EXPECT_EQ(key_section(device.ok("registry dump")),
            "\"BattPower\"=dword:0000044c\n"
            "\"Enabled\"=dword:00000001\n"
            "\"Log\"=dword:00000000\n"
            "\"LogSize\"=dword:000003e8\n"
            "\"Ok2Sleep\"=dword:00000000\n"
            "\"Position\"=dword:00000064\n"
            "\"Reboot\"=dword:00000000\n"
            "\"RefreshRate\"=dword:00001388\n"
            "\"SleepTimer\"=dword:00002710\n"
            "\"StubbornCount\"=dword:00000002\n"
            "\"StubbornCounter\"=dword:00000000\n"
            "\"Style\"=dword:00000002\n"
            "\"Threshold\"=dword:00000007\n"
            "\"WaitTime\"=dword:00004e20\n");
  const std::string windows = device.ok("windows");
  EXPECT_EQ(count_lines(windows, " Kestrune \"Kestrune\" 0,26,240,294 hidden"), 1) << windows;
  // Nothing logs with logging off.
  EXPECT_FALSE(fs::exists(temp.path() + "/root/kestrune.txt"));

  // The second start finds the first through the running device, brings it
  // forward and ends; it writes nothing and starts no second instance.
  const std::string registry = temp.path() + "/registry.reg";
  struct stat before {
  }, after{};
  ASSERT_EQ(stat(registry.c_str(), &before), 0);
  const std::string text = read_file(registry);
  std::string error;
  EXPECT_EQ(run_to_end(temp.path(), &error), 0) << error;
  ASSERT_EQ(stat(registry.c_str(), &after), 0);
  EXPECT_EQ(read_file(registry), text);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  auto sorted = [](std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(lines_of(device.ok("windows"))), sorted(lines_of(windows)));

  EXPECT_EQ(device.run("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));
}

// WaitTime 20000, StubbornCount 2, Reboot 1, nobody answering: the device
// goes low at 0 s, the cycle at 20 s asks, 40 s suspends, the cycle at 60 s
// counts without asking, 80 s asks to reboot and 100 s resets. The device
// is woken as soon as it is seen suspended.
TEST(Program, UnattendedLowBatteryEndsInASoftReset) {
  TempFolder temp;
  prepare_folder(temp.path(), /*reboot=*/true);
  KestruneRun device(temp.path());
  device.ok("power ac 0");
  device.ok("power percent 5");

  int low_box_at = -1, suspended_at = -1, reboot_box_at = -1, reset_at = -1;
  for (int second = 1; second <= 100 && reset_at < 0; ++second) {
    device.ok("clock advance 1000");
    const std::string windows = device.ok("windows");
    const int low_boxes = count_lines(windows, "STATIC \"Battery Low, Go To Sleep?\"");
    const int reboot_boxes =
        count_lines(windows, "STATIC \"Looks like the System won't come down, Reboot?\"");
    EXPECT_LE(low_boxes, 1) << "at " << second << " s";
    if (low_boxes == 1 && low_box_at < 0) low_box_at = second;
    if (reboot_boxes == 1 && reboot_box_at < 0) reboot_box_at = second;
    const std::string events = device.ok("device events");
    if (suspended_at < 0 && events.find(" suspend\n") != std::string::npos) {
      suspended_at = second;
      device.ok("device wake");
    }
    if (events.find(" reset\n") != std::string::npos) reset_at = second;
  }
  EXPECT_EQ(low_box_at, 20);
  EXPECT_EQ(suspended_at, 40);
  EXPECT_EQ(reboot_box_at, 80);
  EXPECT_EQ(reset_at, 100);
  // The program restarts on the same folder: a second readiness line, the
  // settings kept. The battery is as low as before the reset, so the new
  // run's first cycle counts it (from the 0 of its start) and asks again.
  ASSERT_TRUE(device.ready());
  EXPECT_EQ(device.value("Reboot"), "dword:00000001\n");
  EXPECT_NE(device.ok("power").find("\nBatteryLifePercent 5\n"), std::string::npos);
  EXPECT_EQ(device.value("StubbornCounter"), "dword:00000001\n");
  EXPECT_EQ(count_lines(device.ok("windows"), "STATIC \"Battery Low, Go To Sleep?\""), 1);
  EXPECT_EQ(device.value("StubbornCount"), "dword:00000002\n");

  const std::vector<std::string> log = lines_of(read_file(temp.path() + "/root/kestrune.txt"));
  for (const std::string& line : log) EXPECT_TRUE(stamped(line)) << line;
  auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(has("1/1/2026 0:0:20 > Asking user to shutdown"));
  EXPECT_TRUE(has("1/1/2026 0:0:40 > Device going to sleep"));
  EXPECT_TRUE(has("1/1/2026 0:1:0 > StubbornCount greater than 1, not asking"));
  EXPECT_TRUE(has("1/1/2026 0:1:20 > RebootMsg: Asking to Reboot"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "1/1/2026 0:0:0 > Asking user to shutdown"), 0);
  // The last start's first lines come right after the reset.
  const auto reset =
      std::find(log.begin(), log.end(), "1/1/2026 0:1:40 > Kestrune Is resetting device");
  ASSERT_NE(reset, log.end());
  ASSERT_GE(log.end() - reset, 3);
  EXPECT_EQ(reset[1], "1/1/2026 0:1:40 > =====================");
  EXPECT_EQ(reset[2], "1/1/2026 0:1:40 > Kestrune Starting");
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.ends_with("> Kestrune Starting"); }),
            2);
  EXPECT_EQ(device.run("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

TEST(Program, NoToTheLowBatteryPromptKeepsTheDeviceAwake) {
  TempFolder temp;
  prepare_folder(temp.path(), /*reboot=*/false);
  KestruneRun device(temp.path());
  device.ok("power ac 0");
  device.ok("power percent 5");
  device.ok("clock advance 20000");
  EXPECT_EQ(device.value("StubbornCounter"), "dword:00000001\n");
  const std::string pressed = device.run("press \"No\" in \"Kestrune\"");
  EXPECT_EQ(pressed.substr(pressed.size() - 3), "OK\n") << pressed;
  EXPECT_EQ(device.value("Ok2Sleep"), "dword:00000001\n");
  EXPECT_EQ(device.value("StubbornCounter"), "dword:00000000\n");
  EXPECT_EQ(count_lines(device.ok("windows"), "Battery Low"), 0);
  device.ok("clock advance 20000");
  EXPECT_EQ(device.ok("device events"), "");
  const std::string log = read_file(temp.path() + "/root/kestrune.txt");
  EXPECT_NE(log.find("1/1/2026 0:0:20 > NotifyBatt: You answered NO\n"), std::string::npos) << log;
  EXPECT_NE(log.find("1/1/2026 0:0:40 > Sleepmode is disabled\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Device going to sleep"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
