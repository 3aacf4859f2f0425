// How console commands meet when several run at once (see docs/design.md,
// "The console"): what kind a command is, the one order in which commands
// that change the device run, and how a running command is called off.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace host {

// A read looks at the device and runs at once, beside anything. A change
// (anything that moves the device: input, the clock, the battery, the
// registry, a settle that waits for it) runs in its turn.
enum class CommandKind { read, change };

// One running command's cancellation: a stop request and its reason, for
// the command's ERR. Any thread may cancel; the first reason stays.
class Cancellation {
 public:
  void cancel(const char* why);
  bool cancelled() const { return source_.stop_requested(); }
  // The reason given to cancel(), e.g. "the device is ending".
  std::string why() const;
  // For waits that take a std::stop_token.
  std::stop_token token() const { return source_.get_token(); }

  // One that is never cancelled, for a caller with no way to cancel.
  static const Cancellation& never();

 private:
  std::stop_source source_;
  std::atomic<const char*> why_{nullptr};
};

// The order in which changes run: by ticket, each ticket taken as its line
// is framed. A change runs once every change with an earlier ticket is
// done, so changes run one at a time in arrival order. Thread-safe.
class DeviceOrder {
 public:
  // A place in the order, held until the change is done (or never runs).
  class Turn {
   public:
    explicit Turn(DeviceOrder& order);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Blocks until every earlier turn is done: true, this change's turn;
    // false when the order was closed before its turn came.
    bool wait();

   private:
    DeviceOrder& order_;
    uint64_t ticket_;
  };

  // No change starts any more, for `why` (a static string): every wait
  // gives up, now and later, but that of the change whose turn it is.
  void close(const char* why);
  // What close() was given.
  std::string why_closed();

 private:
  std::mutex mutex_;
  std::condition_variable next_;
  uint64_t next_ticket_ = 0;
  std::set<uint64_t> open_;  // tickets taken and not yet done
  const char* closed_ = nullptr;  // why, once closed
  std::optional<uint64_t> last_turn_;  // the ticket whose turn it was at the close
};

}  // namespace host
