/*
 * Calls off running commands and makes changes to the device wait for each other. A Turn takes its
 * ticket when built and gives it up when destroyed, and wait() passes the lowest open ticket.
 */
#include "command_order.h"

namespace host {

void Cancellation::cancel(const char* why) {
  const char* none = nullptr;
  why_.compare_exchange_strong(none, why);
  // The reason is stored before the stop is requested, so a thread that sees the stop also finds
  // the reason.
  source_.request_stop();
}

std::string Cancellation::why() const {
  const char* why = why_.load();
  return why ? why : "cancelled";
}

const Cancellation& Cancellation::never() {
  static const Cancellation kNever;
  return kNever;
}

DeviceOrder::Turn::Turn(DeviceOrder& order) : order_(order) {
  std::lock_guard<std::mutex> lock(order_.mutex_);
  ticket_ = order_.next_ticket_++;
  order_.open_.insert(ticket_);
}

DeviceOrder::Turn::~Turn() {
  {
    std::lock_guard<std::mutex> lock(order_.mutex_);
    order_.open_.erase(ticket_);
  }
  // Each waiter waits for its own ticket, so waking just one could pick a change whose turn has
  // not come.
  order_.next_.notify_all();
}

bool DeviceOrder::Turn::wait() {
  std::unique_lock<std::mutex> lock(order_.mutex_);
  order_.next_.wait(lock, [&] { return order_.closed_ || *order_.open_.begin() == ticket_; });
  return !order_.closed_ || order_.last_turn_ == ticket_;
}

void DeviceOrder::close(const char* why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = why;
    if (!open_.empty()) last_turn_ = *open_.begin();
  }
  next_.notify_all();
}

std::string DeviceOrder::why_closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ ? closed_ : "";
}

}  // namespace host
