// A private message bus with python3-dbusmock services on it, for tests of
// the power back ends: nothing here talks to this machine's own daemons.
//
// PrivateBus runs a dbus-daemon of the test's own; MockService runs one
// dbusmock template (upower, logind) on it, as the system bus seen through
// DBUS_SYSTEM_BUS_ADDRESS, and calls its mock interface. Every wait has a
// deadline; everything started is stopped by the destructors.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace power_testing {

namespace fs = std::filesystem;

// Spawns `argv` with `extra_env` added, stdout to `out_fd` (or /dev/null),
// stderr to /dev/null. Returns the pid, or -1.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                   int out_fd = -1) {
  std::vector<std::string> env_strings = extra_env;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env, args;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

class PrivateBus {
 public:
  PrivateBus() {
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config)
        << "<busconfig><type>system</type><listen>unix:path=" << (dir_ / "socket").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ =
        spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
              {}, out[1]);
    ::close(out[1]);
    // The daemon prints its address once it listens; wait for it, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (char c = 0; c != '\n';) {
      struct pollfd p = {out[0], POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      if (::read(out[0], &c, 1) != 1) break;
      if (c != '\n') address_ += c;
    }
    ::close(out[0]);
    if (address_.empty()) stop();
  }
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when no dbus-daemon could be started.
  const std::string& address() const { return address_; }
  void stop() { stop_process(pid_); }

 private:
  test_support::TempFolder dir_{"kestrune-bus"};
  pid_t pid_ = -1;
  std::string address_;
};

// A client connection of the test's own to the private bus.
inline sd_bus* connect(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return bus;
}

inline bool has_owner(sd_bus* bus, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name) >= 0)
    sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return owned != 0;
}

// Waits (bounded) until `name` has an owner or, with `owned` false, none:
// woken by NameOwnerChanged, not by polling.
inline bool wait_for_owner(sd_bus* bus, const char* name, bool owned,
                           std::chrono::seconds limit = std::chrono::seconds(20)) {
  const std::string match = std::string(
                                "type='signal',sender='org.freedesktop.DBus',"
                                "member='NameOwnerChanged',arg0='") +
                            name + "'";
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_match(bus, &slot, match.c_str(), nullptr, nullptr) < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool done = has_owner(bus, name) == owned;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    done = has_owner(bus, name) == owned;
    if (!done) sd_bus_wait(bus, 200000);  // woken early by the signal
  }
  sd_bus_slot_unref(slot);
  return done;
}

// One dbusmock template on the private bus, as its system bus.
class MockService {
 public:
  MockService(const PrivateBus& bus, std::string bus_name, std::string object_path,
              const std::string& template_name, const std::string& parameters = "{}")
      : address_(bus.address()),
        name_(std::move(bus_name)),
        path_(std::move(object_path)),
        template_(template_name),
        parameters_(parameters) {
    client_ = connect(address_);
    start();
  }
  ~MockService() {
    stop();
    sd_bus_flush_close_unref(client_);
  }
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  bool running() const { return running_; }

  // Starts the service (again), waiting until it owns its name.
  bool start() {
    if (!client_) return false;
    pid_ = spawn({"/usr/bin/python3", "-m", "dbusmock", "--template", template_, "-p", parameters_},
                 {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
    running_ = pid_ > 0 && wait_for_owner(client_, name_.c_str(), true);
    return running_;
  }
  // Ends the service, waiting until its name is free.
  void stop() {
    stop_process(pid_);
    if (client_ && running_) wait_for_owner(client_, name_.c_str(), false);
    running_ = false;
  }

  // A call on the mock's control interface (org.freedesktop.DBus.Mock) or
  // any other of its object, with sd-bus's variadic arguments. True when
  // it succeeded; the reply is dropped.
  template <class... Args>
  bool call(const char* interface, const char* method, const char* signature, Args... args) {
    return call_on(path_.c_str(), interface, method, signature, args...);
  }
  template <class... Args>
  bool call_on(const char* path, const char* interface, const char* method, const char* signature,
               Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(client_, name_.c_str(), path, interface, method, &error,
                                     &reply, signature, args...);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
  }
  template <class... Args>
  bool mock(const char* method, const char* signature, Args... args) {
    return call("org.freedesktop.DBus.Mock", method, signature, args...);
  }

  // The names of the methods called on the main object so far, in order,
  // each with its first argument when that is a boolean ("Suspend false").
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(client_, name_.c_str(), path_.c_str(), "org.freedesktop.DBus.Mock",
                           "GetCalls", &error, &reply, "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(tsav)") > 0) {
      while (sd_bus_message_enter_container(reply, 'r', "tsav") > 0) {
        uint64_t stamp = 0;
        const char* method = nullptr;
        sd_bus_message_read(reply, "ts", &stamp, &method);
        std::string line = method ? method : "?";
        if (sd_bus_message_enter_container(reply, 'a', "v") > 0) {
          bool first = true;
          while (sd_bus_message_at_end(reply, false) == 0) {
            int value = 0;
            if (first && sd_bus_message_read(reply, "v", "b", &value) >= 0) {
              line += value ? " true" : " false";
            } else {
              sd_bus_message_skip(reply, "v");
            }
            first = false;
          }
          sd_bus_message_exit_container(reply);
        }
        sd_bus_message_exit_container(reply);
        out.push_back(line);
      }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return out;
  }

  sd_bus* client() { return client_; }

 private:
  std::string address_, name_, path_, template_, parameters_;
  sd_bus* client_ = nullptr;
  pid_t pid_ = -1;
  bool running_ = false;
};

// An inhibitor held on logind's (mock's) Manager for the object's lifetime.
class Inhibitor {
 public:
  Inhibitor(MockService& logind, const char* what, const char* who, const char* why,
            const char* mode) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(logind.client(), "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                           what, who, why, mode) >= 0) {
      int fd = -1;
      if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0)
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
  ~Inhibitor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Inhibitor(const Inhibitor&) = delete;
  Inhibitor& operator=(const Inhibitor&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

constexpr char kUpowerName[] = "org.freedesktop.UPower";
constexpr char kUpowerPath[] = "/org/freedesktop/UPower";
constexpr char kDisplayDevice[] = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";

}  // namespace power_testing
