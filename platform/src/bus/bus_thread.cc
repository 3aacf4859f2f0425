/*
 * Runs a loop that alternates between dispatching the bus and running posted closures, and sleeps
 * in poll when both are done. post() and the destructor change the queue or the stop flag under
 * the mutex, then write to an eventfd that poll watches beside the bus socket. When the connection
 * fails, the loop reports it through lost_ and parks in wait_for_end() until the destructor stops
 * and joins the thread.
 */
#include "bus/bus_thread.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace bus {
namespace {

// How long the connection may wait before sd-bus wants to run (a call's
// timeout), in poll's milliseconds: -1 for no limit, at most a minute.
int poll_timeout_ms(sd_bus* bus) {
  uint64_t until = UINT64_MAX;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  if (until <= now_us) return 0;
  // Rounds up, so that 1500 us left waits 2 ms; rounding down would wake early and spin through
  // zero-length polls.
  return static_cast<int>(std::min<uint64_t>((until - now_us + 999) / 1000, 60000));
}

// One read resets the eventfd to zero, however many wakes it had counted.
void clear(int event_fd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(event_fd, &count, sizeof count);
}

}  // namespace

kernel::Result<std::unique_ptr<BusThread>> BusThread::make(Connection connection,
                                                           std::string label) {
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return kernel::Error::from_errno(errno, "cannot make the bus thread's wake-up");
  return std::unique_ptr<BusThread>(
      new BusThread(std::move(connection), std::move(label), wake_fd));
}

BusThread::BusThread(Connection connection, std::string label, int wake_fd)
    : connection_(std::move(connection)), label_(std::move(label)), wake_fd_(wake_fd) {}

BusThread::~BusThread() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  // Only after the join, since the running thread still uses the connection.
  connection_.reset();
  ::close(wake_fd_);
}

void BusThread::start(const char* name, std::function<void(const kernel::Error&)> lost) {
  lost_ = std::move(lost);
  thread_ = std::thread([this, name] {
    pthread_setname_np(pthread_self(), name);
    run();
  });
}

void BusThread::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(work));
  }
  wake();
}

int BusThread::check(int r, std::string_view step, const sd_bus_error* error) {
  if (r >= 0) return r;
  // told_ has no lock, so this must stay on the thread that currently owns the connection.
  if (told_.insert(std::string(step)).second)
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, label_.c_str(),
                 step_failed(step, r, error).message().c_str());
  return r;
}

// The counter stays nonzero until it is read, so a wake that lands between the queue check and
// poll makes poll return at once.
void BusThread::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void BusThread::run() {
  sd_bus* b = bus();
  for (;;) {
    int r;
    while ((r = sd_bus_process(b, nullptr)) > 0) {
    }
    if (r < 0) {
      if (lost_) lost_(step_failed("process the bus", r));
      wait_for_end();
      return;
    }
    std::vector<std::function<void()>> work;
    bool stopping;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapped out so that the work runs without the mutex and can itself call post().
      work.swap(posted_);
      stopping = stopping_;
    }
    for (std::function<void()>& w : work) w();
    // What the work sent may already have answers to dispatch, and work it
    // posted runs before the end.
    if (!work.empty()) continue;
    // Reached only when the queue was empty in the same locked look that read the flag, so nothing
    // posted before the stop is skipped.
    if (stopping) return;
    pollfd fds[2] = {{sd_bus_get_fd(b), static_cast<short>(sd_bus_get_events(b)), 0},
                     {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, poll_timeout_ms(b)) < 0) {
      if (errno == EINTR) continue;
      // Saved first, because logging and lost_ may change errno.
      const int error = errno;
      check(-error, "wait on the bus");
      if (lost_) lost_(step_failed("wait on the bus", -error));
      wait_for_end();
      return;
    }
    if (fds[1].revents & POLLIN) clear(wake_fd_);
  }
}

// The connection is gone: nothing more will be dispatched, and posted work
// would only fail on it.
void BusThread::wait_for_end() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.clear();
      if (stopping_) return;
    }
    pollfd wake = {wake_fd_, POLLIN, 0};
    if (::poll(&wake, 1, -1) > 0) clear(wake_fd_);
  }
}

}  // namespace bus
