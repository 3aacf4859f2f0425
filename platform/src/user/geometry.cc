// Geometry, z-order, visibility, the window list, activation, focus and
// capture.
#include <algorithm>
#include <limits>

#include "device/kernel.h"
#include "user/api.h"
#include "user/remote.h"

using user::Lock;
using user::Rect;
using user::ThreadQueue;
using user::Window;
using user::WindowSystem;

namespace user {

// Delivering a message can run window procedures that destroy w, so the caller's shared_ptr keeps
// the object alive and the destroyed flag is tested after each delivery that matters. The style
// bit changes only after WM_SHOWWINDOW has gone out.
void WindowSystem::show(Lock& lock, const std::shared_ptr<Window>& w, bool shown,
                        bool activate_it) {
  const bool was = (w->style & WS_VISIBLE) != 0;
  if (shown != was) {
    deliver(lock, w->handle, WM_SHOWWINDOW, shown ? TRUE : FALSE, 0, false);
    if (w->destroyed) return;
    if (shown) {
      w->style |= WS_VISIBLE;
      damage_tree(lock, w.get());
    } else {
      // Both values are read while the window still counts as shown. Once the bit is cleared there
      // would be no telling whether it covered anything that must now be exposed.
      const bool was_seen = visible(w.get());
      const Rect area = screen_rect(w.get());
      w->style &= ~WS_VISIBLE;
      clear_tree(w.get());
      if (was_seen) expose(lock, area, w.get());
      leave(lock, w.get());
    }
  }
  // This stands outside the change test, so showing a window that is already visible sends no
  // WM_SHOWWINDOW but still raises and activates it.
  if (shown && activate_it && !w->child() && !w->destroyed) {
    raise(w.get());
    activate(lock, w.get());
  }
}

void WindowSystem::leave(Lock& lock, Window* w) {
  // A window that goes out of sight gives up activation, focus and capture.
  if (foreground == w->handle) activate(lock, successor(w));
  // The walk starts at the focused window and climbs its parents, so hiding a dialog also takes
  // the focus from an edit control inside it.
  for (Window* f = find(w->queue ? w->queue->focus : nullptr); f; f = f->parent) {
    if (f == w) {
      set_focus(lock, *w->queue, nullptr);
      break;
    }
  }
  if (capture == w->handle) capture = nullptr;
}

// The foreground handle changes before any message goes out, so handlers already see the new
// state. The old window is told first, then the new one, and the focus follows last. A null target
// leaves no window in the foreground.
void WindowSystem::activate(Lock& lock, Window* target) {
  std::shared_ptr<Window> w = target ? find_shared(target->handle) : nullptr;
  const HWND old = foreground;
  const HWND now = w ? w->handle : nullptr;
  if (old == now) {
    // The window is already in front, so no messages are sent; only its thread's own record of the
    // active window is brought into line.
    if (w && w->queue) w->queue->active = now;
    return;
  }
  foreground = now;
  if (now) {
    // Kept short: only the last few can still matter to successor().
    constexpr size_t kRemembered = 16;
    // Erasing first keeps each handle in the list once, with the latest at the back. With 16
    // remembered, activating one of them again drops it to 15 and back to 16, while a new handle
    // pushes out the oldest.
    std::erase(activated, now);
    if (activated.size() == kRemembered) activated.erase(activated.begin());
    activated.push_back(now);
  }
  // The old window may belong to another thread, whose active handle is cleared only if it still
  // names that window. The delivery does not wait, so a busy thread cannot hold up the switch.
  if (auto o = find_shared(old)) {
    if (o->queue && o->queue->active == old) o->queue->active = nullptr;
    deliver(lock, old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(now),
            false);
  }
  // The handler just run may have destroyed the new window. A null target also ends here.
  if (!w || w->destroyed || !w->queue) return;
  w->queue->active = now;
  deliver(lock, now, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old), false);
  // The WM_ACTIVATE handler may have activated something else; moving the focus now would undo its
  // choice.
  if (w->destroyed || foreground != now) return;
  // A focus already inside this top-level window is kept, so a control chosen by the handler is
  // not replaced by the frame.
  Window* focus = find(w->queue->focus);
  if (!focus || top_level(focus) != w.get()) set_focus(lock, *w->queue, now);
}

// Picks who becomes active when w goes: its owner if that can take over, otherwise the most
// recently activated window that can. Hidden, disabled, child and dying windows are passed over,
// and null means nobody qualifies.
Window* WindowSystem::successor(const Window* w) {
  const auto can_take = [&](Window* c) {
    return c && c != w && c != desktop() && !c->child() && !c->destroying && !c->destroyed &&
           visible(c) && !(c->style & WS_DISABLED);
  };
  if (Window* owner = find(w->owner); can_take(owner)) return owner;
  for (auto it = activated.rbegin(); it != activated.rend(); ++it)
    if (Window* c = find(*it); can_take(c)) return c;
  return nullptr;
}

// The queue's focus is updated before either message, and each message carries the other window's
// handle.
void WindowSystem::set_focus(Lock& lock, ThreadQueue& q, HWND focus) {
  const HWND old = q.focus;
  if (old == focus) return;
  q.focus = focus;
  if (find(old)) deliver(lock, old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(focus), 0, false);
  // The WM_KILLFOCUS handler may have moved the focus again or destroyed the new window, in which
  // case WM_SETFOCUS would be untrue and is not sent.
  if (focus && q.focus == focus && find(focus))
    deliver(lock, focus, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, false);
}

}  // namespace user

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (!rect) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  *rect = user::to_rect(a.w->client());
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (!rect) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  *rect = user::to_rect(a.sys->screen_rect(a.w));
  return TRUE;
}

namespace {

// A caller's point moved by a window's origin, held at the ends of the range
// instead of wrapping.
LONG moved(LONG v, int64_t by) {
  // The sum is made in 64 bits, so it cannot wrap before the clamp. With a 32-bit LONG, 2147483640
  // moved by 100 gives 2147483647.
  return static_cast<LONG>(std::clamp<int64_t>(v + by, std::numeric_limits<LONG>::min(),
                                               std::numeric_limits<LONG>::max()));
}

}  // namespace

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (!point) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  const POINT o = a.sys->client_origin(a.w);
  // The origin is widened before it is negated, because the lowest LONG has no positive
  // counterpart. With a client origin of (10, 20), the screen point (15, 50) becomes (5, 30).
  point->x = moved(point->x, -int64_t{o.x});
  point->y = moved(point->y, -int64_t{o.y});
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (!point) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  const POINT o = a.sys->client_origin(a.w);
  point->x = moved(point->x, o.x);
  point->y = moved(point->y, o.y);
  return TRUE;
}

// Works in a fixed order: rectangle, z-order, WM_MOVE and WM_SIZE, showing or hiding, then
// activation. Handlers run from the messages onwards, so from there each step checks whether the
// window still exists.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  WindowSystem& sys = *a.sys;
  if (a.w == sys.desktop()) return user::fail(ERROR_ACCESS_DENIED, FALSE);
  auto w = sys.find_shared(hwnd);
  // This is a reference to the live rectangle, not a copy, so everything compared with the old
  // place must be worked out before w->rect is assigned.
  const Rect& was = w->rect;
  const bool keep_place = flags & SWP_NOMOVE, keep_size = flags & SWP_NOSIZE;
  const Rect rect = user::placed(keep_place ? was.left : x, keep_place ? was.top : y,
                                 keep_size ? was.width() : cx, keep_size ? was.height() : cy);
  const bool moved = rect.left != w->rect.left || rect.top != w->rect.top;
  const bool sized = rect.width() != w->rect.width() || rect.height() != w->rect.height();
  const bool redraw = !(flags & SWP_NOREDRAW);
  if (moved || sized) {
    // The vacated area has to be taken before the rectangle changes. expose() then repaints what
    // lay under it, leaving this window out, and damage_tree() repaints the window in its new
    // place.
    const bool seen = sys.visible(w.get());
    const Rect old_area = sys.screen_rect(w.get());
    w->rect = rect;
    if (seen && redraw) {
      sys.expose(a.lock, old_area, w.get());
      sys.damage_tree(a.lock, w.get());
    }
  }
  if (!(flags & SWP_NOZORDER)) {
    // The topmost bit is changed before the raise, so that raise() works with the window's new
    // state.
    if (after == HWND_TOPMOST) {
      w->ex_style |= WS_EX_TOPMOST;
      sys.raise(w.get());
    } else if (after == HWND_NOTOPMOST) {
      w->ex_style &= ~WS_EX_TOPMOST;
      sys.raise(w.get());
    } else if (after == HWND_TOP) {
      sys.raise(w.get());
    } else if (after == HWND_BOTTOM) {
      sys.place(w.get(), nullptr, true);
    } else {
      Window* sibling = sys.find(after);
      // Order exists only among the children of one parent, so a handle from elsewhere cannot
      // serve as the reference.
      if (!sibling || sibling->parent != w->parent)
        return user::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
      sys.place(w.get(), sibling, false);
    }
    if (redraw && sys.visible(w.get())) sys.damage_tree(a.lock, w.get());
  }
  if (moved) sys.deliver(a.lock, hwnd, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top), false);
  // WM_MOVE may have destroyed the window. The size sent is that of the client area, not of the
  // outer rectangle.
  if (sized && !w->destroyed)
    sys.deliver(a.lock, hwnd, WM_SIZE, 0, MAKELPARAM(w->client().width(), w->client().height()),
                false);
  if (w->destroyed) return TRUE;
  // With both flags set the window is shown and then hidden, so it ends hidden. Neither call
  // activates; the test below decides that, and a window that is not visible is never activated
  // here.
  if (flags & SWP_SHOWWINDOW) sys.show(a.lock, w, true, false);
  if (flags & SWP_HIDEWINDOW) sys.show(a.lock, w, false, false);
  if (!(flags & SWP_NOACTIVATE) && !w->destroyed && !w->child() && sys.visible(w.get()))
    sys.activate(a.lock, w.get());
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The null handle equals HWND_TOP but has no effect, since SWP_NOZORDER skips the z-order step.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (a.w == a.sys->desktop()) return user::fail(ERROR_ACCESS_DENIED, FALSE);
  // The result is the window's own style bit from before the call, not a sign of success, and it
  // ignores hidden ancestors, unlike IsWindowVisible.
  const BOOL was = (a.w->style & WS_VISIBLE) ? TRUE : FALSE;
  auto w = a.sys->find_shared(hwnd);
  switch (command) {
    case SW_HIDE:
      a.sys->show(a.lock, w, false, false);
      break;
    case SW_SHOWNORMAL:
    case SW_SHOW:
      a.sys->show(a.lock, w, true, true);
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      a.sys->show(a.lock, w, true, false);
      break;
    default:
      return user::fail(ERROR_INVALID_PARAMETER, was);
  }
  return was;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  user::Access a(hwnd);
  return a && a.sys->visible(a.w) ? TRUE : FALSE;
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  // The climb stops at the first window that is not a child, so owner links are not followed. For
  // a button in a panel in a dialog, both panel and dialog match, but the button itself does not.
  for (const Window* w = a.w; w->child() && w->parent; w = w->parent)
    if (w->parent->handle == parent) return TRUE;
  return FALSE;
}

HWND WINAPI GetWindow(HWND hwnd, UINT command) {
  user::Access a(hwnd);
  if (!a) return nullptr;
  const Window& w = *a.w;
  if (command == GW_CHILD) return w.children.empty() ? nullptr : w.children.front()->handle;
  // The owner is kept as a handle that can outlast its window, so it is looked up before being
  // returned.
  if (command == GW_OWNER) return a.sys->find(w.owner) ? w.owner : nullptr;
  if (!w.parent) return nullptr;
  const auto& list = w.parent->children;
  // For siblings A, B and C, the next of B is C and its previous is A; the next of C and the
  // previous of A are null.
  auto it = std::find(list.begin(), list.end(), &w);
  switch (command) {
    case GW_HWNDFIRST:
      return list.front()->handle;
    case GW_HWNDLAST:
      return list.back()->handle;
    case GW_HWNDNEXT:
      return it + 1 < list.end() ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV:
      return it != list.begin() ? (*(it - 1))->handle : nullptr;
    default:
      return user::fail(ERROR_INVALID_PARAMETER, HWND{});
  }
}

HWND WINAPI GetDesktopWindow(void) {
  WindowSystem* sys = user::installed();
  return sys ? sys->desktop()->handle : nullptr;
}

HWND WINAPI GetParent(HWND hwnd) {
  user::Access a(hwnd);
  if (!a) return nullptr;
  if (a.w->child()) return a.w->parent ? a.w->parent->handle : nullptr;
  return a.sys->find(a.w->owner) ? a.w->owner : nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  // A guest of a device in another process finds that device's windows.
  if (HWND remote = user::remote_find_window(class_name, window_name)) return remote;
  WindowSystem* sys = user::installed();
  if (!sys) return nullptr;
  Lock lock(sys->mutex());
  const std::wstring folded =
      class_name && !IS_INTRESOURCE(class_name) ? user::fold_case(class_name) : L"";
  // Only the desktop's direct children are searched, and the first match in their order wins.
  // Class names are compared with case folded, titles exactly.
  for (const Window* w : sys->desktop()->children) {
    if (!folded.empty() && user::fold_case(w->cls->name) != folded) continue;
    if (window_name && w->text != window_name) continue;
    return w->handle;
  }
  return nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  // The lowest bit may tag the handle; it names the same window.
  const HWND tagged = hwnd;
  // Clearing the bit turns 0x1235 into 0x1234 for the local lookup; the remote call below gets the
  // handle as it was passed in.
  hwnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~uintptr_t{1});
  user::Access a(hwnd);
  if (!a) {
    // Not a window here: perhaps one the other device named (remote.h).
    if (a.lock.owns_lock()) a.lock.unlock();
    BOOL remote = FALSE;
    // The mutex has been released by now, so it is not held during the remote call. The return
    // value says whether the request was handled there, and the BOOL carries the answer.
    if (user::remote_set_foreground(tagged, &remote)) {
      if (!remote) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return remote;
    }
    return FALSE;
  }
  if (a.w == a.sys->desktop()) return user::fail(ERROR_ACCESS_DENIED, FALSE);
  Window* top = a.sys->top_level(a.w);
  a.sys->raise(top);
  // Windows it owns stay above it, in their order.
  std::vector<Window*> owned;
  // The owned windows are gathered first because raise() reorders the very list being walked.
  for (Window* c : a.sys->desktop()->children)
    if (c->owner == top->handle) owned.push_back(c);
  // Each raise puts its window in front, so going backwards restores the order: for P above Q, Q
  // is raised first and P ends on top.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) a.sys->raise(*it);
  if (a.sys->visible(top)) a.sys->damage_tree(a.lock, top);
  a.sys->activate(a.lock, top);
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  WindowSystem* sys = user::installed();
  if (!sys) return nullptr;
  Lock lock(sys->mutex());
  return sys->find(sys->foreground) ? sys->foreground : nullptr;
}

HWND WINAPI GetActiveWindow(void) {
  WindowSystem* sys = user::installed();
  if (!sys) return nullptr;
  Lock lock(sys->mutex());
  auto q = sys->current_queue(lock);
  // This is the calling thread's own active window, which may differ from the system-wide
  // foreground.
  return sys->find(q->active) ? q->active : nullptr;
}

HWND WINAPI SetFocus(HWND hwnd) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  Lock lock(sys->mutex());
  auto q = sys->current_queue(lock);
  const HWND old = sys->find(q->focus) ? q->focus : nullptr;
  // Null takes the focus away but leaves activation as it is.
  if (!hwnd) {
    sys->set_focus(lock, *q, nullptr);
    return old;
  }
  Window* w = sys->find(hwnd);
  if (!w) return user::fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  // A thread can focus only its own enabled windows. The desktop has no queue and so is refused
  // too.
  if (w->queue != q || (w->style & WS_DISABLED)) return user::fail(ERROR_ACCESS_DENIED, HWND{});
  Window* top = sys->top_level(w);
  // Activation comes first because activate() may itself put the focus on the top-level window;
  // the final set_focus() then moves it to the window asked for.
  if (q->active != top->handle) sys->activate(lock, top);
  // Handlers run by the activation may have destroyed the window, so the handle is looked up
  // again.
  if (sys->find(hwnd)) sys->set_focus(lock, *q, hwnd);
  return old;
}

HWND WINAPI GetFocus(void) {
  WindowSystem* sys = user::installed();
  if (!sys) return nullptr;
  Lock lock(sys->mutex());
  auto q = sys->current_queue(lock);
  return sys->find(q->focus) ? q->focus : nullptr;
}

HWND WINAPI SetCapture(HWND hwnd) {
  user::Access a(hwnd);
  if (!a) return nullptr;
  if (!a.sys->on_this_thread(a.lock, a.w)) return user::fail(ERROR_ACCESS_DENIED, HWND{});
  const HWND old = a.sys->find(a.sys->capture) ? a.sys->capture : nullptr;
  // There is one capture for the whole system, and stylus input goes to it before any hit test.
  a.sys->capture = hwnd;
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  WindowSystem* sys = user::installed();
  if (!sys) return FALSE;
  Lock lock(sys->mutex());
  sys->capture = nullptr;
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  WindowSystem* sys = user::installed();
  if (!sys) return nullptr;
  Lock lock(sys->mutex());
  Window* w = sys->find(sys->capture);
  // A capture held by another thread's window is reported as null.
  return w && sys->on_this_thread(lock, w) ? w->handle : nullptr;
}

SHORT WINAPI GetKeyState(int key) {
  WindowSystem* sys = user::installed();
  if (!sys || key < 0 || key > 255) return 0;
  Lock lock(sys->mutex());
  // The table follows input messages as this thread removes them from its queue, so the answer
  // matches the last message handled, not the key's state at this moment.
  return sys->current_queue(lock)->keys[key] ? static_cast<SHORT>(0x8000) : SHORT{0};
}
