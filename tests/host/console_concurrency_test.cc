// The console with several clients at once, on a real device: a command
// that waits (a hold on the real clock, a long advance of the simulated
// one) holds up no other client's reads, changes wait for their turn in
// arrival order, and a quit answers everything still running ERR.
//
// No test waits on the wall clock for something to happen: the slow
// commands take a minute or more, far past any reply the test reads, and
// the quit at the end calls them off. A read sent after a line is answered
// only once that line has arrived and taken its turn, so a read is the
// barrier that orders lines of different clients.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "busy_device.h"
#include "console/console.h"
#include "console/console_server.h"
#include "console/console_socket.h"
#include "console_client.h"
#include "device.h"
#include "device/kernel.h"
#include "sim_device.h"
#include "support/device.h"
#include "support/temp_folder.h"

namespace host {
namespace {

using test_support::TempFolder;
using testing::ConsoleClient;

// Far less than the slow commands take: a reply not here by then is one
// held up behind them.
constexpr std::chrono::milliseconds kPrompt = std::chrono::seconds(20);

// True when nothing has come on `client`'s socket yet.
bool silent(const ConsoleClient& client) {
  pollfd p{client.fd(), POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

// A console server over `device` on a socket in `folder`, served on a
// thread of its own until quit.
class Served {
 public:
  // The settle limit is past any wait of these tests.
  Served(Device& device, const std::string& folder)
      : console_(device, std::chrono::minutes(2)), path_(DeviceFiles::in(folder, "").console) {
    const kernel::Result<int> claimed = claim_console_socket(path_);
    EXPECT_TRUE(claimed) << claimed.error().message();
    server_ = std::make_unique<ConsoleServer>(*claimed, commands_of(console_));
    thread_ = std::thread([this] { end_ = server_->run(); });
  }
  ~Served() {
    server_->stop();
    thread_.join();
    release_console_socket(server_->release_listener(), path_);
  }
  const std::string& path() const { return path_; }
  ConsoleServer::End end() {
    thread_.join();
    thread_ = std::thread([] {});
    return end_;
  }

 private:
  Console console_;
  std::string path_;
  std::unique_ptr<ConsoleServer> server_;
  std::thread thread_;
  ConsoleServer::End end_ = ConsoleServer::End::stopped;
};

// The percent `power` reports, read through `client`.
std::string percent(ConsoleClient& client) {
  const std::string reply = client.command("power");
  const size_t at = reply.find("BatteryLifePercent ");
  return at == std::string::npos ? reply : reply.substr(at + 19, reply.find('\n', at) - at - 19);
}

// A minute's hold on the real clock: reads, the guest's questions among
// them, are answered meanwhile; a change waits for its turn behind it; the
// quit calls both off.
TEST(ConsoleConcurrency, AHoldOnTheRealClockHoldsUpNoRead) {
  TempFolder folder;
  auto opened = Device::open(DeviceOptions{}, DeviceFiles::in(folder.path(), ""));
  ASSERT_TRUE(opened) << opened.error().message();
  Served served(**opened, folder.path());
  ConsoleClient holder(served.path()), changer(served.path()), reader(served.path());
  ASSERT_TRUE(holder.send_bytes("hold 120 200 60000\n"));
  EXPECT_EQ(reader.command("clock now").rfind("ticks ", 0), 0u);
  ASSERT_TRUE(changer.send_bytes("power percent 5\n"));
  EXPECT_NE(percent(reader), "5") << "the change waits for the hold";
  EXPECT_EQ(reader.command("guest find-window class NoSuchClass"), "window none\nOK\n");
  EXPECT_EQ(reader.command("windows").substr(0, 2), "0x");
  EXPECT_TRUE(silent(holder));
  EXPECT_TRUE(silent(changer));
  EXPECT_EQ(reader.command("quit"), "OK\n");
  EXPECT_EQ(holder.read_reply(kPrompt), "ERR hold: interrupted: the device is ending\n");
  EXPECT_EQ(changer.read_reply(kPrompt), "ERR interrupted: the device is ending\n");
  EXPECT_EQ(served.end(), ConsoleServer::End::quit);
}

// A long advance of the simulated clock: reads are answered meanwhile
// (the clock is seen moving), changes queue behind it in the order they
// came, and the quit answers them all ERR without running them.
TEST(ConsoleConcurrency, ALongAdvanceHoldsUpNoRead) {
  std::atomic<bool> working{true};
  TempFolder folder;
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_NE(device, nullptr);
  HANDLE worker = CreateThread(nullptr, 0, testing::work_after_each_wake, &working, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  {
    Served served(*device, folder.path());
    ConsoleClient advancer(served.path()), first(served.path()), second(served.path()),
        reader(served.path());
    ASSERT_TRUE(advancer.send_bytes("clock advance 86400000\n"));
    EXPECT_EQ(reader.command("clock now").rfind("ticks ", 0), 0u);
    ASSERT_TRUE(first.send_bytes("power percent 5\n"));
    EXPECT_EQ(reader.command("device events"), "OK\n");
    ASSERT_TRUE(second.send_bytes("settle\n"));
    EXPECT_NE(percent(reader), "5");
    EXPECT_TRUE(silent(advancer));
    EXPECT_TRUE(silent(first));
    EXPECT_TRUE(silent(second));
    EXPECT_EQ(reader.command("quit"), "OK\n");
    EXPECT_EQ(advancer.read_reply(kPrompt),
              "ERR clock advance: interrupted: the device is ending\n");
    EXPECT_EQ(first.read_reply(kPrompt), "ERR interrupted: the device is ending\n");
    EXPECT_EQ(second.read_reply(kPrompt), "ERR interrupted: the device is ending\n");
    EXPECT_EQ(served.end(), ConsoleServer::End::quit);
  }
  EXPECT_LT(device->clock().now(), 86400000u);
  working = false;
  device.reset();
  CloseHandle(worker);
}

// Changes run one at a time in arrival order: three sets of the percent
// queue behind a settle that waits for a busy device thread, in an order
// that is not their clients', and run in theirs once it ends.
TEST(ConsoleConcurrency, ChangesTakeTurnsInArrivalOrder) {
  std::atomic<bool> spinning{true};
  TempFolder folder;
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_NE(device, nullptr);
  HANDLE spinner = CreateThread(nullptr, 0, testing::spin_while, &spinning, 0, nullptr);
  ASSERT_NE(spinner, nullptr);
  Served served(*device, folder.path());
  ConsoleClient settler(served.path()), a(served.path()), b(served.path()), c(served.path()),
      reader(served.path());
  const std::string before = percent(reader);
  ASSERT_TRUE(settler.send_bytes("settle\n"));
  for (ConsoleClient* client : {&c, &a, &b}) {
    const std::string value = client == &a ? "10" : client == &b ? "20" : "30";
    ASSERT_TRUE(client->send_bytes("power percent " + value + "\n"));
    EXPECT_EQ(reader.command("clock now").rfind("ticks ", 0), 0u);
  }
  EXPECT_EQ(percent(reader), before) << "the sets wait for the settle";
  spinning = false;
  EXPECT_EQ(settler.read_reply(kPrompt), "OK\n");
  for (ConsoleClient* client : {&c, &a, &b}) EXPECT_EQ(client->read_reply(kPrompt), "OK\n");
  EXPECT_EQ(percent(reader), "20") << "c, a, b: b's set came last";
  EXPECT_TRUE(test_support::thread_ended(spinner));
  CloseHandle(spinner);
}

}  // namespace
}  // namespace host
