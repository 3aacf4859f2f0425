// A kestrune process on a device folder of the test's, on the simulated
// clock with the headless display, driven through its console.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/console_client.h"
#include "host/kestrune_process.h"
#include "support/temp_folder.h"

namespace e2e {

using test_support::read_file;

// The lines of `text` (a window list, a log) that contain `wanted`.
inline int count_lines(const std::string& text, const std::string& wanted) {
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(wanted) != std::string::npos) ++n;
  return n;
}

// The options of every run here, then the test's own.
inline std::vector<std::string> device_args(const std::string& folder,
                                            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"--clock", "sim", "--display", "headless", "--device-dir", folder};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

class KestruneRun {
 public:
  // Starts kestrune on `folder` and waits for its readiness line.
  explicit KestruneRun(const std::string& folder, const std::vector<std::string>& extra = {})
      : folder_(folder), process_(device_args(folder, extra), Stderr::shown) {
    EXPECT_TRUE(ready()) << "no readiness line";
    console_ = std::make_unique<host::testing::ConsoleClient>(folder + "/console.sock");
    EXPECT_TRUE(console_->connected());
  }

  // Waits for the next readiness line (the first start, or the start after
  // a reset).
  bool ready() {
    return process_.stdout_line() == "kestrune: device console on " + folder_ + "/console.sock";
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

  int wait_exit() { return process_.wait_exit(); }
  host::testing::ConsoleClient& console() { return *console_; }

 private:
  using Stderr = host::testing::KestruneProcess::Stderr;

  std::string folder_;
  host::testing::KestruneProcess process_;
  std::unique_ptr<host::testing::ConsoleClient> console_;
};

// Runs kestrune on `folder` to its end: its exit status, and in `error`
// what it wrote to stderr.
inline int run_to_end(const std::string& folder, std::string* error) {
  return host::testing::run_to_end(device_args(folder), error);
}

}  // namespace e2e
