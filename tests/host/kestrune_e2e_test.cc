// The kestrune executable from the outside: options, the device folder,
// the console over its socket, a reset, and the ways it ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "console_client.h"
#include "kestrune_process.h"
#include "support/temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;
using testing::ConsoleClient;
using testing::KestruneProcess;
using testing::run_to_end;

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Kestrune, RunsTheConsoleResetsAndQuits) {
  TempFolder temp;
  const std::string dir = temp.path() + "/state/kestrune";
  const std::string sock = dir + "/console.sock";
  KestruneProcess device({"--clock", "sim", "--device-dir", dir});
  ASSERT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(sock), 0600u);

  ConsoleClient client(sock);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.command("power percent 5"), "OK\n");
  EXPECT_NE(client.command("power").find("\nBatteryLifePercent 5\n"), std::string::npos);
  EXPECT_EQ(
      client.command("registry set HKCU\\Software\\Tarnwick\\Kestrune\\Threshold dword:00000007"),
      "OK\n");
  EXPECT_EQ(client.command("clock advance 2500"), "OK\n");

  // A second start on the same folder is a guest of this device, not a
  // second device: the program there brings the first one's forward and
  // ends; the first keeps going.
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "sim", "--device-dir", dir}, &error), 0);
  EXPECT_EQ(error, "");

  // A reset re-executes the same process; this connection and the line
  // sent with the reset carry over, and so do time, history and registry.
  ASSERT_TRUE(client.send_bytes("device reset\nclock now\n"));
  EXPECT_EQ(client.read_reply(), "OK\n");
  EXPECT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  EXPECT_EQ(client.read_reply(), "ticks 2500\nlocal 2026-01-01 00:00:02.500\nmode sim\nOK\n");
  EXPECT_EQ(client.command("device events"), "2500 2026-01-01 00:00:02.500 reset\nOK\n");
  EXPECT_NE(client.command("power").find("\nBatteryLifePercent 5\n"), std::string::npos);
  EXPECT_EQ(client.command("registry get HKCU\\Software\\Tarnwick\\Kestrune\\Threshold"),
            "dword:00000007\nOK\n");
  ConsoleClient fresh(sock);
  EXPECT_EQ(fresh.command("clock now").substr(0, 11), "ticks 2500\n");

  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_TRUE(fs::exists(dir + "/registry.reg"));
}

// A reset carries every connection over whole, however much is in flight
// on it: unfinished lines of many connections, and replies of megabytes
// nobody has read yet.
TEST(Kestrune, AResetCarriesEveryConnectionWhateverIsInFlight) {
  TempFolder temp;
  const std::string sock = temp.path() + "/console.sock";
  KestruneProcess device({"--clock", "sim", "--device-dir", temp.path()});
  ASSERT_NE(device.stdout_line(), "");
  std::vector<std::unique_ptr<ConsoleClient>> unfinished;
  for (int i = 0; i < 16; ++i) {
    unfinished.push_back(std::make_unique<ConsoleClient>(sock));
    ASSERT_TRUE(unfinished.back()->send_bytes("settle" + std::string(4000, ' ')));
  }
  ConsoleClient unread(sock);
  std::string dumps;
  for (int i = 0; i < 200; ++i) dumps += "help\n";
  ASSERT_TRUE(unread.send_bytes(dumps));
  ConsoleClient client(sock);
  EXPECT_EQ(client.command("settle"), "OK\n");
  ASSERT_TRUE(client.send_bytes("device reset\n"));
  EXPECT_EQ(client.read_reply(), "OK\n");
  EXPECT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  EXPECT_EQ(client.command("clock now").substr(0, 8), "ticks 0\n");
  for (auto& c : unfinished) EXPECT_EQ(c->command(""), "OK\n");
  const std::string help = client.command("help");
  for (int i = 0; i < 200; ++i) ASSERT_EQ(unread.read_reply(), help) << i;
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

// The variable a reset leaves for the next run, set by someone else: said,
// and the start goes on as a fresh one.
TEST(Kestrune, AStrayResetStateIsIgnored) {
  TempFolder temp;
  for (const char* value : {"0", "junk", "99"}) {
    setenv("KESTRUNE_RESET_STATE", value, 1);
    KestruneProcess device({"--clock", "sim", "--device-dir", temp.path()});
    unsetenv("KESTRUNE_RESET_STATE");
    ASSERT_EQ(device.stdout_line(), "kestrune: device console on " + temp.path() + "/console.sock");
    ConsoleClient client(temp.path() + "/console.sock");
    EXPECT_EQ(client.command("device events"), "OK\n");
    EXPECT_EQ(client.command("quit"), "OK\n");
    EXPECT_EQ(device.stderr_text(),
              "kestrune: KESTRUNE_RESET_STATE names no reset state; ignored\n");
    EXPECT_EQ(device.wait_exit(), 0);
  }
}

TEST(Kestrune, StopSignalsEndTheDeviceCleanly) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempFolder temp;
    KestruneProcess device({"--clock", "sim", "--device-dir", temp.path()});
    ASSERT_NE(device.stdout_line(), "");
    kill(device.pid(), signal_number);
    EXPECT_EQ(device.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));
  }
}

// A service manager's end of NOTIFY_SOCKET: a datagram socket whose
// messages are read with a deadline.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path)
      : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~NotifySocket() { close(fd_); }
  // The next message, or "" when none comes within ten seconds.
  std::string next() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return "";
    char message[256];
    const ssize_t n = recv(fd_, message, sizeof message, 0);
    return n > 0 ? std::string(message, static_cast<size_t>(n)) : "";
  }

 private:
  int fd_;
};

// Started as a Type=notify service, the device says it is ready once its
// console answers and that it stops when it ends; a second start, that it
// is done.
TEST(Kestrune, TellsAServiceManagerWhenReadyAndWhenStopping) {
  TempFolder temp;
  NotifySocket manager(temp.path() + "/notify");
  setenv("NOTIFY_SOCKET", (temp.path() + "/notify").c_str(), 1);
  KestruneProcess device({"--clock", "sim", "--device-dir", temp.path() + "/dev"});
  unsetenv("NOTIFY_SOCKET");
  ASSERT_NE(device.stdout_line(), "");
  EXPECT_EQ(manager.next(), "READY=1");
  // Started again as a service (Type=notify), as the user unit is while the
  // autostart entry's device runs: this start is done, and says so.
  setenv("NOTIFY_SOCKET", (temp.path() + "/notify").c_str(), 1);
  std::string error;
  EXPECT_EQ(run_to_end({"--background", "--device-dir", temp.path() + "/dev"}, &error), 0);
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(error, "");
  EXPECT_EQ(manager.next(), "READY=1");
  ConsoleClient client(temp.path() + "/dev/console.sock");
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(manager.next(), "STOPPING=1");
  EXPECT_EQ(device.wait_exit(), 0);
}

// A console command never waits without a bound on a device thread: a
// suspended device answers, and a stop signal ends the device even while a
// command is waiting for it.
TEST(Kestrune, ASuspendedDeviceAnswersAndAStopSignalAlwaysEndsIt) {
  TempFolder temp;
  const std::string sock = temp.path() + "/console.sock";
  KestruneProcess device({"--clock", "sim", "--device-dir", temp.path()});
  ASSERT_NE(device.stdout_line(), "");
  ConsoleClient client(sock), busy(sock);
  EXPECT_EQ(client.command("device off"), "OK\n");
  EXPECT_EQ(client.command("theme taskbar-colour 00ff00"), "OK\n");
  EXPECT_EQ(client.command("device wake"), "OK\n");
  EXPECT_EQ(client.command("settle"), "OK\n");
  // A year of device time takes a while; the signal does not wait for it.
  // The device goes down first: commands run one at a time, so one sent
  // after the advance would wait behind it.
  EXPECT_EQ(client.command("device off"), "OK\n");
  ASSERT_TRUE(busy.send_bytes("clock advance 31622400000\n"));
  kill(device.pid(), SIGTERM);
  EXPECT_EQ(device.wait_exit(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(fs::exists(sock));
}

TEST(Kestrune, StaleSocketOfACrashedRunIsReplaced) {
  TempFolder temp;
  const std::string sock = temp.path() + "/console.sock";
  {
    KestruneProcess crashed({"--clock", "sim", "--device-dir", temp.path()});
    ASSERT_NE(crashed.stdout_line(), "");
    kill(crashed.pid(), SIGKILL);
    EXPECT_EQ(crashed.wait_exit(), 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::exists(sock)) << "a killed run leaves its socket";
  KestruneProcess device({"--clock", "sim", "--device-dir", temp.path()});
  ASSERT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  ConsoleClient client(sock);
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

// The folder, not only its socket, is the device's: a second device with a
// console of its own is refused and leaves nothing behind.
TEST(Kestrune, OneDeviceAFolderWhateverItsConsole) {
  TempFolder temp, elsewhere;
  const std::string other = elsewhere.path() + "/other.sock";
  KestruneProcess device({"--clock", "sim", "--device-dir", temp.path()});
  ASSERT_NE(device.stdout_line(), "");
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "sim", "--device-dir", temp.path(), "--console", other}, &error),
            1);
  EXPECT_EQ(error, "kestrune: another device is running on " + temp.path() + "\n");
  EXPECT_FALSE(fs::exists(other));
  ConsoleClient client(temp.path() + "/console.sock");
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

// --version reads the program's own version resource; --help is the whole
// option table; neither starts a device.
TEST(Kestrune, VersionAndHelpAnswerOnStdout) {
  KestruneProcess version({"--version"});
  EXPECT_EQ(version.stdout_line(), "kestrune 2.1.0.0");
  EXPECT_EQ(version.stdout_line(), "");
  EXPECT_EQ(version.wait_exit(), 0);

  KestruneProcess help({"--help"});
  EXPECT_EQ(help.stdout_line().rfind("usage: kestrune [--device-dir DIR]", 0), 0u);
  std::string text;
  for (int i = 0; i < 40; ++i) text += help.stdout_line() + "\n";  // "" after the end
  EXPECT_NE(text.find("\n  --console PATH       console socket"), std::string::npos) << text;
  EXPECT_EQ(help.wait_exit(), 0);
}

// A link at console.sock leads to another device's socket: the start does
// not become that device's guest. A folder open to others is refused.
TEST(Kestrune, ALinkedSocketAndAFolderOpenToOthersAreRefused) {
  TempFolder temp, other;
  KestruneProcess device({"--clock", "sim", "--device-dir", other.path()});
  ASSERT_NE(device.stdout_line(), "");
  const std::string sock = temp.path() + "/console.sock";
  fs::create_symlink(other.path() + "/console.sock", sock);
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "sim", "--device-dir", temp.path()}, &error), 1);
  EXPECT_EQ(error, "kestrune: console socket " + sock + ": is a symbolic link; refused\n");
  EXPECT_TRUE(fs::is_symlink(sock));
  fs::remove(sock);

  ASSERT_EQ(chmod(temp.path().c_str(), 0777), 0);
  EXPECT_EQ(run_to_end({"--clock", "sim", "--device-dir", temp.path()}, &error), 1);
  EXPECT_EQ(error, "kestrune: device folder " + temp.path() +
                       ": open to others (mode 0777); refused (chmod 700 it)\n");
  EXPECT_FALSE(fs::exists(sock));
  ConsoleClient client(other.path() + "/console.sock");
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

// A root/ linked to a folder that is not the user's own, where the device's
// files and its event log would go, is refused before the device starts.
TEST(Kestrune, ARootLinkedOutOfTheUsersOwnIsRefused) {
  TempFolder temp, open;
  ASSERT_EQ(chmod(open.path().c_str(), 0777), 0);
  fs::create_symlink(open.path(), temp.path() + "/root");
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "sim", "--device-dir", temp.path()}, &error), 1);
  EXPECT_EQ(error, "kestrune: device root " + temp.path() + "/root -> " + open.path() +
                       ": open to others (mode 0777); refused (chmod 700 it)\n");
  EXPECT_TRUE(fs::is_empty(open.path()));
  EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));
}

TEST(Kestrune, ADisplayThatCannotOpenEndsWithOneLine) {
  // The test's kestrune runs with no display server named.
  for (const std::string kind : {"sdl", "tray"}) {
    TempFolder temp;
    std::string error;
    EXPECT_EQ(
        run_to_end({"--clock", "sim", "--display", kind, "--device-dir", temp.path()}, &error), 1);
    EXPECT_EQ(error, "kestrune: --display " + kind +
                         ": no display here (DISPLAY and WAYLAND_DISPLAY are unset; try --display "
                         "headless)\n");
    EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));
  }
}

TEST(Kestrune, BadOptionsAndBrokenFoldersEndWithOneLine) {
  TempFolder temp;
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "fast"}, &error), 2);
  EXPECT_EQ(error.rfind("kestrune: bad value 'fast' for --clock; usage: kestrune [", 0), 0u)
      << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  EXPECT_EQ(run_to_end({"--bogus"}, &error), 2);
  EXPECT_EQ(error.rfind("kestrune: unknown option --bogus; usage: kestrune [", 0), 0u) << error;

  // A console path of two lines would split the readiness line tools wait
  // for: refused before anything is made.
  EXPECT_EQ(
      run_to_end({"--device-dir", temp.path(), "--console", temp.path() + "/a\nb.sock"}, &error),
      2);
  EXPECT_EQ(error.rfind("kestrune: bad value '" + temp.path() +
                            "/a\\nb.sock' for --console: the path holds a control character; "
                            "usage: kestrune [",
                        0),
            0u)
      << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  EXPECT_TRUE(fs::is_empty(temp.path()));

  // So would a device folder of two lines, given or the default one.
  EXPECT_EQ(run_to_end({"--device-dir", temp.path() + "/a\nb"}, &error), 1);
  EXPECT_EQ(error, "kestrune: device folder " + temp.path() +
                       "/a\\nb: the path holds a control character; refused\n");
  const char* state_home = std::getenv("XDG_STATE_HOME");
  const std::string kept = state_home ? state_home : "";
  setenv("XDG_STATE_HOME", (temp.path() + "/x\ny").c_str(), 1);
  EXPECT_EQ(run_to_end({"--clock", "sim"}, &error), 1);
  if (state_home)
    setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(error, "kestrune: device folder " + temp.path() +
                       "/x\\ny/kestrune: the path holds a control character; refused\n");
  EXPECT_TRUE(fs::is_empty(temp.path()));

  const std::string registry = temp.path() + "/registry.reg";
  std::ofstream(registry) << "[HKEY_CURRENT_USER\\Broken\n";
  EXPECT_EQ(run_to_end({"--device-dir", temp.path()}, &error), 1);
  EXPECT_EQ(error.rfind("kestrune: " + registry, 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  EXPECT_EQ(test_support::read_file(registry), "[HKEY_CURRENT_USER\\Broken\n");
  EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));

  // What the file holds reaches the terminal escaped: its terminal escape
  // neither retitles nor recolours it.
  fs::copy_file(KESTRUNE_REGISTRY_FIXTURES "/terminal_escape.reg", registry,
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(run_to_end({"--device-dir", temp.path()}, &error), 1);
  EXPECT_EQ(error, "kestrune: " + registry +
                       ":4: unknown root key \"\\x1B]0;owned by "
                       "registry.reg\\x07\\x1B[31mHKEY_CURRENT_USER\"\n");

  std::ofstream(temp.path() + "/file") << "x";
  EXPECT_EQ(run_to_end({"--device-dir", temp.path() + "/file/dev"}, &error), 1);
  EXPECT_EQ(error.rfind("kestrune: device folder " + temp.path() + "/file/dev: cannot create", 0),
            0u)
      << error;
}

}  // namespace
}  // namespace host
