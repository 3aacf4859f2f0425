// A bus connection with a thread of its own. Once started, the thread
// alone uses the connection: it dispatches what arrives (method calls to
// the objects served, signals to the matches, replies to the calls made)
// and runs the work other threads post to it, in the order posted, so that
// nothing else ever needs a lock around the connection.
//
// Until start(), the thread that made the BusThread sets the connection up
// through bus(): objects, matches, first calls. From start() on, only the
// callbacks registered on the connection and posted work may touch it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bus/bus.h"
#include "kernel/error.h"

namespace bus {

class BusThread {
 public:
  // Takes `connection`. `label` begins each line the thread logs (the
  // user's name for its bus, such as "--display tray"). Fails only when the
  // thread's wake-up cannot be made.
  static kernel::Result<std::unique_ptr<BusThread>> make(Connection connection, std::string label);

  // Runs the work posted so far, ends the thread and closes the
  // connection, sending what it still queues. Never on the bus thread.
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  sd_bus* bus() const { return connection_.get(); }

  // Starts the thread, named `name` (up to 15 bytes). Should the
  // connection fail (the bus went away), `lost` runs on the bus thread once,
  // with the failed step's error; work posted after that is dropped. Once
  // only.
  void start(const char* name, std::function<void(const kernel::Error&)> lost);

  // Runs `work` on the bus thread, after what was posted before it. Any
  // thread, the bus thread included (then after the current callback).
  void post(std::function<void()> work);

  // When `r` (an sd-bus result) is negative, says "LABEL: failed to STEP:
  // REASON" on stderr (bus::step_failed's line, after the program's name),
  // once for each step: a step that keeps failing is said the first time.
  // Returns `r`. For failures nobody is there to be told of (a signal
  // that could not be sent); the setting-up thread, then the bus thread.
  int check(int r, std::string_view step, const sd_bus_error* error = nullptr);

 private:
  BusThread(Connection connection, std::string label, int wake_fd);
  void run();
  void wait_for_end();
  void wake();

  Connection connection_;
  const std::string label_;
  const int wake_fd_;
  std::function<void(const kernel::Error&)> lost_;
  std::set<std::string, std::less<>> told_;  // steps said; setting-up, then bus thread
  std::thread thread_;

  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;  // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
};

}  // namespace bus
