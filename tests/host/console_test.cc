/*
 * Drives the console's text commands against devices opened inside the test process and checks the
 * replies, mostly character for character. A command line goes in through execute, and the reply's
 * text() gives the output lines followed by OK, or one ERR line. Many tests then look past the
 * reply, at the Win32 calls a program would make or at the device's own accessors, to see that the
 * command took effect. The fixture serves tests content with a plain simulated device; those
 * needing another clock, storage, power source or settle limit open their own. Waiting commands
 * are tried against threads made with CreateThread, which keep the device busy, wake it at
 * intervals or suspend it.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "busy_device.h"
#include "device.h"
#include "device/kernel.h"
#include "device/power.h"
#include "device/storage.h"
#include "sim_device.h"
#include "storage/storage.h"
#include "support/device.h"
#include "support/temp_folder.h"

namespace host {
namespace {

using test_support::TempFolder;
using testing::open_sim_device;

// GoogleTest builds a new fixture for each TEST_F, so every such test starts with an empty folder,
// a clock at tick 0 and no events left by another test.
class ConsoleTest : public ::testing::Test {
 protected:
  // The order of the members matters: each is built from the one before. Destruction runs
  // backwards, so the console goes before the device it refers to, and the folder goes last.
  TempFolder folder_;
  std::unique_ptr<Device> device_ = open_sim_device(folder_.path());
  Console console_{*device_};

  // Only the text comes back. A test that needs the reply's other parts, such as after or lines,
  // has to call execute itself.
  std::string run(std::string_view line) { return console_.execute(line).text(); }
};

// Each line runs in order on one simulated device; "..." at the end of an
// expected reply matches any rest.
TEST_F(ConsoleTest, LinesAndTheirReplies) {
  // Rows depend on the rows above them. The advance of 1500 is why later rows show ticks 1500, and
  // clock set moves the local time but leaves the ticks alone. With stubborn on, device off is
  // recorded as ignored, so the device stays up for the rows that follow. The line is a
  // string_view with an explicit length where it holds a NUL: "power\0" with length 6 keeps the
  // NUL, which a plain literal would lose.
  const struct {
    std::string_view line;
    std::string reply;
  } script[] = {
      // Words and bytes.
      {"", "ERR empty command\n"},
      {"   \t ", "ERR empty command\n"},
      {"frobnicate", "ERR unknown command 'frobnicate' (try help)\n"},
      {"POWER", "ERR unknown command 'POWER' (try help)\n"},
      {std::string_view("power\0", 6), "ERR control character in line\n"},
      {"power \xff\xfe", "ERR line is not UTF-8 text\n"},
      {"help me", "ERR usage: help\n"},
      {"quit now", "ERR usage: quit\n"},
      // Power.
      {"power percent 5", "OK\n"},
      {"power ac 1", "OK\n"},
      {"power current -300", "OK\n"},
      {"power voltage 4150", "OK\n"},
      {"power capacity 1500", "OK\n"},
      {"power backup-percent 40", "OK\n"},
      {"power backup-voltage 2900", "OK\n"},
      {"power percent 255", "OK\n"},
      {"power percent 101", "ERR power percent: N must be 0..100 or 255, not '101'\n"},
      {"power percent 256", "ERR power percent: N must be 0..100 or 255, not '256'\n"},
      {"power percent -1", "ERR power percent: N must be 0..100 or 255, not '-1'\n"},
      {"power percent 5x", "ERR power percent: N must be 0..100 or 255, not '5x'\n"},
      {"power percent 0x5", "ERR power percent: N must be 0..100 or 255, not '0x5'\n"},
      {"power ac 3", "ERR power ac: 0|1|2|255 must be 0..2 or 255, not '3'\n"},
      {"power capacity 0", "ERR power capacity: MAH must be 1..4294967295, not '0'\n"},
      {"power current 1.5", "ERR power current: MA must be -2147483648..2147483647, not '1.5'\n"},
      {"power current 99999999999",
       "ERR power current: MA must be -2147483648..2147483647, not '99999999999'\n"},
      {"power current -2147483648", "OK\n"},
      {"power current -2147483649",
       "ERR power current: MA must be -2147483648..2147483647, not '-2147483649'\n"},
      {"power voltage 4294967296",
       "ERR power voltage: MV must be 0..4294967295, not '4294967296'\n"},
      {"power wattage 5",
       "ERR usage: power | ac 0|1|2|255 | percent N | current MA | voltage MV | capacity MAH | "
       "backup-percent N | backup-voltage MV\n"},
      {"power percent", "ERR usage: power percent N\n"},
      {"power percent 5 6", "ERR usage: power percent N\n"},
      // Clock.
      {"clock now", "ticks 0\nlocal 2026-01-01 00:00:00.000\nmode sim\nOK\n"},
      {"clock advance 1500", "OK\n"},
      {"clock now", "ticks 1500\nlocal 2026-01-01 00:00:01.500\nmode sim\nOK\n"},
      {"clock set 2028-02-29 10:00:00", "OK\n"},
      {"clock set 2027-06-15 12:34:56", "OK\n"},
      {"clock now", "ticks 1500\nlocal 2027-06-15 12:34:56.000\nmode sim\nOK\n"},
      {"clock set 2026-02-30 10:00:00",
       "ERR clock set: YYYY-MM-DD must be a real date, not '2026-02-30'\n"},
      {"clock set 2026-6-15 10:00:00",
       "ERR clock set: YYYY-MM-DD must be a real date, not '2026-6-15'\n"},
      {"clock set 2026-06-15 24:00:00",
       "ERR clock set: HH:MM:SS must be a time of day, not '24:00:00'\n"},
      {"clock set 2026-06-15 12-34-56",
       "ERR clock set: HH:MM:SS must be a time of day, not '12-34-56'\n"},
      {"clock set 2026-06-15", "ERR usage: clock set YYYY-MM-DD HH:MM:SS\n"},
      {"clock advance -5", "ERR clock advance: MS must be 0..31622400000, not '-5'\n"},
      {"clock advance 31622400001",
       "ERR clock advance: MS must be 0..31622400000, not '31622400001'\n"},
      {"clock", "ERR usage: clock now | set YYYY-MM-DD HH:MM:SS | advance MS\n"},
      {"settle", "OK\n"},
      {"settle 5", "ERR usage: settle\n"},
      // Device.
      {"device events", "OK\n"},
      {"device wake", "ERR the device is not suspended\n"},
      {"device stubborn 1", "OK\n"},
      {"device off", "OK\n"},
      {"device stubborn 0", "OK\n"},
      {"device stubborn 2", "ERR device stubborn: 0|1 must be 0..1, not '2'\n"},
      {"device stubborn", "ERR usage: device stubborn 0|1\n"},
      {"device off now", "ERR usage: device off\n"},
      {"device events", "1500 2027-06-15 12:34:56.000 ignored: stubborn device\nOK\n"},
      {"device", "ERR usage: device stubborn 0|1 | off | wake | reset | events\n"},
      // Registry and storage answer through their modules.
      {"registry set HKCU\\Software\\Tarnwick\\Kestrune\\Threshold dword:00000014", "OK\n"},
      {"registry get HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:00000014\nOK\n"},
      {"registry delete HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "OK\n"},
      {"registry get HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "ERR ..."},
      {"registry set HKCU\\X dword:zz", "ERR ..."},
      {"registry frob", "ERR ..."},
      {"registry dump", "REGEDIT4\n..."},
      // The console's words: a quoted PATH with an escaped quote, a VALUE
      // in the registry's own notation as the line has it.
      {"registry set \"HKCU\\Software\\Q\\a\\\"b\" dword:00000002", "OK\n"},
      {"registry get \"HKCU\\Software\\Q\\a\\\"b\"", "dword:00000002\nOK\n"},
      {"registry set \"HKCU\\Software\\Q\\two words\" \"say \\\"hi\\\"\\n\"", "OK\n"},
      {"registry get \"HKCU\\Software\\Q\\two words\"", "\"say \\\"hi\\\"\\n\"\nOK\n"},
      {"registry delete HKCU\\Software\\Q", "OK\n"},
      {"storage card add \"Storage Card\" 2048 1000", "OK\n"},
      {"storage list", "root total_kb ..."},
      {"storage card add Big 10 20", "ERR ..."},
      {"storage card remove Nope", "ERR ..."},
      {"storage card remove \"Storage Card\"", "OK\n"},
      {"storage",
       "ERR usage: storage list | card add NAME TOTAL_KB FREE_KB | card remove NAME | "
       "memory TOTAL_KB FREE_KB | root TOTAL_KB\n"},
      {"storage card add X 1", "ERR usage: storage card add NAME TOTAL_KB FREE_KB\n"},
      {"storage card add X 10 many",
       "ERR storage card add: FREE_KB must be 0..18446744073709551615, not 'many'\n"},
      {"storage card add X -1 0",
       "ERR storage card add: TOTAL_KB must be 0..18446744073709551615, not '-1'\n"},
      {"storage list now", "ERR usage: storage list\n"},
      {"storage card", "ERR usage: storage ..."},
      // A group's rows make its usage; a word past a row's name is an argument.
      {"theme", "ERR usage: theme taskbar-colour RRGGBB\n"},
      {"theme taskbar-color 00ff00", "ERR usage: theme taskbar-colour RRGGBB\n"},
      {"guest", "ERR usage: guest find-window [class C] [title T] | foreground HANDLE\n"},
      {"guest find-window class NoSuchClass", "window none\nOK\n"},
      {"guest find-window class", "ERR usage: guest ..."},
      {"guest foreground 0",
       "ERR guest foreground: HANDLE must be a window handle (0x and hexadecimal digits, or a "
       "decimal), not '0'\n"},
      {"text 0x",
       "ERR text: HANDLE must be a window handle (0x and hexadecimal digits, or a decimal), not "
       "'0x'\n"},
      {"text 0x00000000",
       "ERR text: HANDLE must be a window handle (0x and hexadecimal digits, or a decimal), not "
       "'0x00000000'\n"},
      {"text 0x10000000000000000",
       "ERR text: HANDLE must be a window handle (0x and hexadecimal digits, or a decimal), not "
       "'0x10000000000000000'\n"},
      {"text 0xFFFFFFF0", "ERR text: no window 0xFFFFFFF0\n"},
  };
  // EXPECT and not ASSERT: a wrong reply is reported with its line, and the remaining rows still
  // run.
  for (const auto& step : script) {
    const std::string reply = run(step.line);
    const std::string& want = step.reply;
    // The size is tested first, since want.size() - 3 would wrap round for a shorter string.
    // "REGEDIT4\n..." thus compares the first 9 characters, and "ERR ..." the first 4. A reply
    // shorter than the prefix yields a shorter substr and fails.
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0)
      EXPECT_EQ(reply.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << step.line;
    else
      EXPECT_EQ(reply, want) << step.line;
  }
}

// Sets two figures by command and reads them back twice, once in the console's listing and once
// through the call a program makes. BatteryChemistry is looked for by name only, because the test
// does not set it.
TEST_F(ConsoleTest, PowerListsEveryFieldWithTheSetFigures) {
  run("power percent 5");
  run("power ac 0");
  const std::string reply = run("power");
  EXPECT_NE(reply.find("ACLineStatus 0\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("BatteryLifePercent 5\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("BatteryChemistry "), std::string::npos) << reply;
  EXPECT_EQ(reply.substr(reply.size() - 3), "OK\n");
  SYSTEM_POWER_STATUS_EX status{};
  // TRUE asks for the latest figures and not for cached ones.
  ASSERT_TRUE(GetSystemPowerStatusEx(&status, TRUE));
  EXPECT_EQ(status.BatteryLifePercent, 5) << "the program sees what the console set";
}

// The README's command list, one command a line, names every row of the
// table with its arguments, in the same order; each row's help text begins
// the README's description of it (which may say more).
TEST(ConsoleHelp, TheReadmeListsTheCommandsHelpLists) {
  // A README that cannot be opened stops the test here, where the message names the path, and not
  // later as an empty list.
  std::ifstream readme(KESTRUNE_README);
  ASSERT_TRUE(readme) << KESTRUNE_README;
  std::vector<std::string> listed, described;
  std::string line;
  bool in_list = false;
  while (std::getline(readme, line)) {
    if (line.find("Commands (the same list as `help`") != std::string::npos) {
      in_list = true;
      // The marker line is skipped itself, so that only what follows it is read as commands.
      continue;
    }
    if (!in_list) continue;
    // A blank line ends the list only once a command has been read, which lets a blank line stand
    // between the marker and the first command.
    if (line.empty() && !listed.empty()) break;
    // Lines indented by less than four spaces, or with nothing after them, are no part of the
    // list.
    if (line.size() <= 4 || line.compare(0, 4, "    ") != 0) continue;
    // A command starts in column 4; its description follows after two
    // spaces or more, and goes on in the lines indented deeper.
    const size_t text = line.find_first_not_of(' ');
    if (text == 4) {
      // Single spaces belong to the form and only a double space ends it. In "    tap X Y   touch"
      // the gap is found at 11, so the form is the 7 characters from column 4, "tap X Y". Without
      // a gap the count is far too large and substr stops at the end of the line, which makes the
      // whole line the form.
      const size_t gap = line.find("  ", 4);
      listed.push_back(line.substr(4, gap - 4));
      // A form alone on its line starts with an empty description, to be filled by the deeper
      // lines below it.
      described.push_back(gap == std::string::npos ? ""
                                                   : line.substr(line.find_first_not_of(' ', gap)));
    } else if (!described.empty()) {
      // Wrapped lines are joined by one space, so the text can be compared with the table's
      // one-line help. An empty description gets no leading space.
      described.back() += (described.back().empty() ? "" : " ") + line.substr(text);
    }
  }
  std::vector<std::string> forms;
  for (const Console::Command& c : Console::commands()) forms.push_back(Console::form_of(c));
  EXPECT_EQ(listed, forms);
  // The loop below uses one index for described, forms and the table, so unequal sizes have to
  // stop the test here.
  ASSERT_EQ(described.size(), Console::commands().size());
  for (size_t i = 0; i < described.size(); ++i) {
    const std::string_view help = Console::commands()[i].help;
    EXPECT_TRUE(described[i].starts_with(help))
        << forms[i] << ": help \"" << help << "\", README \"" << described[i] << "\"";
  }
  // `help` prints one line a row, its form first.
  const std::vector<std::string> help = Console::help_lines();
  ASSERT_EQ(help.size(), forms.size());
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // that the row starts with its form.
  for (size_t i = 0; i < help.size(); ++i) EXPECT_EQ(help[i].rfind(forms[i], 0), 0u) << help[i];
}

TEST_F(ConsoleTest, HelpAndQuit) {
  const ConsoleReply help = console_.execute("help");
  EXPECT_TRUE(help.ok());
  EXPECT_EQ(help.lines, Console::help_lines());
  // One row is spelled out in full to pin the padding between a form and its help text.
  EXPECT_EQ(help.lines.front(), "help                                  this list");
  const ConsoleReply quit = console_.execute("quit");
  EXPECT_EQ(quit.text(), "OK\n");
  // The wish to end travels in after and not in the text: quit answers a plain OK like other
  // commands, so a caller that reads only the text cannot tell them apart.
  EXPECT_EQ(quit.after, ConsoleReply::After::quit);
}

// Runs on a thread of the simulated program and presses and releases the off key, so that the
// suspend comes from the program's side and not from the console's device off.
DWORD WINAPI press_power_key(LPVOID) {
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);
  return 0;
}

// The two events tell the story in device time: the suspend at 0, then 60000 ms passing while the
// device is down, then the wake stamped 60000, one minute later in local time too.
TEST_F(ConsoleTest, SuspendedByTheProgramWokenByTheConsole) {
  HANDLE thread = CreateThread(nullptr, 0, press_power_key, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Settling lets the key press take effect before any time passes. Without it the advance would
  // race the new thread, and the suspend could carry a later tick than 0.
  EXPECT_EQ(run("settle"), "OK\n");
  EXPECT_EQ(run("clock advance 60000"), "OK\n") << "device time runs while it is down";
  EXPECT_EQ(run("device wake"), "OK\n");
  // Checked after the wake, so that the thread has a running device to finish on.
  EXPECT_TRUE(test_support::thread_ended(thread));
  CloseHandle(thread);
  EXPECT_EQ(run("device events"),
            "0 2026-01-01 00:00:00.000 suspend\n"
            "60000 2026-01-01 00:01:00.000 wake\n"
            "OK\n");
}

// Gives the device figures that differ from a fresh one's, resets it, then opens a second device
// on the same folder with the carried state and expects the same figures there.
TEST_F(ConsoleTest, ResetRecordsAndCallsTheHostsRestart) {
  // The handler keeps a reference to this counter. The device is destroyed further down, while the
  // counter is still in scope.
  std::atomic<int> restarts{0};
  device_->set_restart_handler([&] { ++restarts; });
  run("clock advance 2000");
  run("power percent 5");
  run("power ac 0");
  run("power capacity 900");
  run("power current -300");
  run("power voltage 4150");
  run("power backup-percent 40");
  run("power backup-voltage 2900");
  run("device stubborn 1");
  run("storage memory 32768 1024");
  run("storage root 16384");
  // Taken before the reset, as the yardstick for the second device: its whole power listing has to
  // equal this text, field by field.
  const std::string power_before = run("power");
  EXPECT_EQ(run("device reset"), "OK\n");
  // The reset calls the handler once and leaves this device object usable, as the next command
  // shows.
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(run("device events"), "2000 2026-01-01 00:00:02.000 reset\nOK\n");
  // What a reset carries over: time, history and the battery go on in the
  // next run; a reset does not recharge the battery.
  const CarriedState carried = device_->carry();
  // The state is read while the first device still exists. It holds the 2000 ms advanced above,
  // not a count that starts again.
  EXPECT_EQ(carried.device_ms, 2000u);
  // The first device has to be gone before the next opens on the same folder. From here on
  // console_ and run() refer to a destroyed device, so the rest of the test uses a Console of its
  // own.
  device_.reset();
  std::unique_ptr<Device> next;
  {
    DeviceOptions options;
    options.clock = DeviceOptions::Clock::sim;
    // The third argument is what makes this a continuation: the carried state comes in beside the
    // files of the same folder.
    auto opened = Device::open(options, DeviceFiles::in(folder_.path(), ""), &carried);
    ASSERT_TRUE(opened) << opened.error().message();
    next = std::move(opened).value();
  }
  Console console(*next);
  const std::string power = console.execute("power").text();
  EXPECT_EQ(power, power_before);
  EXPECT_NE(power.find("\nBatteryLifePercent 5\n"), std::string::npos) << power;
  EXPECT_NE(power.find("ACLineStatus 0\n"), std::string::npos) << power;
  EXPECT_NE(power.find("BackupBatteryVoltage 2900\n"), std::string::npos) << power;
  // The limit set by storage root is carried over in full, and the store reports all of it as
  // free.
  EXPECT_EQ(console.execute("storage list").text(), "root total_kb 16384 free_kb 16384\nOK\n");
  MEMORYSTATUS memory{};
  GlobalMemoryStatus(&memory);
  // The command took KB and the program sees bytes: 32768 KB is 32 << 20 and 1024 KB is 1 << 20.
  EXPECT_EQ(memory.dwTotalPhys, 32u << 20);
  EXPECT_EQ(memory.dwAvailPhys, 1u << 20);
  EXPECT_TRUE(next->actions().stubborn());
  EXPECT_EQ(next->simulated_power()->capacity(), 900u);
  // Ticks and local time both go on from the reset, two seconds after the start of the first run.
  EXPECT_EQ(console.execute("clock now").text(),
            "ticks 2000\nlocal 2026-01-01 00:00:02.000\nmode sim\nOK\n");
  // The history holds the reset once: opening the second device adds no event of its own.
  EXPECT_EQ(console.execute("device events").text(), "2000 2026-01-01 00:00:02.000 reset\nOK\n");
}

// A thread that spins keeps the device from settling, so commands that wait for it must give up
// after the console's limit instead of hanging.
TEST(ConsoleDevice, SettleAndAdvanceGiveUpOnABusyDevice) {
  std::atomic<bool> spinning{true};
  TempFolder folder;
  std::unique_ptr<Device> device = open_sim_device(folder.path());
  // The limit is 20 ms of host time, short because the test sits through it in full for each
  // command that gives up.
  Console console(*device, std::chrono::milliseconds(20));
  HANDLE thread = CreateThread(nullptr, 0, testing::spin_while, &spinning, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(console.execute("settle").text(), "ERR the device did not settle\n");
  EXPECT_EQ(console.execute("clock advance 10").text(),
            "ERR clock advance: the device did not settle\n");
  // The thread reads this flag through a pointer to a local, so it must be cleared and the thread
  // seen to end before the test returns. The settle afterwards shows that giving up did no lasting
  // harm to the console.
  spinning = false;
  EXPECT_TRUE(test_support::thread_ended(thread));
  CloseHandle(thread);
  EXPECT_EQ(console.execute("settle").text(), "OK\n");
}

// Gives an advance something to stop for every 10 ms of device time. At that pace 31622400000 ms
// means 3162240000 wakes, so the advance is still running when the test cancels it.
DWORD WINAPI tick_forever(LPVOID) {
  for (;;) Sleep(10);
}

// The reply of `line`, run on a thread of its own, within `limit` of host
// time (a bound against a hang): "<no reply>" past it.
std::string reply_within(Console& console, std::string line, std::chrono::milliseconds limit,
                         std::function<void()> meanwhile = {},
                         std::shared_ptr<Cancellation> cancel = std::make_shared<Cancellation>()) {
  // The promise is shared with the thread, because after a timeout this function returns while the
  // command may still be running and has yet to store its reply. The console is held by reference
  // only, so it must outlive the command.
  auto reply = std::make_shared<std::promise<std::string>>();
  std::future<std::string> got = reply->get_future();
  // Detached and not joined: a join would wait for the very hang that the limit is there to catch.
  std::thread([&console, line, reply, cancel] {
    reply->set_value(console.execute(line, *cancel).text());
  }).detach();
  // Runs on the caller's thread once the command's thread has been started. The limit begins to
  // count only when it returns.
  if (meanwhile) meanwhile();
  if (got.wait_for(limit) != std::future_status::ready) return "<no reply>";
  return got.get();
}

// A cancellation cuts every wait of a command short: a long advance under
// way, and a settle on a busy device and a hold given a cancelled one
// answer at once.
TEST(ConsoleDevice, ACancellationEndsEveryWait) {
  std::atomic<bool> spinning{true};
  TempFolder folder;
  std::unique_ptr<Device> device = open_sim_device(folder.path());
  // The settle limit of 60 s is longer than the 20 s allowed for each reply, so an answer in time
  // can come only from the cancellation and not from the limit running out.
  Console console(*device, std::chrono::seconds(60));
  HANDLE ticker = CreateThread(nullptr, 0, tick_forever, nullptr, 0, nullptr);
  ASSERT_NE(ticker, nullptr);
  // One token serves all three commands. It stays cancelled after the first, which is how the
  // settle and the hold below are given one that is already cancelled.
  auto cancel = std::make_shared<Cancellation>();
  const std::string advance = reply_within(
      console, "clock advance 31622400000", std::chrono::seconds(20),
      [&] {
        // Once the advance is under way.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Device time reaching 1000 ms proves that the advance has begun. The 10 s of host time
        // bounds the loop in case it never does.
        while (device->clock().now() < 1000 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        cancel->cancel("the device is ending");
      },
      cancel);
  EXPECT_EQ(advance, "ERR clock advance: interrupted: the device is ending\n");
  // The advance stopped short of its target, so the reply was no late report of a finished
  // command.
  EXPECT_LT(device->clock().now(), 31622400000u);
  // Without a busy thread the settle could succeed by itself and prove nothing about the
  // cancellation.
  HANDLE spinner = CreateThread(nullptr, 0, testing::spin_while, &spinning, 0, nullptr);
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(reply_within(console, "settle", std::chrono::seconds(20), {}, cancel),
            "ERR interrupted: the device is ending\n");
  EXPECT_EQ(reply_within(console, "hold 10 10 5000", std::chrono::seconds(20), {}, cancel),
            "ERR hold: interrupted: the device is ending\n");
  spinning = false;
  EXPECT_TRUE(test_support::thread_ended(spinner));
  CloseHandle(spinner);
  // This gives up the handle without ending the thread, which has no way out of its loop.
  CloseHandle(ticker);
}

// The shell of a suspended device is frozen: the theme is posted to it, the
// console answers, and the colour is there once the device wakes.
TEST_F(ConsoleTest, ASuspendedDeviceTakesAThemeAndAnswers) {
  EXPECT_EQ(run("device off"), "OK\n");
  // Run with a time bound because a console that waited for the frozen shell would never answer.
  // The test then fails with "<no reply>" instead of hanging.
  EXPECT_EQ(reply_within(console_, "theme taskbar-colour 00ff00", std::chrono::seconds(10)),
            "OK\n");
  EXPECT_EQ(run("device wake"), "OK\n");
  // The colour is read only after the woken shell has had the chance to handle the posted theme.
  EXPECT_EQ(run("settle"), "OK\n");
  EXPECT_EQ(device_->shell().taskbar_colour(), RGB(0x00, 0xFF, 0x00));
}

// The settle limit holds for each step of an advance, not for the whole:
// 30 steps of 25 ms of work each pass a 500 ms limit in all.
TEST(ConsoleDevice, TheSettleLimitHoldsForEachStepOfAnAdvance) {
  // 30 times 25 ms is 750 ms of work, more than the limit, while one step needs only a twentieth
  // of it. A limit counted over the whole advance would therefore fail here.
  std::atomic<bool> working{true};
  TempFolder folder;
  std::unique_ptr<Device> device = open_sim_device(folder.path());
  Console console(*device, std::chrono::milliseconds(500));
  HANDLE worker = CreateThread(nullptr, 0, testing::work_after_each_wake, &working, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(console.execute("clock advance 3000").text(), "OK\n");
  EXPECT_EQ(device->clock().now(), 3000u);
  CloseHandle(worker);
}

// A folder name with a line feed and a DEL, in the reason of a failed
// registry write: the reply stays one line, the name readable in it.
TEST(ConsoleDevice, ControlCharactersInAReasonAreQuoted) {
  TempFolder temp;
  const std::string folder = temp.path() + "/line\nfeed\x7f";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::unique_ptr<Device> device = open_sim_device(folder);
  Console console(*device);
  // Makes registry writes fail as on a full disk, without needing one. The expected text takes its
  // reason from strerror, so it does not depend on the host's wording.
  device->registry().fail_writes(ENOSPC);
  // The line feed comes back as a backslash and n, and the DEL as \x7F with capital digits. Left
  // raw, the line feed would split the ERR line in two.
  EXPECT_EQ(console.execute("registry set HKCU\\Software\\X\\Y dword:00000001").text(),
            "ERR cannot write " + temp.path() +
                "/line\\nfeed\\x7F/registry.reg: " + std::strerror(ENOSPC) + "\n");
}

// All three figures are in bytes, whereas the console's commands take KB.
struct Figures {
  uint64_t memory_total, memory_free, store_total;
};

// These calls name no device: they answer for the one open in this process, so a device has to be
// open when this is called.
Figures device_figures() {
  MEMORYSTATUS memory{};
  GlobalMemoryStatus(&memory);
  ULARGE_INTEGER available{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(L"\\", &available, &total, &free));
  return {memory.dwTotalPhys, memory.dwAvailPhys, total.QuadPart};
}

// A simulated device is a handheld, not this computer: 64 MB of memory and
// 64 MB of store unless the console says otherwise, kept across a reset.
TEST_F(ConsoleTest, AHandheldsMemoryAndStore) {
  Figures f = device_figures();
  EXPECT_EQ(f.memory_total, 64u << 20);
  EXPECT_EQ(f.memory_free, 40u << 20);
  EXPECT_EQ(f.store_total, 64u << 20);
  EXPECT_EQ(run("storage list"), "root total_kb 65536 free_kb 65536\nOK\n");
  EXPECT_EQ(run("storage memory 32768 1024"), "OK\n");
  EXPECT_EQ(run("storage root 16384"), "OK\n");
  f = device_figures();
  EXPECT_EQ(f.memory_total, 32u << 20);
  EXPECT_EQ(f.memory_free, 1u << 20);
  EXPECT_EQ(f.store_total, 16u << 20);
  // Each line breaks a different rule, such as more free than total, a total of zero, a missing or
  // spare word, or a negative figure. 18014398509481984 is 2 to the 54th: as KB it fits 64 bits,
  // but times 1024 it is 2 to the 64th and does not.
  for (const char* bad : {"storage memory 100 200", "storage memory 0 0", "storage memory 10",
                          "storage memory -1 0", "storage memory 18014398509481984 0",
                          "storage root 0", "storage root x", "storage root 1 2"})
    EXPECT_EQ(run(bad).substr(0, 4), "ERR ") << bad;
  EXPECT_EQ(run("storage memory 100 200"), "ERR storage memory: FREE_KB is more than TOTAL_KB\n");
  // Read after all the refused lines, so it also shows that none of them changed the figures set
  // before.
  const CarriedState carried = device_->carry();
  EXPECT_EQ(carried.memory, (storage::MemoryFigures{32u << 20, 1u << 20}));
  EXPECT_EQ(carried.root_limit_bytes, 16u << 20);
}

// With storage taken from the host there are no simulated figures: the program sees this
// computer's memory, the commands that would change it are refused, and a reset has nothing to
// carry.
TEST(ConsoleDevice, StorageHostReportsThisComputersFigures) {
  TempFolder folder;
  DeviceOptions options;
  options.storage = DeviceOptions::Storage::host;
  std::unique_ptr<Device> device = open_sim_device(folder.path(), options);
  Console console(*device);
  const Figures f = device_figures();
  // The expectation is capped at 4294967295 bytes, the largest total a 32-bit size can tell.
  EXPECT_EQ(f.memory_total,
            std::min<uint64_t>(storage::memory_status(std::nullopt).dwTotalPhys, UINT32_MAX));
  // Differs from the simulated default, so the option did take effect.
  EXPECT_NE(f.memory_total, 64u << 20);
  EXPECT_EQ(console.execute("storage memory 100 50").text(),
            "ERR storage memory: the figures are this computer's (--storage host)\n");
  EXPECT_EQ(console.execute("storage root 100").text(),
            "ERR storage root: the figures are this computer's (--storage host)\n");
  const CarriedState carried = device->carry();
  EXPECT_EQ(carried.memory, std::nullopt);
  EXPECT_EQ(carried.root_limit_bytes, std::nullopt);
}

TEST(ConsoleDevice, OtherSourcesAndBackEndsRefuseWhatTheyCannotDo) {
  TempFolder folder;
  DeviceOptions options;
  options.power = DeviceOptions::Power::sysfs;
  // A folder that does not exist: the power source has nothing to read, and the line status below
  // comes out as 255, the value for unknown.
  options.power_supply_root = folder.path() + "/no-such-supply";
  options.actions = DeviceOptions::Actions::none;
  std::unique_ptr<Device> device = open_sim_device(folder.path(), options);
  Console console(*device);
  EXPECT_EQ(console.execute("power percent 5").text(),
            "ERR power percent: the power source is not simulated\n");
  // The 18 characters are the whole first line and the first letter of the next, so the exact
  // value is checked and more fields must follow. Reading works on a source that refuses to be
  // set.
  EXPECT_EQ(console.execute("power").text().substr(0, 18), "ACLineStatus 255\nB");
  // Error 50 is ERROR_NOT_SUPPORTED, the answer of a device opened with no actions.
  EXPECT_EQ(console.execute("device reset").text(), "ERR reset refused (error 50)\n");
}

TEST(ConsoleDevice, RealClockCannotBeAdvanced) {
  TempFolder folder;
  // Default options leave the clock real, so the device is opened directly and not through the
  // helper for simulated ones.
  auto opened = Device::open(DeviceOptions{}, DeviceFiles::in(folder.path(), ""));
  ASSERT_TRUE(opened) << opened.error().message();
  Console console(**opened);
  EXPECT_EQ(console.execute("clock advance 5").text(),
            "ERR clock advance: the clock is real (start with --clock sim)\n");
  // Settling needs no simulated clock, so it still works here.
  EXPECT_EQ(console.execute("settle").text(), "OK\n");
}

TEST(ConsoleDevice, BrokenRegistryFileIsReportedAndKept) {
  TempFolder folder;
  const std::string file = folder.path() + "/registry.reg";
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // before the device reads it.
  std::ofstream(file) << "this is not a registry\n";
  DeviceOptions options;
  const auto opened = Device::open(options, DeviceFiles::in(folder.path(), ""));
  // Opening has to fail outright. Starting with an empty registry instead could overwrite the
  // user's file at the next write.
  ASSERT_FALSE(opened);
  // The message begins with the path, so the user learns which file to mend.
  EXPECT_EQ(opened.error().message().rfind(file, 0), 0u) << opened.error().message();
  EXPECT_EQ(test_support::read_file(file), "this is not a registry\n");
}

}  // namespace
}  // namespace host
