// A second start of the program on a running device's folder: the guest
// link against hostile peers, and the whole path with the executable.
#include "guest.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "console/console.h"
#include "console/console_server.h"
#include "console/console_socket.h"
#include "console_client.h"
#include "device.h"
#include "kestrune_process.h"
#include "sim_device.h"
#include "support/error_line.h"
#include "support/temp_folder.h"
#include "window_scene.h"

namespace host {
namespace {

using test_support::TempFolder;

// A peer that reads one request line and answers with `reply` (then, with
// `hang_up`, closes its end).
struct Peer {
  int fd;
  std::thread thread;
  std::string request;

  Peer(int peer_fd, std::string reply, bool hang_up) : fd(peer_fd) {
    thread = std::thread([this, reply = std::move(reply), hang_up] {
      char c;
      while (read(fd, &c, 1) == 1 && c != '\n') request += c;
      size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      if (hang_up) shutdown(fd, SHUT_RDWR);
    });
  }
  ~Peer() {
    thread.join();
    close(fd);
  }
};

TEST(GuestLink, OnlyWellFormedAnswersCount) {
  const struct {
    std::string reply;
    uintptr_t found;  // what find_window returns
  } cases[] = {
      {"window 0x00010004\nOK\n", 0x10004},
      {"window 0x10008\nOK\n", 0x10008},
      {"window none\nOK\n", 0},
      {"garbage\nOK\n", 0},
      {"window 0x00010005\nOK\n", 0},  // not a handle value
      {"window 0x0\nOK\n", 0},
      {"window 0x100000000\nOK\n", 0},  // past 32 bits
      {"window 0xfffffffffffffffc\nOK\n", 0},
      {"window 0x00000000000000000000010004\nOK\n", 0},  // too many digits
      {"window 65540\nOK\n", 0},  // decimal is not the form
      {"window 0x1000G\nOK\n", 0},
      {"window  0x10004\nOK\n", 0},
      {"window 0x10004\nwindow 0x10008\nOK\n", 0},  // two answers
      {"window 0x10004\n", 0},  // no OK before the end
      {"window 0x10004\nOK", 0},
      {"ERR no such thing\n", 0},
      {"OK\n", 0},
      {"", 0},
      {std::string(100000, 'x'), 0},  // one endless line
      {std::string("\xff\xfe\0\x01window 0x10004\nOK\n", 21), 0},
      {std::string(10, '\n') + "OK\n", 0},  // too many lines
  };
  for (const auto& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    HWND found;
    {
      Peer peer(pair[1], c.reply, true);
      GuestLink link(pair[0], std::chrono::seconds(5));
      found = link.find_window(L"Kestrune", L"Kes \"trune\"");
      // Only a reply read fully in step lets the link ask again.
      if (!found) {
        EXPECT_FALSE(link.set_foreground(reinterpret_cast<HWND>(0x10004)));
      }
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(found), c.found)
        << ::testing::PrintToString(c.reply.substr(0, 60));
  }
}

TEST(GuestLink, RequestsAreTheTwoQuestionsOnly) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string asked;
  {
    Peer peer(pair[1], "window none\nOK\n", false);
    GuestLink link(pair[0]);
    EXPECT_EQ(link.find_window(L"Kes\\trune", L"a \"b\"\n"), nullptr);
    peer.thread.join();
    asked = peer.request;
    peer.thread = std::thread([] {});
  }
  EXPECT_EQ(asked, "guest find-window class \"Kes\\\\trune\" title \"a \\\"b\\\"?\"");
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  {
    Peer peer(pair[1], "OK\n", false);
    GuestLink link(pair[0]);
    EXPECT_TRUE(link.set_foreground(reinterpret_cast<HWND>(0x10005)));
    peer.thread.join();
    EXPECT_EQ(peer.request, "guest foreground 0x10005");
    peer.thread = std::thread([] {});
  }
}

TEST(GuestLink, APeerThatNeverAnswersTimesOut) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  GuestLink link(pair[0], std::chrono::milliseconds(20));
  EXPECT_EQ(link.find_window(L"Kestrune", L"Kestrune"), nullptr);
  close(pair[1]);
}

// Every file of a folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> snapshot(
    const std::string& folder) {
  std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const uintmax_t size = entry.is_regular_file() ? entry.file_size() : 0;
    files[entry.path().string()] = {size, entry.last_write_time()};
  }
  return files;
}

// A device serving its console in this process, with the program's window
// behind another one; a second `kestrune` on the folder brings it forward,
// and the device to the user; one with --background (the login's) neither.
TEST(Guest, SecondStartBringsTheRunningInstanceForward) {
  TempFolder folder;
  const DeviceFiles files = DeviceFiles::in(folder.path(), "");
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_NE(device, nullptr);
  const kernel::Result<int> claimed = claim_console_socket(files.console);
  ASSERT_TRUE(claimed) << claimed.error().message();
  Console console(*device);
  // One place only, taken by a quiet client: the second start takes it.
  ConsoleServer server(
      *claimed, commands_of(console),
      {1, std::chrono::hours(1), std::chrono::hours(1), std::chrono::milliseconds(0)});
  std::thread serving([&] { server.run(); });
  testing::ConsoleClient quiet(files.console);
  ASSERT_EQ(quiet.command("settle"), "OK\n");

  testing::start_scene([] {
    testing::register_scene_class(L"Kestrune");
    testing::register_scene_class(L"Other");
    CreateWindowExW(0, L"Kestrune", L"Kestrune", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                    nullptr, nullptr);
    HWND other = CreateWindowExW(0, L"Other", L"Other", WS_VISIBLE, 0, 26, 240, 294, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
  });
  ASSERT_TRUE(device->clock().settle());
  const HWND kestrune = FindWindowW(L"Kestrune", L"Kestrune");
  const HWND other = GetForegroundWindow();
  ASSERT_NE(other, kestrune);
  std::atomic<int> shown{0};  // what the display would show
  device->set_bring_forward_handler([&] { ++shown; });
  const auto before = snapshot(folder.path());

  std::string error;
  EXPECT_EQ(testing::run_to_end({"--background", "--device-dir", folder.path()}, &error), 0)
      << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(shown, 0);

  EXPECT_EQ(testing::run_to_end({"--clock", "sim", "--device-dir", folder.path()}, &error), 0)
      << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(GetForegroundWindow(), kestrune);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(snapshot(folder.path()), before);
  device->set_bring_forward_handler({});

  server.stop();
  serving.join();
  release_console_socket(server.release_listener(), files.console);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Every place of the console taken by a client that is busy (none quiet
// long enough to make room): the second start says so.
TEST(Guest, ABusyConsoleIsNamedAsBusy) {
  TempFolder folder;
  const DeviceFiles files = DeviceFiles::in(folder.path(), "");
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_NE(device, nullptr);
  const kernel::Result<int> claimed = claim_console_socket(files.console);
  ASSERT_TRUE(claimed) << claimed.error().message();
  Console console(*device);
  ConsoleServer server(*claimed, commands_of(console),
                       {1, std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1)});
  std::thread serving([&] { server.run(); });
  testing::ConsoleClient busy(files.console);
  ASSERT_EQ(busy.command("settle"), "OK\n");
  std::string error;
  EXPECT_EQ(testing::run_to_end({"--clock", "sim", "--device-dir", folder.path()}, &error), 1);
  EXPECT_EQ(error, "kestrune: a device runs on this folder, but its console is busy; try again\n");
  server.stop();
  serving.join();
  release_console_socket(server.release_listener(), files.console);
}

// A second start during a long hold on the real clock: its questions are
// reads, answered at once beside the hold, so it brings the program
// forward and ends; the hold goes on until the quit calls it off.
TEST(Guest, ASecondStartDuringALongHoldIsAnsweredAtOnce) {
  TempFolder folder;
  const std::string socket = folder.path() + "/console.sock";
  testing::KestruneProcess device({"--device-dir", folder.path()});
  ASSERT_EQ(device.stdout_line(), "kestrune: device console on " + socket);
  testing::ConsoleClient holder(socket);
  ASSERT_TRUE(holder.send_bytes("hold 120 200 60000\n"));
  std::string error;
  EXPECT_EQ(testing::run_to_end({"--device-dir", folder.path()}, &error), 0);
  EXPECT_EQ(error, "");
  testing::ConsoleClient other(socket);
  EXPECT_EQ(other.command("quit"), "OK\n");
  EXPECT_EQ(holder.read_reply(), "ERR hold: interrupted: the device is ending\n");
  EXPECT_EQ(device.wait_exit(), 0);
}

// With no program window on the running device (or no place for the guest
// on its console) the program would go on as a second instance: the guest
// ends it at its next wait and says why.
TEST(Guest, NothingToBringForwardEndsTheGuestProgram) {
  const struct {
    std::string reply;
    kernel::Error error;
  } cases[] = {
      {"window none\nOK\n",
       {ERROR_NOT_FOUND, "a device runs on this folder, but no program window answers there"}},
      {"ERR the console is busy (32 clients); try again\n",
       {ERROR_NOT_ENOUGH_QUOTA,
        "a device runs on this folder, but its console is busy; try again"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread peer([fd = pair[1], &c] {
      char request[256] = {};
      EXPECT_GT(read(fd, request, sizeof request - 1), 0);
      EXPECT_EQ(std::string(request), "guest find-window class \"Kestrune\" title \"Kestrune\"\n");
      EXPECT_EQ(write(fd, c.reply.data(), c.reply.size()), static_cast<ssize_t>(c.reply.size()));
      close(fd);
    });
    bool went_on = false;
    const kernel::Result<int> code = run_guest(
        pair[0],
        [&] {
          if (FindWindowW(L"Kestrune", L"Kestrune")) return 0;
          went_on = true;
          Sleep(INFINITE);  // the program's message loop, in effect
          return 7;
        },
        /*bring_forward=*/true);
    peer.join();
    ASSERT_FALSE(code);
    EXPECT_EQ(code.error(), c.error);
    EXPECT_TRUE(went_on);
  }
}

}  // namespace
}  // namespace host
