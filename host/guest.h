// A second start of the program on a device folder whose device is running
// in another process: not a second device, but a guest of the running one.
//
// The guest starts no device of its own and writes nothing to the folder.
// It runs the program on a bare window system of its own (real clock, no
// registry or storage) whose FindWindowW and SetForegroundWindow reach the
// running device through its console socket, with two requests only:
//   guest find-window [class "CLASS"] [title "TITLE"]  ->  window 0xHANDLE | window none
//   guest foreground 0xHANDLE                          ->  OK | ERR ...
// The peer on the socket is not trusted: a reply that is not exactly one
// of those forms, too long, or too slow counts as "no answer", and the
// link then stays silent (answers nothing more) because the stream can no
// longer be read in step.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"
#include "user/remote.h"

namespace host {

class GuestLink : public user::RemoteWindows {
 public:
  // Takes ownership of `fd`, a connected stream socket. Each request waits
  // at most `timeout` for its whole reply.
  explicit GuestLink(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~GuestLink() override;
  GuestLink(const GuestLink&) = delete;
  GuestLink& operator=(const GuestLink&) = delete;

  HWND find_window(LPCWSTR class_name, LPCWSTR window_name) override;
  bool set_foreground(HWND window) override;
  // True once the device said its console is busy (every place taken).
  bool busy() const { return busy_; }

 private:
  // The reply lines before "OK"; nullopt for ERR, a broken reply or none.
  std::optional<std::vector<std::string>> ask(const std::string& request);
  bool read_line(std::string* line, std::chrono::steady_clock::time_point until);

  std::mutex mutex_;  // one request at a time
  int fd_;
  std::chrono::milliseconds timeout_;
  std::string buffer_;  // bytes read past the last line
  bool broken_ = false;
  std::atomic<bool> busy_{false};
};

// Connects to a console socket; -1 when nothing answers there, or what is
// there is not a socket (a symbolic link is not followed).
int connect_console(const std::string& path);

// Runs `program` as a guest of the device behind `fd` (taken over) on a
// thread made a device thread, and returns its exit code. When a
// FindWindowW of the program's finds nothing on the running device, the
// program is past its single-instance check with nothing to bring forward
// and would go on as a second instance on a bare device: the guest's clock
// is halted there (the program ends at its next wait) and the guest fails,
// "a device runs on this folder, but no program window answers there"
// (ERROR_NOT_FOUND), or "..., but its console is busy; try again"
// (ERROR_NOT_ENOUGH_QUOTA) when the device's console turned the guest
// away. Without `bring_forward` (a start with the desktop session) the
// program's SetForegroundWindow is answered here and never reaches the
// device: its find alone tells that a program runs there.
kernel::Result<int> run_guest(int fd, const std::function<int()>& program, bool bring_forward);

}  // namespace host
