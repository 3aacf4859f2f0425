// Random bytes and half-formed commands at a live console socket for about
// two seconds: the device must neither crash nor stall, and must still
// answer afterwards. The run is reproducible from its seed; only its length
// is bounded by host time. bench/host/fuzz_console.py runs longer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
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

// The parts are joined with nothing between them, so one that lacks a newline runs into the next:
// a run of z followed by random words makes a single line. Each random choice is drawn from the
// caller's generator, so with the same library the payloads depend on its seed alone.
std::string random_payload(std::mt19937& rng) {
  std::string out;
  const int parts = std::uniform_int_distribution<int>(1, 8)(rng);
  for (int p = 0; p < parts; ++p) {
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0: {  // raw bytes, NULs and newlines included
        const int n = std::uniform_int_distribution<int>(1, 300)(rng);
        for (int i = 0; i < n; ++i) out += static_cast<char>(rng() & 0xFF);
        break;
      }
      case 1: {  // a line of random words
        const int n = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int i = 0; i < n; ++i) {
          // The lone quote in the table can open a quoted word that swallows what follows it or is
          // still open at the end of the line.
          out += kWords[rng() % std::size(kWords)];
          out += ' ';
        }
        out += '\n';
        break;
      }
      case 2:  // an over-long line
        // Without its own newline the run goes on into the next part, or up to the newline the
        // caller puts before its marker.
        out += std::string(std::uniform_int_distribution<int>(4000, 9000)(rng), 'z');
        if (rng() % 2) out += '\n';
        break;
      default:
        // Ends the line an earlier part left open with CR LF, or else makes an empty line.
        out += "\r\n";
    }
  }
  return out;
}

TEST(ConsoleFuzz, RandomInputNeverBreaksTheDevice) {
  TempFolder folder;
  const DeviceFiles files = DeviceFiles::in(folder.path(), "");
  // The console works on this device and the server's callback on the console, so they are
  // declared in that order and destroyed in reverse.
  std::unique_ptr<Device> device = testing::open_sim_device(folder.path());
  ASSERT_NE(device, nullptr);
  Console console(*device);
  const ClaimedSocket claimed = claim_console_socket(files.console);
  ASSERT_GE(claimed.fd, 0) << claimed.error;
  ConsoleServer server(claimed.fd, [&](std::string_view line) { return console.execute(line); });
  // Starts at a value other than the expected quit, so the last check passes only if run() itself
  // returned quit. The serving thread writes it and the test reads it after join(), which is why
  // it needs no lock.
  ConsoleServer::End end = ConsoleServer::End::restart;
  std::thread serving([&] { end = server.run(); });

  std::mt19937 rng(20260104);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    ++rounds;
    // A fresh connection each round, so a half-finished line from one round cannot reach the next.
    ConsoleClient client(files.console);
    ASSERT_TRUE(client.connected()) << "round " << rounds;
    const std::string payload = random_payload(rng);
    if (rounds % 5 == 0) {
      // Send and vanish without reading.
      client.send_bytes(payload);
      continue;
    }
    // The first newline ends any line the payload left open, so the marker command starts on its
    // own. If nothing was open, it is an empty line, which is owed a reply too: "ac 1 \n" becomes
    // three lines and needs three replies.
    const std::string sent = payload + "\nclock now\n";
    ASSERT_TRUE(client.send_bytes(sent)) << "round " << rounds;
    // Exactly one reply, ended by one OK or ERR line, for every line sent
    // (an over-long one included); the marker's comes last.
    const auto lines = std::count(sent.begin(), sent.end(), '\n');
    std::string reply;
    // Each pass overwrites the reply, so the marker's is the one left after the loop. There are at
    // least two passes, for the two newlines added above.
    for (std::ptrdiff_t i = 0; i < lines; ++i) {
      reply = client.read_reply();
      // The client reports a stall or a lost connection as text at the end of the reply, so both
      // have to be looked for here.
      ASSERT_EQ(reply.find("<timeout>"), std::string::npos) << "round " << rounds;
      ASSERT_EQ(reply.find("<eof>"), std::string::npos) << "round " << rounds;
    }
    // This also checks the count: one reply too many for an earlier line would leave the loop
    // holding something other than the clock's answer.
    ASSERT_NE(reply.find("mode sim\nOK\n"), std::string::npos)
        << "round " << rounds << ": " << reply;
  }
  RecordProperty("rounds", rounds);

  // The random commands may have left any battery level, so a known one is set before it is read
  // back. The quit makes run() return; without it the join below would wait for good.
  ConsoleClient after(files.console);
  EXPECT_EQ(after.command("power percent 7"), "OK\n");
  EXPECT_NE(after.command("power").find("BatteryLifePercent 7\n"), std::string::npos);
  EXPECT_EQ(after.command("quit"), "OK\n");
  serving.join();
  EXPECT_EQ(end, ConsoleServer::End::quit);
  // Done after the join, when the serving thread no longer uses the listener.
  release_console_socket(server.release_listener(), files.console);
}

}  // namespace
}  // namespace host
