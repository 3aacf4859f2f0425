// Stylus and key input from the host.
#include "user/api.h"

namespace user {

// Callers update `stylus` under the same lock first, since both the client position and the
// message's screen point are read from it.
void WindowSystem::post_stylus(const Lock& lock, Window* w, UINT message, WPARAM state) {
  if (!w || !w->queue) return;
  const POINT o = client_origin(w);
  // A captured window can get points outside its client area, so offsets may be negative: stylus x
  // 10 with origin x 30 gives -20, packed as the word 0xFFEC, which reads back as -20 when taken
  // as signed.
  const LPARAM where = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(stylus.x - o.x)),
                                  static_cast<WORD>(static_cast<SHORT>(stylus.y - o.y)));
  const MSG msg{w->handle, message, state, where, static_cast<DWORD>(clock_.now_locked(lock)),
                stylus};
  auto& input = w->queue->input;
  // Moves are coalesced: only the latest position of an unread move counts.
  // Its thread is still woken, since a wait on the stylus (a gesture) reads
  // the position and not the queue.
  if (message == WM_MOUSEMOVE && !input.empty() && input.back().message == WM_MOUSEMOVE &&
      input.back().hwnd == w->handle) {
    // Only the last queued message is replaced, so a move queued before a button message keeps its
    // place.
    input.back() = msg;
    notify(lock, *w->queue);
    return;
  }
  post(lock, *w->queue, msg, true);
}

// Capture wins even when taken in mid-stroke; otherwise the window that was tapped keeps the
// stroke wherever the stylus goes.
Window* WindowSystem::stylus_target() const {
  if (Window* c = find(capture)) return c;
  return find(stylus_owner);
}

void WindowSystem::tap_down(int x, int y) {
  Lock lock(mutex());
  stylus = {x, y};
  stylus_down = true;
  // A capturing window skips both the hit test and the disabled check.
  Window* target = find(capture);
  if (!target) {
    target = hit_test(x, y);
    // A disabled top-level window swallows the tap.
    if (target && (target->style & WS_DISABLED)) target = nullptr;
  }
  // With no owner, the moves and the lift that follow are dropped too, unless a window has the
  // capture by then.
  stylus_owner = target ? target->handle : nullptr;
  post_stylus(lock, target, WM_LBUTTONDOWN, MK_LBUTTON);
}

void WindowSystem::tap_move(int x, int y) {
  Lock lock(mutex());
  if (!stylus_down) return;
  stylus = {x, y};
  post_stylus(lock, stylus_target(), WM_MOUSEMOVE, MK_LBUTTON);
}

void WindowSystem::tap_up(int x, int y) {
  Lock lock(mutex());
  if (!stylus_down) return;
  stylus = {x, y};
  // Posted before the owner is cleared, or the lift would find no target.
  post_stylus(lock, stylus_target(), WM_LBUTTONUP, 0);
  stylus_down = false;
  stylus_owner = nullptr;
}

// A disabled focus window loses the key; it does not fall back to the foreground window.
Window* WindowSystem::key_target() const {
  Window* fg = find(foreground);
  if (!fg || !fg->queue) return nullptr;
  Window* focus = find(fg->queue->focus);
  Window* target = focus ? focus : fg;
  return (target->style & WS_DISABLED) ? nullptr : target;
}

void WindowSystem::key_down(int key) {
  Lock lock(mutex());
  if (key < 0 || key > 255) return;
  if (Window* w = key_target())
    post(lock, *w->queue,
         MSG{w->handle, WM_KEYDOWN, static_cast<WPARAM>(key), 1,
             static_cast<DWORD>(clock_.now_locked(lock)), stylus},
         true);
}

void WindowSystem::key_up(int key) {
  Lock lock(mutex());
  if (key < 0 || key > 255) return;
  if (Window* w = key_target())
    post(lock, *w->queue,
         MSG{w->handle, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001u),
             static_cast<DWORD>(clock_.now_locked(lock)), stylus},
         true);
}

HWND WindowSystem::window_at(int x, int y) {
  Lock lock(mutex());
  Window* w = hit_test(x, y);
  return w ? w->handle : nullptr;
}

void WindowSystem::pin_first(HWND hwnd) {
  Lock lock(mutex());
  Window* w = find(hwnd);
  // Only a direct child of the desktop can be pinned.
  if (!w || w->parent != desktop_.get()) return;
  w->pinned_first = true;
  place(w, nullptr, false);
}

}  // namespace user
