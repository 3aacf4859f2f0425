// The device console's socket server: accepts clients on a listening Unix
// socket, reads their lines and answers each with the executor's reply.
//
// The server runs on one host thread (run()); it never runs on a device
// thread, so a command that waits for the device (settle, clock advance)
// waits here and the device threads keep running. Every client socket is
// non-blocking and has bounded buffers: a client that never reads stops
// being served once its unread output passes a limit, without holding up
// any other client. A reply up to kMaxConsoleReply is sent whole as the
// client reads it; a longer one is answered "ERR reply too long".
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  using Executor = std::function<ConsoleReply(std::string_view line)>;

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
  ConsoleServer(int listen_fd, Executor execute, ConsoleLimits limits = {});
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Serves until a client's command asks to quit, stop() is called, or a
  // restart is requested. On a quit or a stop, replies already queued are
  // flushed (for at most about a second) before it returns; on a restart
  // they stay queued, to go with release_clients().
  End run();

  // Any thread. The server returns from run() soon after.
  void stop();
  void request_restart();
  // The descriptor stop() writes a byte to; a signal handler may write '\0'
  // there (write() is async-signal-safe) to stop the server.
  int wake_fd() const { return wake_write_; }

  // Serves a client socket carried over from before a reset.
  void adopt(Client client);
  // Hands every connected client over (for a reset), with all it had sent
  // and not yet been answered for; the server forgets them without closing
  // them. Broken connections are closed instead.
  std::vector<Client> release_clients();
  // The listening socket, for the handover at a reset (still owned here
  // unless release_listener() is called).
  int listener() const { return listen_fd_; }
  int release_listener();

 private:
  struct Connection;
  void accept_clients();
  // Closes clients past their limits; the time left to the next limit.
  std::chrono::milliseconds expire_clients();
  // Sends `message` if it can at once, then drops the client.
  void end_client(Connection& c, std::string_view message);
  // Runs complete lines of `c` (at most `budget`); false when run() must end.
  bool serve_lines(Connection& c, int budget);
  void handle_line(Connection& c, const LineFramer::Line& line);
  void queue(Connection& c, const std::string& text);
  bool flush(Connection& c);
  void flush_all_briefly();
  void drain_wake_pipe();

  int listen_fd_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  Executor execute_;
  const ConsoleLimits limits_;
  std::vector<std::unique_ptr<Connection>> clients_;
  // Set with the wake byte, so that a restart asked for by a console
  // command stops the very next line from running in this process.
  std::atomic<bool> restart_requested_{false};
  End end_ = End::stopped;
  bool ending_ = false;
};

}  // namespace host
