// Random bytes, half-formed commands, over-long lines and now and then a
// `device reset` from more clients than the console has places, at a live
// console socket. Every batch a client sends ends with a sentinel line (an
// unknown command of its own name, so its reply names it): each line must
// get exactly one reply and the sentinel's must come last, across
// evictions and the handovers a reset makes. The run is reproducible from
// its seed but for the interleaving; its length is a number of batches.
// bench/host/fuzz_console.py runs the same checks against the executable
// for minutes.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "console/console.h"
#include "console/console_server.h"
#include "console/console_socket.h"
#include "console_client.h"
#include "device.h"
#include "sim_device.h"
#include "support/temp_folder.h"

namespace host {
namespace {

using test_support::TempFolder;
using testing::ConsoleClient;

// Words that make commands, minus the ones that end the device.
const char* const kWords[] = {"power",
                              "percent",
                              "ac",
                              "current",
                              "voltage",
                              "capacity",
                              "backup-percent",
                              "backup-voltage",
                              "device",
                              "stubborn",
                              "wake",
                              "off",
                              "events",
                              "clock",
                              "now",
                              "set",
                              "advance",
                              "settle",
                              "registry",
                              "get",
                              "set",
                              "delete",
                              "dump",
                              "storage",
                              "list",
                              "card",
                              "add",
                              "remove",
                              "help",
                              "HKCU\\Software\\F",
                              "dword:00000001",
                              "\"",
                              "\"a b\"",
                              "-1",
                              "0",
                              "1",
                              "255",
                              "256",
                              "4294967296",
                              "2026-01-01",
                              "25:61:61",
                              "\xff",
                              "\xc3\xa9",
                              "theme",
                              "taskbar-colour",
                              "00ff00"};

std::string random_payload(std::mt19937& rng) {
  std::string out;
  const int parts = std::uniform_int_distribution<int>(1, 8)(rng);
  for (int p = 0; p < parts; ++p) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0:
      case 1: {  // raw bytes, NULs and newlines included
        const int n = std::uniform_int_distribution<int>(1, 300)(rng);
        for (int i = 0; i < n; ++i) out += static_cast<char>(rng() & 0xFF);
        break;
      }
      case 2:
      case 3:
      case 4: {  // a line of random words
        const int n = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int i = 0; i < n; ++i) {
          out += kWords[rng() % std::size(kWords)];
          out += ' ';
        }
        out += '\n';
        break;
      }
      case 5:
      case 6:  // an over-long line, ended or not
        out += std::string(std::uniform_int_distribution<int>(4000, 9000)(rng), 'z');
        if (rng() % 2) out += '\n';
        break;
      case 7:  // one of a megabyte
        if (rng() % 8 == 0) out += std::string(1 << 20, 'y') + "\n";
        break;
      case 8:  // now and then a reset: the server hands every client over
        if (rng() % 4 == 0) out += "\ndevice reset\n";
        break;
      default:
        out += "\r\n";
    }
  }
  return out;
}

// What the console says when it closes a connection with a reason.
bool closed_with_a_reason(const std::string& reply) {
  return reply.rfind("ERR the console is busy", 0) == 0;
}

// One client's batches: true when `batches` of them were answered in step
// (connections the console closed with a reason do not count); false, with
// *fault set, at the first one that was not.
bool run_client(const std::string& socket, unsigned seed, int batches, std::string* fault) {
  std::mt19937 rng(seed);
  int done = 0, tries = 0;
  while (done < batches) {
    if (++tries > batches * 20) {
      *fault = "client " + std::to_string(seed) + ": turned away every time";
      return false;
    }
    ConsoleClient client(socket);
    if (!client.connected()) continue;  // a full backlog while a reset is under way
    for (int n = std::uniform_int_distribution<int>(1, 4)(rng); n > 0 && done < batches; --n) {
      const std::string sentinel = "sentinel-" + std::to_string(seed) + "-" + std::to_string(done);
      const std::string sent = random_payload(rng) + "\n" + sentinel + "\n";
      // Sent from a thread of its own: the replies are read meanwhile.
      std::thread sender([&client, sent] { client.send_bytes(sent); });
      const auto lines = std::count(sent.begin(), sent.end(), '\n');
      std::string reply;
      bool closed = false;
      for (std::ptrdiff_t i = 0; i < lines; ++i) {
        reply = client.read_reply();
        if (closed_with_a_reason(reply) || reply.ends_with("<eof>")) {
          closed = true;
          break;
        }
        if (reply.ends_with("<timeout>")) {
          *fault = "client " + std::to_string(seed) + ": no reply";
          break;
        }
        if (reply.find(sentinel) != std::string::npos && i != lines - 1) {
          *fault = sentinel + ": answered " + std::to_string(lines - 1 - i) + " replies early";
          break;
        }
      }
      sender.join();
      if (!fault->empty()) return false;
      if (closed) break;
      if (reply != "ERR unknown command '" + sentinel + "' (try help)\n") {
        *fault = sentinel + ": the last reply is another line's: " + reply.substr(0, 200);
        return false;
      }
      ++done;
    }
  }
  return true;
}

TEST(ConsoleFuzz, EveryReplyAnswersItsOwnLineUnderLoadAndResets) {
  TempFolder folder;
  const DeviceFiles files = DeviceFiles::in(folder.path(), "");
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_NE(device, nullptr);
  Console console(*device);
  const kernel::Result<int> claimed = claim_console_socket(files.console);
  ASSERT_TRUE(claimed) << claimed.error().message();
  // Four places for six clients: newcomers evict the quiet.
  const ConsoleLimits limits{4, std::chrono::seconds(10), std::chrono::minutes(10),
                             std::chrono::milliseconds(0)};
  const ConsoleServer::Commands commands = commands_of(console);

  // A reset ends the server; the next one takes its clients and listener,
  // as the next process does after the program's exec.
  std::mutex serving_mutex;
  auto server = std::make_unique<ConsoleServer>(*claimed, commands, limits);
  device->set_restart_handler([&] {
    std::lock_guard<std::mutex> lock(serving_mutex);
    server->request_restart();
  });
  int restarts = 0;
  std::thread serving([&] {
    for (;;) {
      ConsoleServer* current;
      {
        std::lock_guard<std::mutex> lock(serving_mutex);
        current = server.get();
      }
      if (current->run() != ConsoleServer::End::restart) return;
      std::lock_guard<std::mutex> lock(serving_mutex);
      auto next = std::make_unique<ConsoleServer>(server->release_listener(), commands, limits);
      for (ConsoleServer::Client& client : server->release_clients())
        next->adopt(std::move(client));
      server = std::move(next);
      ++restarts;
    }
  });

  constexpr int kClients = 6;
  std::string faults[kClients];
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] { run_client(files.console, 20260104 + i, 100, &faults[i]); });
  for (std::thread& t : clients) t.join();
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
  RecordProperty("restarts", restarts);
  EXPECT_GT(restarts, 0);

  ConsoleClient after(files.console);
  EXPECT_EQ(after.command("power percent 7"), "OK\n");
  EXPECT_NE(after.command("power").find("BatteryLifePercent 7\n"), std::string::npos);
  EXPECT_EQ(after.command("quit"), "OK\n");
  serving.join();
  device->set_restart_handler({});
  release_console_socket(server->release_listener(), files.console);
}

}  // namespace
}  // namespace host
