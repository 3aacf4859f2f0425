// The window system's calls for the other modules (user/control.h).
#include "user/control.h"

#include <cstdlib>

#include "user/window_system.h"

namespace user {

// Passes other modules' requests to the installed window system; with none installed, each call
// reports failure or does nothing. Only follow_hold waits, looping under the kernel lock until the
// stylus or the clock decides.
bool get_work_area(RECT* out) {
  WindowSystem* sys = installed();
  if (!sys || !out) return false;
  const Rect work = sys->work_area();
  *out = {work.left, work.top, work.right, work.bottom};
  return true;
}

void pin_first(HWND hwnd) {
  if (WindowSystem* sys = installed()) sys->pin_first(hwnd);
}

void tap(int x, int y) {
  if (WindowSystem* sys = installed()) {
    sys->tap_down(x, y);
    sys->tap_up(x, y);
  }
}

Hold follow_hold(POINT press, int slop, DWORD ms) {
  WindowSystem* sys = installed();
  if (!sys) return Hold::no_window_system;
  kernel::Clock& clock = sys->clock();
  WindowSystem::Lock lock(sys->mutex());
  // Movement of exactly `slop` still counts as staying: with a press at x 100 and slop 4, 104
  // holds and 105 releases.
  const auto wandered = [&] {
    return std::abs(sys->stylus.x - press.x) > slop || std::abs(sys->stylus.y - press.y) > slop;
  };
  const std::shared_ptr<ThreadQueue> queue = sys->current_queue(lock);
  const kernel::DeviceTime deadline = clock.now_locked(lock) + ms;
  for (;;) {
    // Tested before the deadline, so a lift first seen once the time is up still counts as
    // released.
    if (!sys->stylus_down || wandered()) return Hold::released;
    if (clock.now_locked(lock) >= deadline) return Hold::held;
    if (sys->answer_sent(lock, *queue)) continue;
    // Read under the lock after answer_sent returns false, so a later change to the queue differs
    // from `seen` and ends the wait.
    const uint64_t seen = queue->changes;
    clock.wait(lock, queue->waiters, deadline,
               [&] { return queue->changes != seen || !sys->stylus_down || wandered(); });
  }
}

WNDPROC class_procedure(HWND hwnd) {
  WindowSystem* sys = installed();
  if (!sys) return nullptr;
  WindowSystem::Lock lock(sys->mutex());
  const Window* w = sys->find(hwnd);
  return w && w->cls ? w->cls->proc : nullptr;
}

}  // namespace user
