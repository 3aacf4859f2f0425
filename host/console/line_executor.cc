#include "line_executor.h"

#include <cassert>
#include <exception>
#include <string>
#include <utility>

namespace host {

LineExecutor::~LineExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LineExecutor::start(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(!job_ && !reply_);
    job_ = std::move(job);
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
  wake_.notify_one();
}

std::optional<ConsoleReply> LineExecutor::take_reply() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(reply_, std::nullopt);
}

void LineExecutor::serve() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return job_ || ending_; });
      if (!job_) return;
      job = std::exchange(job_, nullptr);
    }
    ConsoleReply reply;
    try {
      reply = job();
    } catch (const std::exception& e) {
      reply = ConsoleReply::failure(internal_error(e));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reply_ = std::move(reply);
    }
    replied_();
  }
}

}  // namespace host
