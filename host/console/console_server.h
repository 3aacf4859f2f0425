// The device console's socket server: accepts clients on a listening Unix
// socket, frames their lines and sends each line's reply.
//
// All socket work happens on the server's own thread (run()): polling,
// framing, limits, eviction and sending. The lines themselves run on an
// executor per connection (line_executor.h), one at a time, so that a
// command that waits (a hold, a settle, a clock advance) holds up only its
// own connection: replies on one connection stay in order, and every other
// connection, a second start's guest questions among them, is served
// meanwhile. A read runs at once; a change takes its turn in one
// device-wide order by arrival (command_order.h). A stop, a restart or a
// quit cancels every command still running, which then answers ERR.
//
// Every client socket is non-blocking and has bounded buffers: a client
// that never reads stops being served once its unread output passes a
// limit, without holding up any other client. A reply up to
// kMaxConsoleReply is sent whole as the client reads it; a longer one is
// answered "ERR reply too long".
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_order.h"
#include "console_reply.h"
#include "line_framer.h"

namespace host {

// The longest reply sent (a registry value of megabytes, a list of very many
// storage cards fit).
constexpr size_t kMaxConsoleReply = 16 * 1024 * 1024;

// How long clients may hold a place. A client is closed, with one ERR
// line saying why, when a line it began is not finished within
// `unfinished_line`, or when it has sent and read nothing for `idle`.
// With `max_clients` connected, a newcomer takes the place of the client
// quiet the longest (at least `quiet_to_evict`), so a second start of the
// program always gets in; when every client is busy it is told "ERR the
// console is busy".
struct ConsoleLimits {
  size_t max_clients = 32;
  std::chrono::milliseconds unfinished_line = std::chrono::seconds(10);
  std::chrono::milliseconds idle = std::chrono::minutes(10);
  std::chrono::milliseconds quiet_to_evict = std::chrono::seconds(1);
};

class ConsoleServer {
 public:
  // What the server runs lines with (Console in the program). Both may be
  // called from several threads at once: `kind` on the server's thread as
  // a line is framed, `run` on the line's connection's executor.
  struct Commands {
    std::function<CommandKind(std::string_view line)> kind;
    std::function<ConsoleReply(std::string_view line, const Cancellation& cancel)> run;
  };

  enum class End { quit, stopped, restart };

  // A client carried over from the previous process at a reset: its socket,
  // the lines it had sent that were not yet run (with the framing state of
  // the line it was sending), the replies not yet sent, and whether it had
  // ended its input.
  struct Client {
    int fd = -1;
    LineFramer::State input;
    std::string output;
    bool input_ended = false;
    bool operator==(const Client&) const = default;
  };

  // Takes ownership of `listen_fd` (close-on-exec, non-blocking).
  ConsoleServer(int listen_fd, Commands commands, ConsoleLimits limits = {});
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Serves until a client's command asks to quit, stop() is called, or a
  // restart is requested; once per server (its order of changes ends with
  // it). Before it returns, the commands still running
  // are cancelled and their replies queued; on a quit or a stop, replies
  // queued are flushed (for at most about a second), on a restart they
  // stay queued, to go with release_clients().
  End run();

  // Any thread. The server returns from run() soon after.
  void stop();
  void request_restart();
  // The descriptor stop() writes a byte to; a signal handler may write 's'
  // there (write() is async-signal-safe) to stop the server.
  int wake_fd() const { return wake_write_; }

  // Serves a client socket carried over from before a reset.
  void adopt(Client client);
  // Hands every connected client over (for a reset), with all it had sent
  // and not yet been answered for; the server forgets them without closing
  // them. Broken connections are closed instead.
  std::vector<Client> release_clients();
  // Hands the listening socket over (for a reset, or to close it).
  int release_listener();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection(int fd);
  void wake(char why);
  void accept_clients();
  // Closes clients past their limits; the time left to the next limit.
  std::chrono::milliseconds expire_clients();
  // Sends `message` if it can at once, then drops the client.
  void end_client(Connection& c, std::string_view message);
  // Starts the next line of every connection that is ready for one.
  void start_lines();
  void start_line(Connection& c, std::string line);
  // Queues the replies of the lines that have finished.
  void collect_replies();
  // Cancels every line still running and waits for their replies.
  void finish_lines();
  void queue(Connection& c, const std::string& text);
  bool flush(Connection& c);
  void flush_all_briefly();
  void drain_wake_pipe();

  int listen_fd_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  Commands commands_;
  const ConsoleLimits limits_;
  DeviceOrder order_;
  std::vector<std::unique_ptr<Connection>> clients_;
  // Set with the wake byte, so that no line is started once a restart is
  // asked for, even before the server has read the byte.
  std::atomic<bool> restart_requested_{false};
  End end_ = End::stopped;
  bool ending_ = false;
  const char* ending_why_ = "the device is ending";  // for the lines cancelled
};

}  // namespace host
