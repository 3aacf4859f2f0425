// The device console's commands: one line in, reply lines out.
//
// execute() is a pure function of the device's state and the line: no
// sockets, no threads of its own, so tests drive it directly. It runs on a
// host thread (the console server's), never on a device thread, since
// commands such as `settle` and `clock advance` wait for the device.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_reply.h"
#include "device/user.h"

namespace host {

class Device;

class Console {
 public:
  // `settle_limit` bounds, in host time, how long `settle` and one
  // `clock advance` wait for the device to go idle.
  explicit Console(Device& device,
                   std::chrono::milliseconds settle_limit = std::chrono::seconds(10))
      : device_(device), settle_limit_(settle_limit) {}

  // Runs one command line (without its newline). Never throws.
  ConsoleReply execute(std::string_view line);

  // The command summary `help` prints, one line a command.
  static std::vector<std::string> help_lines();

 private:
  ConsoleReply run(const std::vector<std::string>& words, std::string_view rest);
  ConsoleReply power(const std::vector<std::string>& words);
  ConsoleReply device(const std::vector<std::string>& words);
  ConsoleReply clock(const std::vector<std::string>& words);
  ConsoleReply settle(const std::vector<std::string>& words);
  ConsoleReply registry(std::string_view rest);
  ConsoleReply storage(const std::vector<std::string>& words);
  // Window commands (console_windows.cc).
  ConsoleReply windows(const std::vector<std::string>& words);
  ConsoleReply text(const std::vector<std::string>& words);
  ConsoleReply tap(const std::vector<std::string>& words);
  ConsoleReply hold(const std::vector<std::string>& words);
  ConsoleReply key(const std::vector<std::string>& words);
  ConsoleReply press(const std::vector<std::string>& words);
  ConsoleReply screenshot(const std::vector<std::string>& words);
  ConsoleReply theme(const std::vector<std::string>& words);
  ConsoleReply guest(const std::vector<std::string>& words);
  // OK with `lines` once the device has settled, else ERR.
  ConsoleReply settled(std::vector<std::string> lines = {});
  // Wakes a suspended device; true when it did (the input is spent on it).
  bool woke_instead();
  std::optional<POINT> screen_point(const std::string& x, const std::string& y);

  Device& device_;
  const std::chrono::milliseconds settle_limit_;
};

}  // namespace host
