// Classes, window creation and destruction, default handling, window text
// and window data.
#include <algorithm>
#include <cstring>

#include "device/kernel.h"
#include "user/api.h"

using user::Lock;
using user::Window;
using user::WindowClass;
using user::WindowSystem;

namespace user {

// Runs the window's procedure with the lock released, since a procedure may call functions here
// that take the same lock. The procedure and handle are read while the lock is still held. Window
// state may have changed by the time this returns, so callers test destroyed again; their
// shared_ptr keeps the object itself alive.
LRESULT WindowSystem::call(Lock& lock, const std::shared_ptr<Window>& w, UINT message,
                           WPARAM wparam, LPARAM lparam) {
  const WNDPROC proc = w->proc;
  const HWND handle = w->handle;
  lock.unlock();
  const LRESULT result = proc ? proc(handle, message, wparam, lparam)
                              : DefWindowProcW(handle, message, wparam, lparam);
  lock.lock();
  return result;
}

// The first test keeps a window without a queue from counting as belonging to the calling thread.
bool WindowSystem::on_this_thread(const Lock& lock, const Window* w) {
  return w->queue && w->queue == current_queue(lock);
}

// Must be entered with the lock held, and gives it up during each message, so destroyed is tested
// again before later steps. Owned windows go before WM_DESTROY, children between WM_DESTROY and
// WM_NCDESTROY, and unlinking comes last. Windows of another thread go to quiet_destroy instead of
// this recursion.
void WindowSystem::destroy(Lock& lock, const std::shared_ptr<Window>& w) {
  // Stops a second entry, such as DestroyWindow called from the WM_DESTROY handler, from sending
  // the messages twice.
  if (w->destroying || w->destroyed) return;
  w->destroying = true;
  // Windows it owns go first, whole.
  std::vector<std::shared_ptr<Window>> owned;
  // Collected before any is destroyed, because windows_ may change while a procedure runs and that
  // would upset the iteration.
  for (auto& [handle, other] : windows_)
    if (other->owner == w->handle && !other->destroyed) owned.push_back(other);
  for (auto& o : owned) {
    if (on_this_thread(lock, o.get()))
      destroy(lock, o);
    else
      quiet_destroy(lock, o.get());
  }
  if (w->destroyed) return;
  // The rectangle is taken first and WS_VISIBLE cleared before expose, so w no longer carries the
  // bit when its area is given up.
  if (visible(w.get())) {
    const Rect area = screen_rect(w.get());
    w->style &= ~WS_VISIBLE;
    expose(lock, area, w.get());
  }
  // The successor is picked while w is still linked, and kept as a handle because that window may
  // itself be destroyed during the messages below. Clearing foreground lets the end of the method
  // see whether a handler activated something else.
  HWND next = nullptr;
  if (foreground == w->handle) {
    Window* s = successor(w.get());
    next = s ? s->handle : nullptr;
    foreground = nullptr;
  }
  call(lock, w, WM_DESTROY, 0, 0);
  std::vector<std::shared_ptr<Window>> children;
  // Shared pointers keep later children alive while earlier ones are being destroyed; the loop
  // below skips those that went meanwhile.
  for (Window* c : w->children) children.push_back(find_shared(c->handle));
  for (auto& c : children) {
    if (!c || c->destroyed) continue;
    if (on_this_thread(lock, c.get()))
      destroy(lock, c);
    else
      quiet_destroy(lock, c.get());
  }
  if (!w->destroyed) call(lock, w, WM_NCDESTROY, 0, 0);
  if (!w->destroyed) {
    // A child's procedure may have created new children meanwhile.
    const std::vector<Window*> late = w->children;
    // Walks a copy, as destroying a child may take it out of w->children.
    for (Window* c : late) quiet_destroy(lock, c);
    unlink_window(lock, w.get());
  }
  // Activation passes on once the window is gone, unless someone took it.
  Window* n = find(next);
  if (!foreground && n && visible(n) && !(n->style & WS_DISABLED)) activate(lock, n);
}

}  // namespace user

namespace {

// The whole LONG_PTR must fit: with 12 extra bytes and an 8-byte LONG_PTR, index 4 passes (4 + 8 =
// 12) and 5 fails. Negative indexes are rejected before the cast, which would turn them into huge
// values.
bool valid_extra_index(const Window& w, int index) {
  return index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w.extra.size();
}

}  // namespace

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, ATOM{0});
  // IS_INTRESOURCE is tested before the name is dereferenced, because a resource number is not a
  // readable pointer.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096)
    return user::fail(ERROR_INVALID_PARAMETER, ATOM{0});
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->class_extra = wc->cbClsExtra;
  cls->window_extra = wc->cbWndExtra;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  // Until this point the record is known only to this call, so only the insertion needs the lock.
  Lock lock(sys->mutex());
  const ATOM atom = sys->add_class(cls);
  if (!atom) return user::fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
  return atom;
}

// The instance is ignored: the class is removed by name alone.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
  WindowSystem* sys = user::installed();
  if (!sys || !name || IS_INTRESOURCE(name)) return user::fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  Lock lock(sys->mutex());
  if (!sys->remove_class(name)) return user::fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
  return TRUE;
}

// Links the window completely before its first message, so the procedure can already use the
// handle. Each message gives up the lock and may destroy the window, hence the repeated tests of
// destroyed.
HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  if (!class_name || IS_INTRESOURCE(class_name))
    return user::fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{});
  Lock lock(sys->mutex());
  auto cls = sys->find_class(class_name);
  if (!cls) return user::fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{});
  Window* parent_window = nullptr;
  if (parent) {
    parent_window = sys->find(parent);
    if (!parent_window) return user::fail(ERROR_INVALID_WINDOW_HANDLE, HWND{});
  } else if (style & WS_CHILD) {
    return user::fail(ERROR_TLW_WITH_WSCHILD, HWND{});
  }

  auto w = std::make_shared<Window>();
  w->cls = cls;
  w->queue = sys->current_queue(lock);
  // Copied per window, so a later GWL_WNDPROC change affects this window and not its class.
  w->proc = cls->proc;
  w->style = style & ~WS_VISIBLE;  // shown once WM_CREATE has run
  w->ex_style = ex_style;
  w->instance = instance;
  w->text = window_name ? window_name : L"";
  w->extra.assign(static_cast<size_t>(cls->window_extra), 0);
  // For a child, the menu argument carries its id. In both branches CW_USEDEFAULT is looked for
  // only in x and width; a default there replaces y or height as well.
  if (style & WS_CHILD) {
    w->parent = parent_window;
    w->id = reinterpret_cast<LONG_PTR>(menu);
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  } else {
    w->parent = sys->desktop();
    // Without WS_CHILD the parent argument gives an owner instead: the window sits under the
    // desktop, and destroy takes it along with that owner.
    if (parent_window) w->owner = sys->top_level(parent_window)->handle;
    const user::Rect work = sys->work_area_locked();
    if (x == CW_USEDEFAULT) {
      x = work.left;
      y = work.top;
    }
    if (width == CW_USEDEFAULT) {
      width = work.width();
      height = work.height();
    }
  }
  w->rect = user::placed(x, y, width, height);
  sys->add_window(w);
  w->queue->windows.push_back(w.get());
  w->parent->children.push_back(w.get());
  sys->raise(w.get());
  ++cls->windows;

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = w->rect.height();
  cs.cx = w->rect.width();
  cs.y = w->rect.top;
  cs.x = w->rect.left;
  // The procedure sees the requested style, WS_VISIBLE included, although w->style does not hold
  // that bit yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  const HWND handle = w->handle;
  // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window, and after the first refusal
  // WM_CREATE is not sent. If a handler already destroyed it, destroy returns at once.
  if (!sys->call(lock, w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || w->destroyed ||
      sys->call(lock, w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || w->destroyed) {
    sys->destroy(lock, w);
    return user::fail(ERROR_INVALID_PARAMETER, HWND{});
  }
  // Width goes in the low word and height in the high one: 240 by 320 is sent as 0x014000F0.
  sys->call(lock, w, WM_SIZE, 0, MAKELPARAM(w->client().width(), w->client().height()));
  if (w->destroyed) return nullptr;
  sys->call(lock, w, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
  if (w->destroyed) return nullptr;
  if (style & WS_VISIBLE) sys->show(lock, w, true, !(style & WS_CHILD));
  return w->destroyed ? nullptr : handle;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (hwnd == a.sys->desktop()->handle) return user::fail(ERROR_ACCESS_DENIED, FALSE);
  if (!a.sys->on_this_thread(a.lock, a.w)) return user::fail(ERROR_ACCESS_DENIED, FALSE);
  // destroy needs a shared pointer, since the window leaves the system's lists while its messages
  // are still being handled.
  auto w = a.sys->find_shared(hwnd);
  a.sys->destroy(a.lock, w);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  WindowSystem* sys = user::installed();
  if (!sys) return FALSE;
  Lock lock(sys->mutex());
  return sys->find(hwnd) != nullptr;
}

// Expects the lock to be free: cases that touch the window take it through user::Access. Unlisted
// messages return 0, which for WM_CREATE lets creation continue.
LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        // This scope ends the access, and its lock, before the drawing calls below.
        user::Access a(hwnd);
        if (!a) return 0;
        brush = a.w->cls->background;
      }
      if (!brush || !wparam) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wparam), &rc, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      user::Access a(hwnd);
      if (!a) return FALSE;
      const auto* text = reinterpret_cast<LPCWSTR>(lparam);
      a.w->text = text ? text : L"";
      return TRUE;
    }
    case WM_GETTEXT: {
      user::Access a(hwnd);
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      if (!a || !buffer || wparam == 0) return 0;
      // One place is kept for the terminator: 12 characters with wparam 5 copy 4 and return 4. A
      // wparam of 0 was turned away above, as subtracting 1 would wrap.
      const size_t n = std::min<size_t>(a.w->text.size(), wparam - 1);
      std::wmemcpy(buffer, a.w->text.data(), n);
      buffer[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      user::Access a(hwnd);
      return a ? static_cast<LRESULT>(a.w->text.size()) : 0;
    }
    default:
      return 0;
  }
}

LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wparam,
                               LPARAM lparam) {
  if (!procedure) return user::fail(ERROR_INVALID_PARAMETER, LRESULT{0});
  return procedure(hwnd, message, wparam, lparam);
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) return user::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// A window of the calling thread is asked by message, so its procedure can supply the text; the
// scope releases the lock before that.
int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buffer, int max_count) {
  {
    user::Access a(hwnd);
    if (!a) return 0;
    if (!buffer || max_count <= 0) return user::fail(ERROR_INVALID_PARAMETER, 0);
    if (!a.sys->on_this_thread(a.lock, a.w)) {
      // Another thread's window: its text is read as it stands.
      const size_t n = std::min<size_t>(a.w->text.size(), static_cast<size_t>(max_count - 1));
      std::wmemcpy(buffer, a.w->text.data(), n);
      buffer[n] = L'\0';
      return static_cast<int>(n);
    }
  }
  // Leaves an empty string if the procedure answers without writing to the buffer.
  buffer[0] = L'\0';
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_count),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  {
    user::Access a(hwnd);
    if (!a) return 0;
    if (!a.sys->on_this_thread(a.lock, a.w)) return static_cast<int>(a.w->text.size());
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// The result tells whether the window was disabled before, so FALSE does not by itself mean
// failure.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  const bool was_disabled = (a.w->style & WS_DISABLED) != 0;
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    a.w->style &= ~WS_DISABLED;
  } else {
    a.w->style |= WS_DISABLED;
    // A window being disabled gives up focus and capture, but only where it is the holder.
    if (a.w->queue && a.w->queue->focus == hwnd) a.sys->set_focus(a.lock, *a.w->queue, nullptr);
    if (a.sys->capture == hwnd) a.sys->capture = nullptr;
  }
  a.sys->deliver(a.lock, hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0, false);
  return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  return (a.w->style & WS_DISABLED) ? FALSE : TRUE;
}

LONG_PTR WINAPI GetWindowLongW(HWND hwnd, int index) {
  user::Access a(hwnd);
  if (!a) return 0;
  Window& w = *a.w;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w.proc);
    case GWL_STYLE:
      // Going through LONG extends the sign where LONG_PTR is wider, so a style with WS_POPUP
      // (0x80000000) reads as negative.
      return static_cast<LONG_PTR>(static_cast<LONG>(w.style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w.ex_style);
    case GWL_USERDATA:
      return w.user_data;
    case GWL_ID:
      return w.id;
    default:
      if (!valid_extra_index(w, index)) return user::fail(ERROR_INVALID_INDEX, LONG_PTR{0});
      LONG_PTR value;
      // Copied bytewise because the index need not be aligned for a LONG_PTR.
      std::memcpy(&value, w.extra.data() + index, sizeof value);
      return value;
  }
}

LONG_PTR WINAPI SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
  user::Access a(hwnd);
  if (!a) return 0;
  Window& w = *a.w;
  if (hwnd == a.sys->desktop()->handle) return user::fail(ERROR_ACCESS_DENIED, LONG_PTR{0});
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_WNDPROC:
      if (!value) return user::fail(ERROR_INVALID_PARAMETER, LONG_PTR{0});
      previous = reinterpret_cast<LONG_PTR>(w.proc);
      w.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_STYLE:
      previous = static_cast<LONG>(w.style);
      w.style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(w.ex_style);
      w.ex_style = static_cast<DWORD>(value);
      break;
    case GWL_USERDATA:
      previous = w.user_data;
      w.user_data = value;
      break;
    case GWL_ID:
      previous = w.id;
      w.id = value;
      break;
    default:
      // Checked before either copy, so a rejected index changes nothing; the old value is then
      // saved before being overwritten.
      if (!valid_extra_index(w, index)) return user::fail(ERROR_INVALID_INDEX, LONG_PTR{0});
      std::memcpy(&previous, w.extra.data() + index, sizeof previous);
      std::memcpy(w.extra.data() + index, &value, sizeof value);
      break;
  }
  // A previous value of 0 is indistinguishable from failure without this.
  SetLastError(ERROR_SUCCESS);
  return previous;
}
