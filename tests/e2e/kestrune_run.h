// A kestrune process on a device folder of the test's, on the simulated
// clock with the headless display, driven through its console.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/console_client.h"

extern char** environ;

namespace e2e {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class KestruneRun {
 public:
  // Starts kestrune on `folder` and waits for its readiness line.
  explicit KestruneRun(const std::string& folder, std::vector<std::string> extra = {})
      : folder_(folder) {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{KESTRUNE_BINARY, "--clock", "sim", "--display", "headless",
                                 "--device-dir", folder};
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KESTRUNE_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = fdopen(out[0], "r");
    EXPECT_TRUE(ready()) << "no readiness line";
    console_ = std::make_unique<host::testing::ConsoleClient>(folder + "/console.sock");
    EXPECT_TRUE(console_->connected());
  }
  ~KestruneRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    if (out_) fclose(out_);
  }

  // Waits for the next readiness line (the first start, or the start after
  // a reset).
  bool ready() {
    char line[4096];
    if (!fgets(line, sizeof line, out_)) return false;
    return std::string(line) == "kestrune: device console on " + folder_ + "/console.sock\n";
  }

  // The reply to one console line, "OK" or "ERR ..." last.
  std::string run(const std::string& line) { return console_->command(line); }
  // A command that must succeed; its reply without the final "OK".
  std::string ok(const std::string& line) {
    std::string reply = run(line);
    EXPECT_TRUE(reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "OK\n") == 0)
        << line << ": " << reply;
    return reply.size() >= 3 ? reply.substr(0, reply.size() - 3) : reply;
  }
  // A value under the program's key in the console's notation.
  std::string value(const std::string& name) {
    return ok("registry get HKCU\\Software\\Tarnwick\\Kestrune\\" + name);
  }

  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  host::testing::ConsoleClient& console() { return *console_; }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::unique_ptr<host::testing::ConsoleClient> console_;
};

// Runs kestrune on `folder` to its end; its exit status.
inline int run_to_end(const std::string& folder) {
  pid_t pid = -1;
  std::vector<std::string> all{KESTRUNE_BINARY, "--clock", "sim", "--display", "headless",
                               "--device-dir", folder};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid, KESTRUNE_BINARY, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace e2e
