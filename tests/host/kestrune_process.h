// The kestrune executable (KESTRUNE_BINARY, set by the test's build) run as
// a child process: its stdout on a pipe, its stderr on a pipe or shown. It
// never sees the test's display, so without --display it runs headless
// whether or not the test runs on a desktop.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <string_view>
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
    out_ = fdopen(out[0], "r");
    err_ = err[0];
  }
  ~KestruneProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    if (out_) fclose(out_);
    if (err_ >= 0) close(err_);
  }
  KestruneProcess(const KestruneProcess&) = delete;
  KestruneProcess& operator=(const KestruneProcess&) = delete;

  // The next line of its stdout, without the newline ("" at the end).
  std::string stdout_line() {
    char line[4096];
    if (!fgets(line, sizeof line, out_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Its stderr up to the end (when captured): read before waiting, so a
  // child with much to say is never stuck on a full pipe.
  std::string stderr_text() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while (err_ >= 0 && (n = read(err_, chunk, sizeof chunk)) > 0)
      text.append(chunk, static_cast<size_t>(n));
    return text;
  }
  // Waits for the process to end: its exit status, or 128 + signal.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // As wait_exit, for at most `limit` of host time (a bound against a hung
  // device): -1 when it is still running then.
  int wait_exit_within(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int err_ = -1;
};

// Runs kestrune with `args` to its end: its exit status, and in `error`
// everything it wrote to stderr.
inline int run_to_end(const std::vector<std::string>& args, std::string* error) {
  KestruneProcess process(args);
  *error = process.stderr_text();
  return process.wait_exit();
}

}  // namespace host::testing
