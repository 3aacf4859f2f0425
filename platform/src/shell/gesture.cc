// SHRecognizeGesture: following the stylus on the device clock.
#include <cstdlib>

#include "aygshell.h"
#include "shell/shell.h"
#include "user/window_system.h"

namespace {

DWORD fail(DWORD error) {
  SetLastError(error);
  return 0;
}

bool wandered(POINT now, POINT press) {
  return std::abs(now.x - press.x) > shell::kHoldSlop || std::abs(now.y - press.y) > shell::kHoldSlop;
}

}  // namespace

DWORD WINAPI SHRecognizeGesture(SHRGINFO* info) {
  if (!info || info->cbSize < SHRGINFO_DEVICE_SIZE) return fail(ERROR_INVALID_PARAMETER);
  POINT press = info->ptDown;
  if (!ClientToScreen(info->hwndClient, &press)) return fail(ERROR_INVALID_WINDOW_HANDLE);
  if (shell::Shell* shell = shell::installed(); shell && shell->take_hold(press))
    return GN_CONTEXTMENU;
  user::WindowSystem* sys = user::installed();
  if (!sys) return fail(ERROR_INVALID_WINDOW_HANDLE);
  kernel::Clock& clock = sys->clock();
  user::WindowSystem::Lock lock(sys->mutex());
  auto queue = sys->current_queue(lock);
  const kernel::DeviceTime deadline = clock.now_locked(lock) + shell::kHoldMs;
  for (;;) {
    if (!sys->stylus_down || wandered(sys->stylus, press)) return 0;
    if (clock.now_locked(lock) >= deadline) return GN_CONTEXTMENU;
    // Messages sent from other threads are answered meanwhile, so that a
    // thread sending to this one is not held up for the whole hold; posted
    // ones stay queued for the caller.
    if (!queue->sent.empty()) {
      auto sent = queue->sent.front();
      queue->sent.pop_front();
      sys->handle_sent(lock, sent);
      continue;
    }
    const uint64_t seen = queue->changes;
    clock.wait(lock, queue->waiters, deadline, [&] {
      return queue->changes != seen || !sys->stylus_down || wandered(sys->stylus, press);
    });
  }
}
