// The kestrune executable (KESTRUNE_BINARY, set by the test's build) run as
// a child process: its stdout on a pipe, its stderr on a pipe or shown. It
// never sees the test's display, so without --display it runs headless
// whether or not the test runs on a desktop.
//
// Every read and the wait for its end have a limit of host time: a bound
// against a hung child (the test fails and the child is killed), not a wait
// for something to happen.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace host::testing {

class KestruneProcess {
 public:
  // Shown stderr goes to the test's own, where a sanitizer report of a
  // long run is seen and can never fill a pipe nobody reads.
  enum class Stderr { shown, captured };

  explicit KestruneProcess(const std::vector<std::string>& args,
                           Stderr stderr_to = Stderr::captured) {
    int out[2], err[2] = {-1, -1};
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (stderr_to == Stderr::captured) {
      EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    std::vector<std::string> all{KESTRUNE_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
          !entry.starts_with("SDL_VIDEODRIVER="))
        env.push_back(*e);
    }
    env.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KESTRUNE_BINARY, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~KestruneProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  KestruneProcess(const KestruneProcess&) = delete;
  KestruneProcess& operator=(const KestruneProcess&) = delete;

  using Limit = std::chrono::milliseconds;
  static constexpr Limit kLimit = std::chrono::seconds(30);

  // The next line of its stdout, without the newline; what is left at the
  // end of its output ("" when nothing). A line that does not come within
  // `limit` fails the test and gives "".
  std::string stdout_line(Limit limit = kLimit) {
    return next_line(out_, &out_buffer_, &out_ended_, "stdout", limit);
  }
  // The same for its stderr (when captured): for what it says as it runs.
  std::string stderr_line(Limit limit = kLimit) {
    return next_line(err_, &err_buffer_, &err_ended_, "stderr", limit);
  }
  // Its stderr up to the end (when captured), past the lines taken:
  // read before waiting, so a child with much to say is never stuck on a
  // full pipe. A child that does not close it within `limit` fails the
  // test and is killed.
  std::string stderr_text(Limit limit = kLimit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text = std::exchange(err_buffer_, std::string());
    bool ended = err_ < 0 || err_ended_;
    while (!ended) {
      if (!read_some(err_, until, &text, &ended)) {
        ADD_FAILURE() << "kestrune's stderr did not end within " << limit.count() << " ms";
        kill(pid_, SIGKILL);
        break;
      }
    }
    return text;
  }
  // Waits for the process to end: its exit status, or 128 + signal. A
  // process still running after `limit` fails the test and is killed.
  int wait_exit(Limit limit = kLimit) {
    if (pid_ <= 0) return -1;
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (exited >= 0) {
      pollfd p{exited, POLLIN, 0};
      int ready;
      while ((ready = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
      }
      close(exited);
      if (ready == 0) {
        ADD_FAILURE() << "kestrune did not end within " << limit.count() << " ms";
        kill(pid_, SIGKILL);
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  std::string next_line(int fd, std::string* buffer, bool* ended, const char* stream, Limit limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const size_t newline = buffer->find('\n'); newline != std::string::npos) {
        std::string line = buffer->substr(0, newline);
        buffer->erase(0, newline + 1);
        return line;
      }
      if (*ended || fd < 0 || !read_some(fd, until, buffer, ended)) {
        if (!*ended)
          ADD_FAILURE() << "no " << stream << " line from kestrune within " << limit.count()
                        << " ms";
        return std::exchange(*buffer, std::string());
      }
    }
  }

  // Appends what `fd` has to `to`, waiting until `until` for it; sets
  // *ended at the end of the stream. False when nothing came in time.
  static bool read_some(int fd, std::chrono::steady_clock::time_point until, std::string* to,
                        bool* ended) {
    for (;;) {
      const auto left = std::chrono::duration_cast<Limit>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        *ended = true;
      else
        to->append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string out_buffer_;
  bool out_ended_ = false;
  int err_ = -1;
  std::string err_buffer_;
  bool err_ended_ = false;
};

// Runs kestrune with `args` to its end: its exit status, and in `error`
// everything it wrote to stderr.
inline int run_to_end(const std::vector<std::string>& args, std::string* error) {
  KestruneProcess process(args);
  *error = process.stderr_text();
  return process.wait_exit();
}

}  // namespace host::testing
