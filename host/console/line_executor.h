// One console connection's executor: a thread of its own, started with the
// connection's first line, that runs the connection's lines one at a time
// and hands each reply back to the server. So a command that waits holds
// up its own connection only, never the server that serves the others.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "console_reply.h"

namespace host {

class LineExecutor {
 public:
  using Job = std::function<ConsoleReply()>;

  // `replied` runs on the executor's thread each time a reply is ready.
  explicit LineExecutor(std::function<void()> replied) : replied_(std::move(replied)) {}
  // Waits for the line running, if any, then ends the thread.
  ~LineExecutor();
  LineExecutor(const LineExecutor&) = delete;
  LineExecutor& operator=(const LineExecutor&) = delete;

  // Runs `job` on the executor's thread. Only while idle: no line running
  // and the last reply taken.
  void start(Job job);
  // The reply of the line started last, once it is ready (then idle again).
  std::optional<ConsoleReply> take_reply();

 private:
  void serve();

  const std::function<void()> replied_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Job job_;  // guarded by mutex_: the line to run next
  std::optional<ConsoleReply> reply_;  // guarded by mutex_
  bool ending_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace host
