#include "console_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "console_line.h"

namespace host {
namespace {

// Unread output past which a client's further commands wait: a client's
// output is at most this and one reply.
constexpr size_t kSoftOutputLimit = 64 * 1024;
// Lines run for one client before the others get a turn.
constexpr int kLinesPerTurn = 32;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

using Clock = std::chrono::steady_clock;

struct ConsoleServer::Connection {
  int fd;
  Clock::time_point last_activity = Clock::now();  // bytes in, or out
  std::optional<Clock::time_point> unfinished_since;  // a line begun, not ended
  LineFramer input;
  std::string output;
  bool peer_done = false;  // end of input seen: close once output is out
  bool broken = false;  // write failed, or closed at a limit: close now
};

ConsoleServer::ConsoleServer(int listen_fd, Executor execute, ConsoleLimits limits)
    : listen_fd_(listen_fd), execute_(std::move(execute)), limits_(limits) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
  }
}

ConsoleServer::~ConsoleServer() {
  for (auto& c : clients_) close(c->fd);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void ConsoleServer::stop() {
  const char byte = 's';
  [[maybe_unused]] ssize_t n = write(wake_write_, &byte, 1);
}

void ConsoleServer::request_restart() {
  restart_requested_ = true;
  const char byte = 'r';
  [[maybe_unused]] ssize_t n = write(wake_write_, &byte, 1);
}

void ConsoleServer::drain_wake_pipe() {
  char bytes[64];
  ssize_t n;
  while ((n = read(wake_read_, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      // A restart outranks a stop that arrives with it: the device's own
      // reset must not be lost to a signal.
      if (bytes[i] == 'r') {
        end_ = End::restart;
      } else if (end_ != End::restart) {
        end_ = End::stopped;
      }
      ending_ = true;
    }
  }
}

void ConsoleServer::adopt(Client client) {
  set_nonblocking(client.fd);
  fcntl(client.fd, F_SETFD, FD_CLOEXEC);
  auto c = std::make_unique<Connection>();
  c->fd = client.fd;
  c->input = LineFramer(std::move(client.input));
  c->output = std::move(client.output);
  c->peer_done = client.input_ended;
  clients_.push_back(std::move(c));
}

std::vector<ConsoleServer::Client> ConsoleServer::release_clients() {
  std::vector<Client> out;
  for (auto& c : clients_) {
    if (c->broken) {
      close(c->fd);
      continue;
    }
    out.push_back({c->fd, c->input.state(), std::move(c->output), c->peer_done});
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
      // Between commands (this thread runs them) and quiet for a while.
      if (c->output.empty() && Clock::now() - c->last_activity >= limits_.quiet_to_evict &&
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
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    clients_.push_back(std::move(c));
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

void ConsoleServer::handle_line(Connection& c, const LineFramer::Line& line) {
  if (line.too_long) {
    queue(c, "ERR line too long\n");
    return;
  }
  ConsoleReply reply = execute_(line.text);
  queue(c, reply.text());
  if (reply.after == ConsoleReply::After::quit) {
    end_ = End::quit;
    ending_ = true;
  }
}

bool ConsoleServer::serve_lines(Connection& c, int budget) {
  while (budget-- > 0 && !ending_ && !c.broken && c.output.size() < kSoftOutputLimit) {
    if (restart_requested_) {
      end_ = End::restart;
      ending_ = true;
      break;
    }
    std::optional<LineFramer::Line> line = c.input.take();
    if (!line) break;
    handle_line(c, *line);
  }
  return !ending_;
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
  while (!ending_) {
    // Lines already buffered run before the next wait, a turn at a time.
    bool more_buffered = false;
    for (auto& c : clients_) {
      if (!serve_lines(*c, kLinesPerTurn)) break;
      flush(*c);
      if (c->input.has_line() && c->output.size() < kSoftOutputLimit && !c->broken)
        more_buffered = true;
    }
    if (ending_) break;
    const std::chrono::milliseconds next_limit = expire_clients();
    // Drop clients that are finished or broken.
    for (size_t i = 0; i < clients_.size();) {
      Connection& c = *clients_[i];
      if (c.broken || (c.peer_done && c.output.empty() && !c.input.has_line())) {
        close(c.fd);
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }

    fds.clear();
    fds.push_back({wake_read_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (auto& c : clients_) {
      short events = 0;
      if (!c->peer_done && c->output.size() < kSoftOutputLimit) events |= POLLIN;
      if (!c->output.empty()) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
    }
    const int timeout = more_buffered ? 0
                        : next_limit.count() < 0
                            ? -1
                            : static_cast<int>(std::min<int64_t>(next_limit.count(), INT32_MAX));
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) drain_wake_pipe();
    if (ending_) break;
    // Clients are only appended below, so fds[i + 2] still matches clients_[i].
    const size_t polled = fds.size() - 2;
    for (size_t i = 0; i < polled; ++i) {
      Connection& c = *clients_[i];
      if (c.broken) continue;
      const short revents = fds[i + 2].revents;
      if (revents & POLLOUT) flush(c);
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[8192];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) c.last_activity = Clock::now();
        if (n > 0) {
          c.input.append(std::string_view(buffer, static_cast<size_t>(n)));
        } else if (n == 0) {
          c.peer_done = true;
          c.input.end_input();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          c.broken = true;
        }
      }
    }
    if (fds[1].revents & POLLIN) accept_clients();
  }
  // Replies queued at a restart go with the handover instead.
  if (end_ != End::restart) flush_all_briefly();
  return end_;
}

}  // namespace host
