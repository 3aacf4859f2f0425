// A small blocking console client for the host tests: connects to a Unix
// socket, sends bytes, reads whole replies (lines up to OK or ERR).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace host::testing {

class ConsoleClient {
 public:
  static constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(60);

  explicit ConsoleClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ConsoleClient() { disconnect(); }
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  void disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool send_bytes(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads up to and including the next line that is "OK" or starts with
  // "ERR"; returns everything read. Gives up (returning what came, plus
  // "<timeout>" or "<eof>") after `limit` of host time, a bound against a
  // hung device rather than a wait for something to happen: generous, as
  // a reply of megabytes from a sanitizer build on a busy machine is slow.
  std::string read_reply(std::chrono::milliseconds limit = kHangLimit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string out;
    for (;;) {
      // Only the bytes not yet looked at: a line of megabytes comes in
      // many pieces.
      const size_t newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos) {
        const std::string line = buffer_.substr(0, newline + 1);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        out += line;
        if (line == "OK\n" || line.rfind("ERR", 0) == 0) return out;
        continue;
      }
      scanned_ = buffer_.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return out + buffer_ + "<timeout>";
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return out + buffer_ + "<eof>";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  std::string command(const std::string& line) {
    if (!send_bytes(line + "\n")) return "<send failed>";
    return read_reply();
  }

  // True once the server has closed the connection (within `limit`).
  bool closed_by_peer(std::chrono::milliseconds limit = kHangLimit) {
    pollfd p{fd_, POLLIN, 0};
    char chunk[4096];
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
    }
    return false;
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string buffer_;
  size_t scanned_ = 0;  // the first bytes of buffer_, which hold no line feed
};

}  // namespace host::testing
