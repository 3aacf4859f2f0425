// Stylus and key input from the host, and the window list for the console.
#include <cstdio>
#include <cwchar>

#include "kernel/utf8.h"
#include "user/api.h"

namespace user {
namespace {

// A window text for the list: quotes and backslashes escaped, control
// characters as the console escapes its replies (\n, \t, \xHH), so that
// each window stays on one line and a title of several lines is kept whole.
std::string quoted_text(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (c == L'"' || c == L'\\') {
      escaped += L'\\';
      escaped += c;
    } else if (c == L'\n') {
      escaped += L"\\n";
    } else if (c == L'\r') {
      escaped += L"\\r";
    } else if (c == L'\t') {
      escaped += L"\\t";
    } else if (u < 0x20 || u == 0x7F) {
      wchar_t hex[8];
      std::swprintf(hex, 8, L"\\x%02X", u);
      escaped += hex;
    } else {
      escaped += c;
    }
  }
  return kernel::narrow(escaped);
}

}  // namespace

void WindowSystem::post_stylus(const Lock& lock, Window* w, UINT message, WPARAM state) {
  if (!w || !w->queue) return;
  const POINT o = client_origin(w);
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
    input.back() = msg;
    notify(lock, *w->queue);
    return;
  }
  post(lock, *w->queue, msg, true);
}

Window* WindowSystem::stylus_target() const {
  if (Window* c = find(capture)) return c;
  return find(stylus_owner);
}

void WindowSystem::tap_down(int x, int y) {
  Lock lock(mutex());
  stylus = {x, y};
  stylus_down = true;
  Window* target = find(capture);
  if (!target) {
    target = hit_test(x, y);
    // A disabled top-level window swallows the tap.
    if (target && (target->style & WS_DISABLED)) target = nullptr;
  }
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
  post_stylus(lock, stylus_target(), WM_LBUTTONUP, 0);
  stylus_down = false;
  stylus_owner = nullptr;
}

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

void WindowSystem::list_window(const Window* w, int depth, std::string& out) const {
  const Rect r = screen_rect(w);
  char line[160];
  std::snprintf(line, sizeof line, "%*s0x%08llx ", depth * 2, "",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w->handle)));
  out += line;
  out += quoted_text(w->cls->name) + " \"" + quoted_text(w->text) + "\"";
  std::snprintf(line, sizeof line, " %d,%d,%d,%d %s%s\n", r.left, r.top, r.right, r.bottom,
                visible(w) ? "visible" : "hidden", w->topmost() ? " topmost" : "");
  out += line;
  for (const Window* c : w->children) list_window(c, depth + 1, out);
}

void WindowSystem::pin_first(HWND hwnd) {
  Lock lock(mutex());
  Window* w = find(hwnd);
  if (!w || w->parent != desktop_.get()) return;
  w->pinned_first = true;
  place(w, nullptr, false);
}

std::string WindowSystem::window_list() {
  Lock lock(mutex());
  std::string out;
  for (const Window* w : desktop_->children) list_window(w, 0, out);
  return out;
}

}  // namespace user
