#include "console_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "console_line.h"
#include "line_executor.h"

namespace host {
namespace {

// Unread output past which a client's further lines wait: a client's
// output is at most this and one reply.
constexpr size_t kSoftOutputLimit = 64 * 1024;
// Lines received and not yet run past which a client is not read from
// until some have run.
constexpr size_t kMaxBufferedInput = 64 * 1024;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

using Clock = std::chrono::steady_clock;

struct ConsoleServer::Connection {
  Connection(int socket, std::function<void()> replied)
      : fd(socket), executor(std::move(replied)) {}
  ~Connection() {
    if (fd >= 0) close(fd);
  }

  int fd;  // -1 once handed over
  Clock::time_point last_activity = Clock::now();  // bytes in, or out
  std::optional<Clock::time_point> unfinished_since;  // a line begun, not ended
  LineFramer input;
  std::string output;
  bool peer_done = false;  // end of input seen: close once output is out
  bool broken = false;  // write failed, or closed at a limit: close now
  // The line running on the executor, if any: the connection stays (even
  // broken) until its reply is back.
  std::shared_ptr<Cancellation> running;
  LineExecutor executor;
};

ConsoleServer::ConsoleServer(int listen_fd, Commands commands, ConsoleLimits limits)
    : listen_fd_(listen_fd), commands_(std::move(commands)), limits_(limits) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
  }
}

ConsoleServer::~ConsoleServer() {
  // The executors first: they wake the server through the pipe.
  clients_.clear();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void ConsoleServer::wake(char why) { [[maybe_unused]] ssize_t n = write(wake_write_, &why, 1); }

void ConsoleServer::stop() { wake('s'); }

void ConsoleServer::request_restart() {
  restart_requested_ = true;
  wake('r');
}

void ConsoleServer::drain_wake_pipe() {
  char bytes[64];
  ssize_t n;
  while ((n = read(wake_read_, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == 'c') continue;  // a reply is ready
      // A restart outranks a stop that arrives with it: the device's own
      // reset must not be lost to a signal.
      if (bytes[i] == 'r') {
        end_ = End::restart;
        ending_why_ = "the device is resetting";
      } else if (end_ != End::restart) {
        end_ = End::stopped;
      }
      ending_ = true;
    }
  }
}

std::unique_ptr<ConsoleServer::Connection> ConsoleServer::connection(int fd) {
  return std::make_unique<Connection>(fd, [this] { wake('c'); });
}

void ConsoleServer::adopt(Client client) {
  set_nonblocking(client.fd);
  fcntl(client.fd, F_SETFD, FD_CLOEXEC);
  auto c = connection(client.fd);
  c->input = LineFramer(std::move(client.input));
  c->output = std::move(client.output);
  c->peer_done = client.input_ended;
  clients_.push_back(std::move(c));
}

std::vector<ConsoleServer::Client> ConsoleServer::release_clients() {
  std::vector<Client> out;
  for (auto& c : clients_) {
    if (c->broken) continue;
    out.push_back({c->fd, c->input.state(), std::move(c->output), c->peer_done});
    c->fd = -1;
  }
  clients_.clear();
  return out;
}

int ConsoleServer::release_listener() {
  const int fd = listen_fd_;
  listen_fd_ = -1;
  return fd;
}

void ConsoleServer::end_client(Connection& c, std::string_view message) {
  c.output.append(message);
  flush(c);
  c.broken = true;
}

void ConsoleServer::accept_clients() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a client that gave up while queued
    size_t open = 0;
    Connection* quietest = nullptr;
    for (auto& c : clients_) {
      if (c->broken) continue;
      ++open;
      // Between commands, with nothing to send or run, and quiet for a
      // while.
      if (!c->running && c->output.empty() && !c->input.has_line() &&
          Clock::now() - c->last_activity >= limits_.quiet_to_evict &&
          (!quietest || c->last_activity < quietest->last_activity))
        quietest = c.get();
    }
    if (open >= limits_.max_clients) {
      if (!quietest) {
        const std::string busy =
            "ERR the console is busy (" + std::to_string(open) + " clients); try again\n";
        [[maybe_unused]] ssize_t n = send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
        close(fd);
        continue;
      }
      end_client(*quietest,
                 "ERR the console is busy: this quiet connection makes room for another\n");
    }
    clients_.push_back(connection(fd));
  }
}

std::chrono::milliseconds ConsoleServer::expire_clients() {
  const Clock::time_point now = Clock::now();
  Clock::duration next = Clock::duration::max();
  for (auto& c : clients_) {
    if (c->broken) continue;
    // Only a line begun and not ended counts: complete lines may wait for
    // the client to read the replies before them.
    if (!c->input.unfinished()) {
      c->unfinished_since.reset();
    } else if (!c->unfinished_since) {
      c->unfinished_since = now;
    }
    if (c->unfinished_since && !c->peer_done) {
      const Clock::time_point until = *c->unfinished_since + limits_.unfinished_line;
      if (now >= until) {
        end_client(*c, "ERR a line was not finished in time; closed\n");
        continue;
      }
      next = std::min(next, until - now);
    }
    // A command running for long is not a client gone quiet.
    if (c->running) continue;
    const Clock::time_point until = c->last_activity + limits_.idle;
    if (now >= until) {
      end_client(*c, "ERR idle for too long; closed\n");
      continue;
    }
    next = std::min(next, until - now);
  }
  if (next == Clock::duration::max()) return std::chrono::milliseconds(-1);
  // Rounded up, so that the wake-up is never early.
  return std::chrono::ceil<std::chrono::milliseconds>(next);
}

void ConsoleServer::queue(Connection& c, const std::string& text) {
  if (c.broken) return;
  // A long reply is sent as the client reads it; one past the limit is
  // answered, never dropped with the connection.
  if (text.size() > kMaxConsoleReply) {
    c.output += "ERR reply too long (" + std::to_string(text.size()) + " bytes; at most " +
                std::to_string(kMaxConsoleReply) + ")\n";
    return;
  }
  c.output += text;
}

void ConsoleServer::start_lines() {
  for (auto& c : clients_) {
    while (!ending_ && !restart_requested_ && !c->running && !c->broken &&
           c->output.size() < kSoftOutputLimit) {
      std::optional<LineFramer::Line> line = c->input.take();
      if (!line) break;
      if (line->too_long) {
        queue(*c, ConsoleReply::mistake("line too long").text());
      } else {
        start_line(*c, std::move(line->text));
      }
    }
  }
}

void ConsoleServer::start_line(Connection& c, std::string line) {
  auto cancel = std::make_shared<Cancellation>();
  // A change's place in the device's order is taken here, as it arrives.
  std::shared_ptr<DeviceOrder::Turn> turn;
  if (commands_.kind(line) == CommandKind::change)
    turn = std::make_shared<DeviceOrder::Turn>(order_);
  c.running = cancel;
  c.executor.start([this, line = std::move(line), cancel, turn]() mutable {
    ConsoleReply reply = !turn || turn->wait()
                             ? commands_.run(line, *cancel)
                             : ConsoleReply::failure(kernel::Error(
                                   ERROR_OPERATION_ABORTED, "interrupted: " + order_.why_closed()));
    turn.reset();  // the next change may run
    return reply;
  });
}

void ConsoleServer::collect_replies() {
  for (auto& c : clients_) {
    if (!c->running) continue;
    std::optional<ConsoleReply> reply = c->executor.take_reply();
    if (!reply) continue;
    c->running.reset();
    queue(*c, reply->text());
    if (reply->after == ConsoleReply::After::quit && !ending_) {
      end_ = End::quit;
      ending_ = true;
    }
  }
}

void ConsoleServer::finish_lines() {
  // The order first, so that no change waiting for its turn starts while
  // the running ones are called off.
  order_.close(ending_why_);
  for (auto& c : clients_)
    if (c->running) c->running->cancel(ending_why_);
  // Every wait of a command gives up on its cancellation, so this ends.
  for (;;) {
    collect_replies();
    const bool running =
        std::any_of(clients_.begin(), clients_.end(), [](const auto& c) { return c->running; });
    if (!running) return;
    pollfd wake_up{wake_read_, POLLIN, 0};
    if (poll(&wake_up, 1, -1) > 0) drain_wake_pipe();
  }
}

bool ConsoleServer::flush(Connection& c) {
  while (!c.output.empty()) {
    const ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.output.erase(0, static_cast<size_t>(n));
      c.last_activity = Clock::now();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    c.broken = true;
    c.output.clear();
    return false;
  }
  return true;
}

void ConsoleServer::flush_all_briefly() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    std::vector<pollfd> fds;
    for (auto& c : clients_)
      if (!c->broken && !flush(*c) && !c->broken) fds.push_back({c->fd, POLLOUT, 0});
    if (fds.empty()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    poll(fds.data(), fds.size(), static_cast<int>(left.count()));
  }
}

ConsoleServer::End ConsoleServer::run() {
  ending_ = restart_requested_;
  end_ = ending_ ? End::restart : End::stopped;
  std::vector<pollfd> fds;
  std::vector<Connection*> polled;
  while (!ending_) {
    // Output first, then lines: a line waiting behind a reply past the
    // output limit starts in the same turn as the reply goes out. The
    // other way round, a flush that emptied the output would leave the
    // line waiting with nothing to poll for.
    for (auto& c : clients_) flush(*c);
    start_lines();
    const std::chrono::milliseconds next_limit = expire_clients();
    // Drop clients that are finished or broken, once nothing of theirs runs.
    std::erase_if(clients_, [](const auto& c) {
      return !c->running &&
             (c->broken || (c->peer_done && c->output.empty() && !c->input.has_line()));
    });

    fds.clear();
    polled.clear();
    fds.push_back({wake_read_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (auto& c : clients_) {
      if (c->broken) continue;
      short events = 0;
      if (!c->peer_done && c->output.size() < kSoftOutputLimit &&
          c->input.buffered() < kMaxBufferedInput)
        events |= POLLIN;
      if (!c->output.empty()) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
      polled.push_back(c.get());
    }
    const int timeout = next_limit.count() < 0
                            ? -1
                            : static_cast<int>(std::min<int64_t>(next_limit.count(), INT32_MAX));
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) drain_wake_pipe();
    collect_replies();
    if (ending_) break;
    // Clients are only appended below, so polled[i] is still fds[i + 2]'s.
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection& c = *polled[i];
      const short revents = fds[i + 2].revents;
      if (revents & POLLOUT) flush(c);
      if (c.broken || !(revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        c.last_activity = Clock::now();
        c.input.append(std::string_view(buffer, static_cast<size_t>(n)));
      } else if (n == 0) {
        c.peer_done = true;
        c.input.end_input();
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        c.broken = true;
      }
    }
    if (fds[1].revents & POLLIN) accept_clients();
  }
  finish_lines();
  // Replies queued at a restart go with the handover instead.
  if (end_ != End::restart) flush_all_briefly();
  return end_;
}

}  // namespace host
