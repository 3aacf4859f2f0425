// The logind back end against a stand-in login manager on a private bus
// (a dbus-daemon of the test's own), so nothing here suspends this machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "device/power.h"
#include "kernel/clock.h"
#include "power/logind_actions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A private message bus for the test's lifetime.
class PrivateBus {
 public:
  PrivateBus() {
    char pattern[] = "/tmp/kestrune-bus-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:path=" << (dir_ / "socket").string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
           "</policy></busconfig>\n";
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config_arg = "--config-file=" + config.string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The daemon prints its address once it listens; reading blocks until then.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const std::string& address() const { return address_; }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// Answers the two Manager calls the back end makes and writes them down.
class FakeLoginManager {
 public:
  FakeLoginManager(PrivateBus& bus, bool refuse_reboot)
      : daemon_(bus), refuse_reboot_(refuse_reboot) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, bus.address().c_str());
    sd_bus_set_bus_client(bus_, 1);
    ok_ = sd_bus_start(bus_) >= 0 &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", kVtable, this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    if (ok_) loop_ = std::thread([this] { run(); });
  }
  // Stopping the daemon hangs up the connection, which ends the loop.
  ~FakeLoginManager() {
    daemon_.stop();
    if (loop_.joinable()) loop_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void run() {
    for (;;) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return;
      if (r == 0 && sd_bus_wait(bus_, UINT64_MAX) < 0) return;
    }
  }

  static int Handle(sd_bus_message* m, void* self_ptr, sd_bus_error* error) {
    auto* self = static_cast<FakeLoginManager*>(self_ptr);
    int interactive = -1;
    if (sd_bus_message_read(m, "b", &interactive) < 0) return -EINVAL;
    const std::string member = sd_bus_message_get_member(m);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(member + (interactive ? " true" : " false"));
    }
    if (member == "Reboot" && self->refuse_reboot_)
      return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Not allowed in this test");
    return sd_bus_reply_method_return(m, "");
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Suspend", "b", "", Handle, 0),
      SD_BUS_METHOD("Reboot", "b", "", Handle, 0),
      SD_BUS_VTABLE_END,
  };

  PrivateBus& daemon_;
  const bool refuse_reboot_;
  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::thread loop_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

std::atomic<bool> g_returned{false};

DWORD WINAPI PowerOffThenReset(LPVOID) {
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
  KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
  g_returned = true;
  return 21;
}

TEST(LogindActions, SuspendAndRebootAreAskedOfTheLoginManager) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  FakeLoginManager manager(bus, /*refuse_reboot=*/false);
  ASSERT_TRUE(manager.ok());
  {
    kernel::ClockScope clock(kernel::Clock::Mode::simulated);
    power::ActionsScope scope(std::make_unique<power::LogindActions>(bus.address()));
    g_returned = false;
    HANDLE thread = CreateThread(nullptr, 0, PowerOffThenReset, nullptr, 0, nullptr);
    ASSERT_TRUE(clock.get().settle());
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);  // unwound by the accepted reboot
    EXPECT_FALSE(g_returned);
    CloseHandle(thread);
    std::string kinds;
    for (const power::Event& e : scope.get().events())
      kinds += std::string(power::kind_name(e.kind)) + " ";
    EXPECT_EQ(kinds, "suspend ignored reset ");
  }
  EXPECT_EQ(manager.calls(), (std::vector<std::string>{"Suspend false", "Reboot false"}));
}

TEST(LogindActions, ARefusedRebootReturnsTheMappedError) {
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  FakeLoginManager manager(bus, /*refuse_reboot=*/true);
  ASSERT_TRUE(manager.ok());
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::ActionsScope scope(std::make_unique<power::LogindActions>(bus.address()));
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const std::vector<power::Event> events = scope.get().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].line(), "0 2026-01-01 00:00:00.000 failed: reset: Not allowed in this test");
}

}  // namespace
