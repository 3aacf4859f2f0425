// Message queues: retrieval in the device's order, posting, cross-thread
// sending, dispatch and timers.
#include <algorithm>

#include "device/kernel.h"
#include "user/api.h"

using user::Lock;
using user::ThreadQueue;
using user::Window;
using user::WindowSystem;

namespace user {

// A range of 0 to 0 admits every message; otherwise both ends are included. A window filter also
// admits messages for that window's descendants, but not those without a window, such as WM_QUIT.
bool WindowSystem::Filter::admits(const WindowSystem& sys, HWND target, UINT message) const {
  if ((min || max) && (message < min || message > max)) return false;
  if (!hwnd) return true;
  for (const Window* w = sys.find(target); w; w = w->parent)
    if (w->handle == hwnd) return true;
  return false;
}

namespace {

// Runs only when input is removed from the queue, so peeked or merely posted key messages leave
// the key table alone.
void note_key_state(ThreadQueue& q, const MSG& input) {
  switch (input.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      // The test keeps a wParam outside the 256 entries from indexing past the table.
      if (input.wParam < 256) q.keys[input.wParam] = input.message == WM_KEYDOWN;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      q.keys[VK_LBUTTON] = input.message == WM_LBUTTONDOWN;
      break;
    default:
      break;
  }
}

}  // namespace

// Sources are tried by rank, not age: sent messages, posted ones, input, quit, paint, then timers.
// Only when all are empty does the thread wait, and after waking it starts again from the top.
WindowSystem::Retrieved WindowSystem::retrieve(Lock& lock, ThreadQueue& q, const Filter& filter,
                                               bool remove, bool wait, MSG* out) {
  for (;;) {
    // A handler can change queues, windows and timers, so the round restarts until no sent message
    // is left.
    if (answer_sent(lock, q)) continue;
    // Damage from other threads joins the update regions here, between messages and before paint
    // is considered.
    take_arriving(q);
    // Checked in every round, because the window may be destroyed by a sent message or during the
    // wait.
    if (filter.hwnd && !find(filter.hwnd)) return Retrieved::bad_window;
    const kernel::DeviceTime now = clock_.now_locked(lock);
    for (auto* list : {&q.posted, &q.input}) {
      for (auto it = list->begin(); it != list->end(); ++it) {
        if (!filter.admits(*this, it->hwnd, it->message)) continue;
        *out = *it;
        if (remove) {
          if (list == &q.input) note_key_state(q, *out);
          list->erase(it);
        }
        return Retrieved::message;
      }
    }
    // Quit is a flag, not a queued entry, so every admitted posted or input message comes out
    // before it, even one posted later. Peeking without removal leaves the flag set.
    if (q.quit && filter.admits(*this, nullptr, WM_QUIT)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, static_cast<DWORD>(now),
                 stylus};
      if (remove) q.quit = false;
      return Retrieved::message;
    }
    // WM_PAINT is made up from the window's state and never queued. Taking it does not empty the
    // update region, so it comes back until the window validates itself or is marked deferred.
    for (Window* w : q.windows) {
      if (w->update.empty() || w->paint_deferred || !visible(w)) continue;
      if (!filter.admits(*this, w->handle, WM_PAINT)) continue;
      *out = MSG{w->handle, WM_PAINT, 0, 0, static_cast<DWORD>(now), stylus};
      return Retrieved::message;
    }
    kernel::DeviceTime next_due = kernel::kNever;
    Timer* due = nullptr;
    for (Timer& t : q.timers) {
      if (!filter.admits(*this, t.hwnd, WM_TIMER)) continue;
      // The most overdue timer goes first, and on a tie the earlier in the list. Timers that the
      // filter rejects neither fire nor shorten the wait.
      if (t.due <= now && (!due || t.due < due->due)) due = &t;
      next_due = std::min(next_due, t.due);
    }
    // With a due time of 100, a period of 50 and retrieval at 230, one message is returned and the
    // due time moves to 250.
    if (due) {
      *out = MSG{due->hwnd,
                 WM_TIMER,
                 due->id,
                 reinterpret_cast<LPARAM>(due->callback),
                 static_cast<DWORD>(now),
                 stylus};
      // One pending tick at most: a late retrieval skips the missed ones
      // and keeps the timer's phase.
      if (remove)
        while (due->due <= now) due->due += due->period;
      return Retrieved::message;
    }
    if (!wait) return Retrieved::nothing;
    // The counter is noted under the lock, so a change made once the wait has begun is seen as a
    // difference. Reaching next_due also ends the wait, and the next round then finds the timer.
    const uint64_t seen = q.changes;
    clock_.wait(lock, q.waiters, next_due, [&] { return q.changes != seen; });
  }
}

bool WindowSystem::answer_sent(Lock& lock, ThreadQueue& q) {
  if (q.sent.empty()) return false;
  const std::shared_ptr<SentMessage> sent = q.sent.front();
  // Removed before the call, so a handler that retrieves messages itself cannot answer the same
  // one twice.
  q.sent.pop_front();
  LRESULT result = 0;
  auto w = find_shared(sent->hwnd);
  if (w && on_this_thread(lock, w.get()))
    result = call(lock, w, sent->message, sent->wparam, sent->lparam);
  // Set even when the window has gone, with a result of 0, because the sender would otherwise wait
  // forever.
  sent->result = result;
  sent->done = true;
  if (sent->sender) notify(lock, *sent->sender);
  return true;
}

// A window of this thread, or one with no thread, has its procedure called directly. For another
// thread the message is queued there, and wait decides whether the caller stays for the result.
LRESULT WindowSystem::deliver(Lock& lock, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                              bool wait) {
  auto w = find_shared(hwnd);
  if (!w) return 0;
  // The desktop belongs to no thread: whoever sends runs its procedure.
  if (!w->queue || on_this_thread(lock, w.get())) return call(lock, w, message, wparam, lparam);
  auto target = w->queue;
  // A finished thread would never answer, so the send gives 0 instead of waiting.
  if (!target->alive) return 0;
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wparam = wparam;
  sent->lparam = lparam;
  // The sender stays null here, so the receiver notifies nobody and the result is dropped.
  if (!wait) {
    target->sent.push_back(sent);
    notify(lock, *target);
    return 0;
  }
  auto me = current_queue(lock);
  sent->sender = me;
  target->sent.push_back(sent);
  notify(lock, *target);
  // While waiting for the reply this thread keeps handling what is sent to
  // it, so two threads sending to each other cannot deadlock.
  for (;;) {
    // The reply is tested before anything else, since it may have arrived while this thread was
    // answering a message of its own.
    if (sent->done) return sent->result;
    if (answer_sent(lock, *me)) continue;
    const uint64_t seen = me->changes;
    clock_.wait(lock, me->waiters, kernel::kNever,
                [&] { return sent->done || me->changes != seen; });
  }
}

}  // namespace user

namespace {

// The character a key types, or 0.
WCHAR typed_character(const ThreadQueue& q, WPARAM key) {
  // These are the states as of the input this thread has already taken, which is why translation
  // belongs right after retrieval.
  const bool shift = q.keys[VK_SHIFT] != 0;
  const bool control = q.keys[VK_CONTROL] != 0;
  // Control wins over shift: C with control gives 3, with shift 'C', and alone 'c'.
  if (key >= 'A' && key <= 'Z') {
    if (control) return static_cast<WCHAR>(key - 'A' + 1);
    return static_cast<WCHAR>(shift ? key : key - 'A' + 'a');
  }
  if (key >= '0' && key <= '9') return static_cast<WCHAR>(key);
  switch (key) {
    case VK_SPACE:
      return L' ';
    case VK_RETURN:
      return L'\r';
    case VK_BACK:
      return L'\b';
    case VK_TAB:
      return L'\t';
    case VK_ESCAPE:
      return 0x1B;
    default:
      return 0;
  }
}

// Shared by GetMessageW and PeekMessageW. A failure is -1 for the waiting form, so that it can be
// told from the 0 that means quit, and FALSE for the other.
BOOL get_or_peek(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove, bool wait) {
  WindowSystem* sys = user::installed();
  if (!msg) return user::fail(ERROR_INVALID_PARAMETER, wait ? -1 : FALSE);
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, wait ? -1 : FALSE);
  Lock lock(sys->mutex());
  if (hwnd && !sys->find(hwnd)) return user::fail(ERROR_INVALID_WINDOW_HANDLE, wait ? -1 : FALSE);
  auto q = sys->current_queue(lock);
  const WindowSystem::Filter filter{hwnd, min, max};
  switch (sys->retrieve(lock, *q, filter, remove, wait, msg)) {
    case WindowSystem::Retrieved::message:
      // GetMessageW returns 0 for WM_QUIT, which ends the usual loop; to PeekMessageW it is a
      // message like any other.
      return !wait || msg->message != WM_QUIT;
    case WindowSystem::Retrieved::nothing:
      return FALSE;
    case WindowSystem::Retrieved::bad_window:
      break;
  }
  return user::fail(ERROR_INVALID_WINDOW_HANDLE, wait ? -1 : FALSE);
}

}  // namespace

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  return get_or_peek(msg, hwnd, min, max, true, true);
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  return get_or_peek(msg, hwnd, min, max, (remove & PM_REMOVE) != 0, false);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WindowSystem* sys = user::installed();
  if (!sys) return FALSE;
  Lock lock(sys->mutex());
  auto q = sys->current_queue(lock);
  const WCHAR c = typed_character(*q, msg->wParam);
  if (!c) return FALSE;
  // The copy keeps the window, lParam, time and position of the key message; only the message and
  // its wParam change.
  MSG ch = *msg;
  ch.message = WM_CHAR;
  ch.wParam = c;
  return sys->post(lock, *q, ch, false);
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg) return user::fail(ERROR_INVALID_PARAMETER, LRESULT{0});
  user::Access a(msg->hwnd);
  if (!a) return 0;
  if (!a.sys->on_this_thread(a.lock, a.w))
    return user::fail(ERROR_WINDOW_OF_OTHER_THREAD, LRESULT{0});
  auto w = a.sys->find_shared(msg->hwnd);
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a callback of a live timer is called: the lParam of a posted
    // WM_TIMER is not trusted.
    TIMERPROC callback = nullptr;
    // Window, id and callback must all match. Without a match the message goes to the window
    // procedure like any other.
    for (const user::Timer& t : w->queue->timers)
      if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
          reinterpret_cast<LPARAM>(t.callback) == msg->lParam)
        callback = t.callback;
    if (callback) {
      // The callback may call functions that take the mutex, so the lock is released first.
      a.lock.unlock();
      callback(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
      return 0;
    }
  }
  // BeginPaint and ValidateRect both raise this count. If it is unchanged after WM_PAINT and
  // damage remains, the procedure ignored the message, and deferring keeps retrieve() from
  // returning it endlessly. New damage lifts the deferral.
  const uint64_t validations = w->validations;
  const LRESULT result = a.sys->call(a.lock, w, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT && !w->destroyed && w->validations == validations &&
      !w->update.empty())
    w->paint_deferred = true;
  return result;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  Lock lock(sys->mutex());
  std::shared_ptr<ThreadQueue> q;
  if (!hwnd) {
    // Without a window the message goes to the calling thread's own queue.
    q = sys->current_queue(lock);
  } else {
    Window* w = sys->find(hwnd);
    if (!w) return user::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // The desktop has no queue to post to.
    if (!w->queue) return user::fail(ERROR_ACCESS_DENIED, FALSE);
    q = w->queue;
  }
  const MSG msg{
      hwnd,       message, wparam, lparam, static_cast<DWORD>(sys->clock().now_locked(lock)),
      sys->stylus};
  if (!sys->post(lock, *q, msg, false)) return user::fail(ERROR_NOT_ENOUGH_QUOTA, FALSE);
  return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  Lock lock(sys->mutex());
  auto q = sys->queue_of(thread_id);
  // Only a thread that already has a queue can be reached. The message has no window, so
  // DispatchMessageW does nothing with it and the loop must handle it itself.
  if (!q) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  const MSG msg{
      nullptr,    message, wparam, lparam, static_cast<DWORD>(sys->clock().now_locked(lock)),
      sys->stylus};
  if (!sys->post(lock, *q, msg, false)) return user::fail(ERROR_NOT_ENOUGH_QUOTA, FALSE);
  return TRUE;
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  user::Access a(hwnd);
  if (!a) return 0;
  return a.sys->deliver(a.lock, hwnd, message, wparam, lparam, true);
}

void WINAPI PostQuitMessage(int exit_code) {
  WindowSystem* sys = user::installed();
  if (!sys) return;
  Lock lock(sys->mutex());
  auto q = sys->current_queue(lock);
  // Calling this again before the quit is taken only replaces the exit code; a single WM_QUIT
  // comes out.
  q->quit = true;
  q->quit_code = exit_code;
  sys->notify(lock, *q);
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC callback) {
  user::Access a(hwnd);
  if (!a) return 0;
  if (!a.w->queue || !a.sys->on_this_thread(a.lock, a.w))
    return user::fail(ERROR_ACCESS_DENIED, UINT_PTR{0});
  constexpr UINT kMinimumPeriod = 10;
  // An elapse of 0 becomes 10, which also keeps the catch-up loop in retrieve() from standing
  // still.
  const UINT period = std::max(elapse, kMinimumPeriod);
  ThreadQueue& q = *a.w->queue;
  const kernel::DeviceTime due = a.sys->clock().now_locked(a.lock) + period;
  // Window and id together name a timer, so setting it again replaces its period, due time and
  // callback instead of adding a second one.
  auto it = std::find_if(q.timers.begin(), q.timers.end(),
                         [&](const user::Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q.timers.end())
    it = q.timers.insert(q.timers.end(), user::Timer{hwnd, id, 0, 0, nullptr});
  it->period = period;
  // The first tick comes a full period from now: at 1000 with a period of 250 it is due at 1250.
  it->due = due;
  it->callback = callback;
  return id ? id : 1;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (!a.w->queue) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  // Ticks are made at retrieval and not queued, so a removed timer leaves none behind in the
  // queue.
  const size_t removed = std::erase_if(
      a.w->queue->timers, [&](const user::Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (!removed) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}
