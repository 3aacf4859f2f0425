#include "guest.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/console_line.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "kernel/threads.h"
#include "kernel/utf8.h"
#include "user/window_system.h"

namespace host {
namespace {

// No honest reply line is longer than this, nor has more lines.
constexpr size_t kMaxReplyLine = 256;
constexpr size_t kMaxReplyLines = 4;
// The largest handle value taken from the peer: window handles are small
// multiples of 4.
constexpr uint64_t kMaxHandle = 0xFFFFFFFFu;

// "window 0x" + 1..16 hex digits naming a plausible handle, or "window none".
std::optional<HWND> parse_window_reply(const std::string& line, bool* none) {
  *none = false;
  if (line == "window none") {
    *none = true;
    return std::nullopt;
  }
  // The handle as the device prints it: "0x" and lower-case digits.
  const std::string prefix = "window 0x";
  if (line.compare(0, prefix.size(), prefix) != 0 ||
      line.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos)
    return std::nullopt;
  const std::optional<uint64_t> handle =
      parse_handle(std::string_view(line).substr(prefix.size() - 2));
  if (!handle) return std::nullopt;
  const uint64_t value = *handle;
  if (value == 0 || value > kMaxHandle || value % 4 != 0) return std::nullopt;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

// A console word in quotes. Control characters cannot be sent on a console
// line; they become '?' (such a name matches nothing).
std::string quoted(const std::wstring& text) {
  std::string out = "\"";
  for (const char c : kernel::narrow(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return out + "\"";
}

}  // namespace

GuestLink::GuestLink(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

GuestLink::~GuestLink() {
  if (fd_ >= 0) close(fd_);
}

bool GuestLink::read_line(std::string* line, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      if (newline > kMaxReplyLine) return false;
      *line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return true;
    }
    if (buffer_.size() > kMaxReplyLine) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[512];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<std::vector<std::string>> GuestLink::ask(const std::string& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (broken_ || fd_ < 0) return std::nullopt;
  broken_ = true;  // until the whole exchange has gone right
  const std::string line = request + "\n";
  const auto until = std::chrono::steady_clock::now() + timeout_;
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A console that turned this connection away said why before it closed.
      std::string said;
      if (read_line(&said, until) && said.starts_with("ERR the console is busy")) busy_ = true;
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  std::vector<std::string> lines;
  for (;;) {
    std::string reply;
    if (!read_line(&reply, until)) return std::nullopt;
    if (reply == "OK") break;
    if (reply.starts_with("ERR the console is busy")) busy_ = true;
    if (reply.compare(0, 4, "ERR ") == 0 || reply == "ERR") {
      broken_ = false;  // a refusal, but the stream is in step
      return std::nullopt;
    }
    if (lines.size() == kMaxReplyLines) return std::nullopt;
    lines.push_back(std::move(reply));
  }
  broken_ = false;
  return lines;
}

HWND GuestLink::find_window(LPCWSTR class_name, LPCWSTR window_name) {
  std::string request = "guest find-window";
  if (class_name) request += " class " + quoted(class_name);
  if (window_name) request += " title " + quoted(window_name);
  const auto lines = ask(request);
  if (!lines || lines->size() != 1) return nullptr;
  bool none = false;
  const auto found = parse_window_reply(lines->front(), &none);
  return found ? *found : nullptr;
}

bool GuestLink::set_foreground(HWND window) {
  char request[64];
  std::snprintf(request, sizeof request, "guest foreground 0x%" PRIxPTR,
                reinterpret_cast<uintptr_t>(window));
  const auto lines = ask(request);
  return lines && lines->empty();
}

int connect_console(const std::string& path) {
  // Only a socket of its own name: a link there may lead to another
  // device's socket (the start that claims the path refuses it).
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so that a device that takes no connections (stopped, its
  // backlog full) is an answer at once rather than a wait without end.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// The link as the guest's program sees it: a find that comes back empty
// ends the guest.
class GuestWindows : public user::RemoteWindows {
 public:
  GuestWindows(std::shared_ptr<GuestLink> link, kernel::Clock& clock, bool bring_forward)
      : link_(std::move(link)), clock_(clock), bring_forward_(bring_forward) {}
  HWND find_window(LPCWSTR class_name, LPCWSTR window_name) override {
    const HWND found = link_->find_window(class_name, window_name);
    if (!found) {
      missed_ = true;
      clock_.halt();
    }
    return found;
  }
  bool set_foreground(HWND window) override {
    return !bring_forward_ || link_->set_foreground(window);
  }
  bool missed() const { return missed_; }
  bool busy() const { return link_->busy(); }

 private:
  std::shared_ptr<GuestLink> link_;
  kernel::Clock& clock_;
  const bool bring_forward_;
  std::atomic<bool> missed_{false};
};

}  // namespace

kernel::Result<int> run_guest(int fd, const std::function<int()>& program, bool bring_forward) {
  kernel::ClockScope clock(kernel::Clock::Mode::real);
  auto windows_link =
      std::make_shared<GuestWindows>(std::make_shared<GuestLink>(fd), clock.get(), bring_forward);
  gdi::GdiScope gdi;
  user::WindowSystemScope windows;
  user::RemoteWindowsScope remote(windows_link);
  int code = 1;
  {
    kernel::DeviceThreadScope device_thread;
    try {
      code = program();
    } catch (const kernel::ThreadHalted&) {
      code = 1;
    }
  }
  if (!windows_link->missed()) return code;
  if (windows_link->busy())
    return kernel::Error(ERROR_NOT_ENOUGH_QUOTA,
                         "a device runs on this folder, but its console is busy; try again");
  return kernel::Error(ERROR_NOT_FOUND,
                       "a device runs on this folder, but no program window answers there");
}

}  // namespace host
