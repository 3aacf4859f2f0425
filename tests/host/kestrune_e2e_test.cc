// The kestrune executable from the outside: options, the device folder,
// the console over its socket, a reset, and the ways it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_client.h"
#include "temp_folder.h"

extern char** environ;

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleClient;
using testing::TempFolder;

// A running kestrune with its stdout and stderr on pipes.
class Process {
 public:
  explicit Process(const std::vector<std::string>& args) {
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> all{KESTRUNE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KESTRUNE_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = err[0];
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    if (out_) fclose(out_);
    if (err_ >= 0) close(err_);
  }

  // The next line of its stdout, without the newline ("" at the end).
  std::string stdout_line() {
    char line[4096];
    if (!fgets(line, sizeof line, out_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Waits for the process to end: its exit status, or 128 + signal.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Everything on its stderr (call after it ended).
  std::string stderr_text() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(err_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    return text;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int err_ = -1;
};

int run_to_end(const std::vector<std::string>& args, std::string& error) {
  Process p(args);
  const int code = p.wait_exit();
  error = p.stderr_text();
  return code;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Kestrune, RunsTheConsoleResetsAndQuits) {
  TempFolder temp;
  const std::string dir = temp.path() + "/state/kestrune";
  const std::string sock = dir + "/console.sock";
  Process device({"--clock", "sim", "--device-dir", dir});
  ASSERT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(sock), 0600u);

  ConsoleClient client(sock);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.command("power percent 5"), "OK\n");
  EXPECT_NE(client.command("power").find("\nBatteryLifePercent 5\n"), std::string::npos);
  EXPECT_EQ(client.command("registry set HKCU\\Software\\Tarnwick\\Kestrune\\Threshold dword:00000007"), "OK\n");
  EXPECT_EQ(client.command("clock advance 2500"), "OK\n");

  // A second start on the same folder is a guest of this device, not a
  // second device: the program there brings the first one's forward and
  // ends; the first keeps going.
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "sim", "--device-dir", dir}, error), 0);
  EXPECT_EQ(error, "");

  // A reset re-executes the same process; this connection and the line
  // sent with the reset carry over, and so do time, history and registry.
  ASSERT_TRUE(client.send_bytes("device reset\nclock now\n"));
  EXPECT_EQ(client.read_reply(), "OK\n");
  EXPECT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  EXPECT_EQ(client.read_reply(), "ticks 2500\nlocal 2026-01-01 00:00:02.500\nmode sim\nOK\n");
  EXPECT_EQ(client.command("device events"), "2500 2026-01-01 00:00:02.500 reset\nOK\n");
  EXPECT_EQ(client.command("registry get HKCU\\Software\\Tarnwick\\Kestrune\\Threshold"),
            "dword:00000007\nOK\n");
  ConsoleClient fresh(sock);
  EXPECT_EQ(fresh.command("clock now").substr(0, 11), "ticks 2500\n");

  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(sock));
  EXPECT_TRUE(fs::exists(dir + "/registry.reg"));
}

TEST(Kestrune, TerminationSignalEndsTheDeviceCleanly) {
  TempFolder temp;
  Process device({"--clock", "sim", "--device-dir", temp.path()});
  ASSERT_NE(device.stdout_line(), "");
  kill(device.pid(), SIGTERM);
  EXPECT_EQ(device.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));
}

TEST(Kestrune, StaleSocketOfACrashedRunIsReplaced) {
  TempFolder temp;
  const std::string sock = temp.path() + "/console.sock";
  {
    Process crashed({"--clock", "sim", "--device-dir", temp.path()});
    ASSERT_NE(crashed.stdout_line(), "");
    kill(crashed.pid(), SIGKILL);
    EXPECT_EQ(crashed.wait_exit(), 128 + SIGKILL);
  }
  ASSERT_TRUE(fs::exists(sock)) << "a killed run leaves its socket";
  Process device({"--clock", "sim", "--device-dir", temp.path()});
  ASSERT_EQ(device.stdout_line(), "kestrune: device console on " + sock);
  ConsoleClient client(sock);
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

TEST(Kestrune, BadOptionsAndBrokenFoldersEndWithOneLine) {
  TempFolder temp;
  std::string error;
  EXPECT_EQ(run_to_end({"--clock", "fast"}, error), 2);
  EXPECT_EQ(error.rfind("kestrune: bad value 'fast' for --clock; usage: kestrune [", 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  EXPECT_EQ(run_to_end({"--bogus"}, error), 2);

  const std::string registry = temp.path() + "/registry.reg";
  std::ofstream(registry) << "[HKEY_CURRENT_USER\\Broken\n";
  EXPECT_EQ(run_to_end({"--device-dir", temp.path()}, error), 1);
  EXPECT_EQ(error.rfind("kestrune: " + registry, 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
  std::stringstream kept;
  kept << std::ifstream(registry).rdbuf();
  EXPECT_EQ(kept.str(), "[HKEY_CURRENT_USER\\Broken\n");
  EXPECT_FALSE(fs::exists(temp.path() + "/console.sock"));

  std::ofstream(temp.path() + "/file") << "x";
  EXPECT_EQ(run_to_end({"--device-dir", temp.path() + "/file/dev"}, error), 1);
  EXPECT_EQ(error.rfind("kestrune: device folder " + temp.path() + "/file/dev: cannot create", 0), 0u)
      << error;
}

}  // namespace
}  // namespace host
