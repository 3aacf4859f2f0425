#include "console/console_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "console/console_line.h"
#include "console/console_socket.h"
#include "console_client.h"
#include "support/temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleClient;

// Lines the server runs in these tests. Reads: "echo WORDS" answers WORDS,
// "big N" N bytes of 'x', "quit" quits. Changes: "change NAME" notes NAME
// in the log and answers it; "hold NAME" notes "NAME held", then waits
// until release() or its cancellation. Anything else is ERR. Counts the
// lines it ran.
class FakeCommands {
 public:
  ConsoleServer::Commands commands() {
    return {
        [](std::string_view line) {
          return line.starts_with("change ") || line.starts_with("hold ") ? CommandKind::change
                                                                          : CommandKind::read;
        },
        [this](std::string_view line, const Cancellation& cancel) { return run(line, cancel); }};
  }

  // Opens the way for every hold, now and later.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // The log once it has `entries` entries, within a bound against a hang.
  std::vector<std::string> log(size_t entries) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, ConsoleClient::kHangLimit, [&] { return log_.size() >= entries; });
    return log_;
  }

  std::atomic<int> executed{0};

 private:
  ConsoleReply run(std::string_view line, const Cancellation& cancel) {
    ++executed;
    ConsoleReply reply;
    if (line.starts_with("echo ")) {
      reply.lines.emplace_back(line.substr(5));
    } else if (line.starts_with("big ")) {
      reply.lines.emplace_back(*parse_unsigned(line.substr(4), 0, 32 << 20), 'x');
    } else if (line == "quit") {
      reply.after = ConsoleReply::After::quit;
    } else if (line.starts_with("change ")) {
      note(std::string(line.substr(7)));
      reply.lines.emplace_back(line.substr(7));
    } else if (line.starts_with("hold ")) {
      note(std::string(line.substr(5)) + " held");
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait(lock, cancel.token(), [&] { return released_; }))
        return ConsoleReply::mistake("hold: interrupted: " + cancel.why());
      reply.lines.emplace_back(line.substr(5));
    } else {
      reply = ConsoleReply::mistake("unknown");
    }
    return reply;
  }
  void note(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::move(entry));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::string> log_;  // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

class ConsoleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.file("console.sock");
    const kernel::Result<int> claimed = claim_console_socket(path_);
    ASSERT_TRUE(claimed) << claimed.error().message();
    server_ = std::make_unique<ConsoleServer>(*claimed, fake_.commands());
  }
  void TearDown() override {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
    server_.reset();
  }
  void start() {
    thread_ = std::thread([this] { end_ = server_->run(); });
  }
  ConsoleServer::End finish() {
    thread_.join();
    return end_;
  }

  test_support::TempFolder folder_{"kestrune-srv"};
  std::string path_;
  FakeCommands fake_;
  std::unique_ptr<ConsoleServer> server_;
  std::thread thread_;
  ConsoleServer::End end_ = ConsoleServer::End::stopped;
};

TEST_F(ConsoleServerTest, AnswersEachLineInOrderAndQuits) {
  start();
  ConsoleClient client(path_);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.command("echo one"), "one\nOK\n");
  EXPECT_EQ(client.command("nonsense"), "ERR unknown\n");
  // Several lines in one write, one with a CR LF ending.
  ASSERT_TRUE(client.send_bytes("echo a\r\necho b\n"));
  EXPECT_EQ(client.read_reply(), "a\nOK\n");
  EXPECT_EQ(client.read_reply(), "b\nOK\n");
  EXPECT_EQ(client.command("quit"), "OK\n");
  EXPECT_EQ(finish(), ConsoleServer::End::quit);
}

// A line that waits holds up its own connection only: the replies there
// stay in order, and every other connection is served meanwhile.
TEST_F(ConsoleServerTest, AWaitingLineHoldsUpOnlyItsConnection) {
  start();
  ConsoleClient holding(path_), other(path_);
  ASSERT_TRUE(holding.send_bytes("hold a\necho after\n"));
  EXPECT_EQ(fake_.log(1), std::vector<std::string>{"a held"});
  EXPECT_EQ(other.command("echo meanwhile"), "meanwhile\nOK\n");
  EXPECT_EQ(other.command("big 100000").size(), 100004u);
  fake_.release();
  EXPECT_EQ(holding.read_reply(), "a\nOK\n");
  EXPECT_EQ(holding.read_reply(), "after\nOK\n");
}

// Changes run one at a time, in the order their lines arrive (whatever
// the order of their connections); reads run at once beside them.
TEST_F(ConsoleServerTest, ChangesRunInArrivalOrderAndReadsDoNotWait) {
  start();
  ConsoleClient first(path_), second(path_), third(path_), reader(path_);
  ASSERT_TRUE(first.send_bytes("hold a\n"));
  EXPECT_EQ(fake_.log(1), std::vector<std::string>{"a held"});
  // A read sent after a line is answered only once that line has arrived
  // and taken its turn: the two were waiting at the same poll.
  ASSERT_TRUE(third.send_bytes("change c\n"));
  EXPECT_EQ(reader.command("echo x"), "x\nOK\n");
  ASSERT_TRUE(second.send_bytes("change b\n"));
  EXPECT_EQ(reader.command("echo y"), "y\nOK\n");
  EXPECT_EQ(fake_.log(1), std::vector<std::string>{"a held"}) << "the changes wait for a";
  fake_.release();
  EXPECT_EQ(first.read_reply(), "a\nOK\n");
  EXPECT_EQ(third.read_reply(), "c\nOK\n");
  EXPECT_EQ(second.read_reply(), "b\nOK\n");
  EXPECT_EQ(fake_.log(3), (std::vector<std::string>{"a held", "c", "b"}));
}

// A stop, a restart and a quit each answer every line still running ERR,
// and every change still waiting for its turn, which then never runs.
TEST(ConsoleServerEnding, EveryRunningLineIsAnsweredErr) {
  const struct {
    const char* how;
    ConsoleServer::End end;
    const char* why;
  } cases[] = {
      {"stop", ConsoleServer::End::stopped, "the device is ending"},
      {"restart", ConsoleServer::End::restart, "the device is resetting"},
      {"quit", ConsoleServer::End::quit, "the device is ending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    test_support::TempFolder folder("kestrune-srv");
    const std::string path = folder.file("console.sock");
    const kernel::Result<int> claimed = claim_console_socket(path);
    ASSERT_TRUE(claimed) << claimed.error().message();
    FakeCommands fake;
    ConsoleServer server(*claimed, fake.commands());
    ConsoleServer::End end = ConsoleServer::End::stopped;
    std::thread serving([&] { end = server.run(); });
    ConsoleClient holding(path), waiting(path), ender(path);
    ASSERT_TRUE(holding.send_bytes("hold a\n"));
    EXPECT_EQ(fake.log(1), std::vector<std::string>{"a held"});
    ASSERT_TRUE(waiting.send_bytes("change b\n"));
    EXPECT_EQ(ender.command("echo b has its turn"), "b has its turn\nOK\n");
    if (c.end == ConsoleServer::End::stopped) {
      server.stop();
    } else if (c.end == ConsoleServer::End::restart) {
      server.request_restart();
    } else {
      EXPECT_EQ(ender.command("quit"), "OK\n");
    }
    serving.join();
    EXPECT_EQ(end, c.end);
    // After a restart the replies go with the handover, to be sent by the
    // next server.
    std::unique_ptr<ConsoleServer> next;
    std::thread sending;
    if (c.end == ConsoleServer::End::restart) {
      next = std::make_unique<ConsoleServer>(server.release_listener(), fake.commands());
      for (ConsoleServer::Client& client : server.release_clients()) next->adopt(std::move(client));
      sending = std::thread([&] { next->run(); });
    }
    EXPECT_EQ(holding.read_reply(), std::string("ERR hold: interrupted: ") + c.why + "\n");
    EXPECT_EQ(waiting.read_reply(), std::string("ERR interrupted: ") + c.why + "\n");
    EXPECT_EQ(fake.log(1), std::vector<std::string>{"a held"}) << "b never ran";
    if (next) {
      next->stop();
      sending.join();
    }
  }
}

TEST_F(ConsoleServerTest, SeveralClientsAtOnce) {
  start();
  ConsoleClient a(path_), b(path_);
  ASSERT_TRUE(a.send_bytes("echo from a\n"));
  ASSERT_TRUE(b.send_bytes("echo from b\n"));
  EXPECT_EQ(b.read_reply(), "from b\nOK\n");
  EXPECT_EQ(a.read_reply(), "from a\nOK\n");
}

TEST_F(ConsoleServerTest, OverLongLinesGetOneErrorAndAreSkipped) {
  start();
  ConsoleClient client(path_);
  // In one piece, and spread over writes (answered before the newline).
  ASSERT_TRUE(client.send_bytes("echo " + std::string(5000, 'a') + "\necho after\n"));
  EXPECT_EQ(client.read_reply(), "ERR line too long\n");
  EXPECT_EQ(client.read_reply(), "after\nOK\n");
  ASSERT_TRUE(client.send_bytes(std::string(kMaxConsoleLine + 10, 'b')));
  EXPECT_EQ(client.read_reply(), "ERR line too long\n");
  ASSERT_TRUE(client.send_bytes(std::string(100000, 'c')));
  ASSERT_TRUE(client.send_bytes("c\necho still here\n"));
  EXPECT_EQ(client.read_reply(), "still here\nOK\n");
  // Exactly the limit is still a line.
  EXPECT_EQ(client.command("echo " + std::string(kMaxConsoleLine - 5, 'd')),
            std::string(kMaxConsoleLine - 5, 'd') + "\nOK\n");
}

TEST_F(ConsoleServerTest, AbruptDisconnectsAndSilentReadersHoldNobodyUp) {
  start();
  {
    ConsoleClient gone(path_);
    ASSERT_TRUE(gone.send_bytes("big 100000\nbig 100000\necho x"));
  }  // closed before reading anything
  ConsoleClient silent(path_);
  // Asks for far more than the output limit and never reads.
  std::string flood;
  for (int i = 0; i < 40; ++i) flood += "big 60000\n";
  ASSERT_TRUE(silent.send_bytes(flood));
  ConsoleClient other(path_);
  EXPECT_EQ(other.command("echo served"), "served\nOK\n");
  const int before = fake_.executed;
  EXPECT_LT(before, 40) << "the silent client's commands wait for it to read";
  // Once it reads, it is served to the end.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(silent.read_reply().size(), 60004u) << i;
}

// A line waiting behind a reply past the output limit runs once that reply
// is out, also when the socket takes the whole reply at once.
TEST_F(ConsoleServerTest, ALineBehindALongReplyRunsOnceTheReplyIsOut) {
  start();
  ConsoleClient client(path_);
  ASSERT_TRUE(client.send_bytes("big 70000\necho after\n"));
  EXPECT_EQ(client.read_reply().size(), 70004u);
  EXPECT_EQ(client.read_reply(), "after\nOK\n");
}

// A reply of megabytes is streamed; one past the limit is answered with
// ERR; either way the connection goes on.
TEST_F(ConsoleServerTest, LongRepliesAreSentWholeOrRefusedNeverDropped) {
  start();
  ConsoleClient client(path_);
  const size_t big = 3 << 20;
  EXPECT_EQ(client.command("big " + std::to_string(big)), std::string(big, 'x') + "\nOK\n");
  EXPECT_EQ(client.command("echo after"), "after\nOK\n");
  EXPECT_EQ(client.command("big " + std::to_string(kMaxConsoleReply)),
            "ERR reply too long (" + std::to_string(kMaxConsoleReply + 4) + " bytes; at most " +
                std::to_string(kMaxConsoleReply) + ")\n");
  EXPECT_EQ(client.command("echo still"), "still\nOK\n");
}

// Waits (boundedly) for the server to close a connection left on a half
// line: the unfinished-line limit has then passed.
bool half_line_closed_meanwhile(const std::string& path) {
  ConsoleClient half(path);
  return half.send_bytes("echo never") &&
         half.read_reply() == "ERR a line was not finished in time; closed\n";
}

// Clients that hold a place without using it: a line left unfinished and a
// silence past the idle limit are closed with one line saying why; with
// every place taken, a newcomer takes the quietest one's, or is told the
// console is busy.
TEST(ConsoleServerLimits, QuietClientsTimeOutAndMakeRoom) {
  char pattern[] = "/tmp/kestrune-srv-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string path = folder + "/console.sock";
  FakeCommands fake;
  const auto serve = [&](ConsoleLimits limits, auto&& body) {
    const kernel::Result<int> claimed = claim_console_socket(path);
    ASSERT_TRUE(claimed) << claimed.error().message();
    ConsoleServer server(*claimed, fake.commands(), limits);
    std::thread serving([&] { server.run(); });
    body();
    server.stop();
    serving.join();
    release_console_socket(server.release_listener(), path);
  };
  using std::chrono::hours;
  using std::chrono::milliseconds;

  serve({2, milliseconds(100), hours(1), hours(1)}, [&] {
    ConsoleClient half(path), busy(path);
    ASSERT_TRUE(half.send_bytes("echo never end"));
    EXPECT_EQ(busy.command("echo here"), "here\nOK\n");
    EXPECT_EQ(half.read_reply(), "ERR a line was not finished in time; closed\n");
    EXPECT_TRUE(half.closed_by_peer());
    ConsoleClient next(path), turned_away(path);
    EXPECT_EQ(next.command("echo in"), "in\nOK\n");
    EXPECT_EQ(turned_away.read_reply(), "ERR the console is busy (2 clients); try again\n");
    EXPECT_EQ(busy.command("echo still"), "still\nOK\n");
  });
  serve({3, milliseconds(100), hours(1), hours(1)}, [&] {
    // Complete lines waiting for a slow reader are not an unfinished line.
    ConsoleClient slow(path);
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += "big 60000\n";
    ASSERT_TRUE(slow.send_bytes(lines + "echo end\n"));
    ConsoleClient other(path);
    EXPECT_EQ(other.command("echo here"), "here\nOK\n");
    // Well past the limit before it starts reading.
    EXPECT_EQ(half_line_closed_meanwhile(path), true);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(slow.read_reply().size(), 60004u) << i;
    EXPECT_EQ(slow.read_reply(), "end\nOK\n");
  });
  serve({2, hours(1), milliseconds(100), hours(1)}, [&] {
    ConsoleClient idle(path);
    EXPECT_EQ(idle.read_reply(), "ERR idle for too long; closed\n");
    EXPECT_TRUE(idle.closed_by_peer());
  });
  serve({2, hours(1), hours(1), milliseconds(0)}, [&] {
    ConsoleClient first(path), second(path);
    EXPECT_EQ(first.command("echo 1"), "1\nOK\n");
    EXPECT_EQ(second.command("echo 2"), "2\nOK\n");
    ConsoleClient newcomer(path);
    EXPECT_EQ(newcomer.command("echo 3"), "3\nOK\n");
    EXPECT_EQ(first.read_reply(),
              "ERR the console is busy: this quiet connection makes room for another\n");
    EXPECT_EQ(second.command("echo 2"), "2\nOK\n");
  });
  fs::remove_all(folder);
}

// A client that sends many lines and shuts down its side gets every reply.
TEST_F(ConsoleServerTest, AClientThatEndsItsInputGetsEveryReply) {
  start();
  ConsoleClient client(path_);
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "echo " + std::to_string(i) + "\n";
  ASSERT_TRUE(client.send_bytes(lines));
  shutdown(client.fd(), SHUT_WR);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(client.read_reply(), std::to_string(i) + "\nOK\n");
  EXPECT_TRUE(client.closed_by_peer());
}

TEST_F(ConsoleServerTest, ClientEndingWithoutNewlineGetsItsLastLineRun) {
  start();
  ConsoleClient client(path_);
  ASSERT_TRUE(client.send_bytes("echo last"));
  shutdown(client.fd(), SHUT_WR);
  EXPECT_EQ(client.read_reply(), "last\nOK\n");
  EXPECT_TRUE(client.closed_by_peer());
}

TEST_F(ConsoleServerTest, RestartHandsOverClientsWithUnrunInput) {
  start();
  ConsoleClient client(path_);
  EXPECT_EQ(client.command("echo before"), "before\nOK\n");
  server_->request_restart();
  EXPECT_EQ(finish(), ConsoleServer::End::restart);
  ASSERT_TRUE(client.send_bytes("echo later\n"));
  std::vector<ConsoleServer::Client> clients = server_->release_clients();
  ASSERT_EQ(clients.size(), 1u);
  // A new server over the same listener takes the client and its input.
  ConsoleServer next(server_->release_listener(), fake_.commands());
  clients[0].input.lines.push_back({"echo carried"});
  next.adopt(std::move(clients[0]));
  std::thread serving([&] { next.run(); });
  EXPECT_EQ(client.read_reply(), "carried\nOK\n");
  EXPECT_EQ(client.read_reply(), "later\nOK\n");
  ConsoleClient fresh(path_);
  EXPECT_EQ(fresh.command("echo new"), "new\nOK\n");
  next.stop();
  serving.join();
}

// Waits, within a bound against a hang, until `executed` reaches `count`.
bool executed_at_least(const std::atomic<int>& executed, int count) {
  const auto until = std::chrono::steady_clock::now() + ConsoleClient::kHangLimit;
  while (executed < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  return executed >= count;
}

// A reset hands each connection over as it stands: a line being skipped for
// being too long is still skipped in the next process, and replies not yet
// read are still sent, in order, before the next process's own.
TEST_F(ConsoleServerTest, ARestartHandsOverAnOverLongLineAndUnreadReplies) {
  start();
  ConsoleClient skipping(path_), not_reading(path_);
  ASSERT_TRUE(skipping.send_bytes("echo " + std::string(kMaxConsoleLine, 'a')));
  EXPECT_EQ(skipping.read_reply(), "ERR line too long\n");
  const size_t big = 4 << 20;
  ASSERT_TRUE(not_reading.send_bytes("big " + std::to_string(big) + "\necho after\n"));
  ASSERT_TRUE(executed_at_least(fake_.executed, 1));
  server_->request_restart();
  ASSERT_EQ(finish(), ConsoleServer::End::restart);
  std::vector<ConsoleServer::Client> clients = server_->release_clients();
  ASSERT_EQ(clients.size(), 2u);
  ConsoleServer next(server_->release_listener(), fake_.commands());
  for (ConsoleServer::Client& client : clients) next.adopt(std::move(client));
  std::thread serving([&] { next.run(); });
  ASSERT_TRUE(skipping.send_bytes(std::string(100, 'a') + "\necho next\n"));
  EXPECT_EQ(skipping.read_reply(), "next\nOK\n");
  const std::string reply = not_reading.read_reply();
  EXPECT_EQ(reply.size(), big + 4);
  EXPECT_TRUE(reply == std::string(big, 'x') + "\nOK\n");
  EXPECT_EQ(not_reading.read_reply(), "after\nOK\n");
  EXPECT_EQ(not_reading.command("echo then"), "then\nOK\n");
  next.stop();
  serving.join();
}

}  // namespace
}  // namespace host
