// The headless display: the screen lives in memory only.
#include <condition_variable>
#include <mutex>

#include "display.h"

namespace host {
namespace {

class HeadlessDisplay : public Display {
 public:
  bool run(Device&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Testing the flag under the mutex covers a stop() that came before run() as well as spurious
    // wake-ups. Nothing clears the flag, so a stopped display returns at once from later runs too.
    stopped_cv_.wait(lock, [this] { return stopped_; });
    return false;
  }
  void stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    stopped_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<Display> make_headless_display() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace host
