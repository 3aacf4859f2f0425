// Update regions, the paint messages and window DCs.
//
// Every window draws straight onto the one screen surface through a GDI
// surface DC whose origin is the window's client origin and whose clip is
// the window's client area within all its ancestors (and, for BeginPaint,
// the update region's bounds), less the rectangles of its visible children:
// a window never draws over its own children, which draw themselves.
// Windows are composed in z-order by repainting: when a window has drawn
// (EndPaint, ReleaseDC), every visible window above it that is not one of
// its own descendants (the siblings above it and above its ancestors, with
// their children) and overlaps what was drawn is invalidated with erase and
// repaints over it. A window that disappears or
// moves exposes what was under it: the desktop part is filled at once and
// the windows there are invalidated. The chain always ends, since a window
// only ever invalidates windows above itself.
//
// A window's damage, erase and paint happen on its own thread in the order
// that thread sees them. Damage made on another thread (the shell's
// composition, a repaint asked for across threads) waits in the window's
// arriving region until its thread next takes a message, so it never lands
// between an erase and the paint after it: a subclassed window that paints
// and then forwards WM_PAINT to its class would otherwise have the class's
// BeginPaint erase the new damage and paint nothing there. A parent's DC
// leaves its children out where they stood when it opened; a child moved
// meanwhile (on another thread) is repainted when the DC closes, since the
// parent may have drawn over its new place.
//
// Lock order: the kernel lock, then the GDI's drawing lock (the GDI never
// takes the kernel lock).
#include <algorithm>

#include "gdi/gdi.h"
#include "user/api.h"

using user::Lock;
using user::Rect;
using user::Window;
using user::WindowSystem;

namespace user {
namespace {
constexpr gdi::Pixel kDesktopPixel = 0xFFFFFF;
constexpr gdi::Pixel kFramePixel = 0x000000;
// A sunken edge: dark along the top and left, light along the bottom and
// right, as the STATIC class draws SS_SUNKEN.
constexpr gdi::Pixel kEdgeDarkPixel = 0x808080;
constexpr gdi::Pixel kEdgeLightPixel = 0xC0C0C0;
}  // namespace

void WindowSystem::resize_screen_surface(const Lock&) {
  auto drawing = gdi::lock_drawing();
  screen_surface_ =
      std::make_shared<gdi::Surface>(screen_.width(), screen_.height(), kDesktopPixel);
}

std::shared_ptr<gdi::Surface> WindowSystem::screen_surface() {
  Lock lock(mutex());
  return screen_surface_;
}

void WindowSystem::set_screen_listener(std::function<void()> listener) {
  Lock lock(mutex());
  screen_listener_ = std::move(listener);
}

size_t WindowSystem::open_dc_count() {
  Lock lock(mutex());
  return open_dcs_.size();
}

void WindowSystem::screen_changed(Lock& lock) {
  if (!screen_listener_) return;
  auto listener = screen_listener_;
  lock.unlock();
  listener();
  lock.lock();
}

void WindowSystem::fill_screen(const Rect& area, gdi::Pixel pixel) {
  const Rect r = area.intersect(screen_);
  if (r.empty()) return;
  auto drawing = gdi::lock_drawing();
  for (int y = r.top; y < r.bottom; ++y)
    std::fill(screen_surface_->row(y) + r.left, screen_surface_->row(y) + r.right, pixel);
}

void WindowSystem::damage(const Lock& lock, Window* w, const Rect& client_rect, bool erase) {
  if (!w || w == desktop_.get() || !visible(w)) return;
  const Rect r = client_rect.intersect(w->client());
  if (r.empty()) return;
  if (w->queue && w->queue->thread_id != GetCurrentThreadId()) {
    w->arriving.add(r);
    w->arriving_erase = w->arriving_erase || erase;
  } else {
    w->update.add(r);
    w->erase = w->erase || erase;
    w->paint_deferred = false;
  }
  if (w->queue) notify(lock, *w->queue);
}

void WindowSystem::take_arriving(ThreadQueue& q) {
  for (Window* w : q.windows) {
    if (w->arriving.empty()) continue;
    // A resize since then may have taken part of it away.
    for (const Rect& r : w->arriving.rects()) {
      const Rect inside = r.intersect(w->client());
      if (!inside.empty()) w->update.add(inside);
    }
    w->erase = w->erase || w->arriving_erase;
    w->paint_deferred = false;
    w->arriving.clear();
    w->arriving_erase = false;
  }
}

void WindowSystem::damage_tree(const Lock& lock, Window* w) {
  damage(lock, w, w->client(), true);
  for (Window* c : w->children)
    if (c->style & WS_VISIBLE) damage_tree(lock, c);
}

void WindowSystem::clear_tree(Window* w) {
  w->update.clear();
  w->erase = false;
  w->arriving.clear();
  w->arriving_erase = false;
  for (Window* c : w->children) clear_tree(c);
}

// The part of `area` (screen) that lands in w's client area, in w's client
// coordinates.
Rect WindowSystem::client_part(const Window* w, const Rect& area) const {
  const POINT o = client_origin(w);
  return area.intersect(visible_client(w)).offset(-o.x, -o.y);
}

void WindowSystem::expose(const Lock& lock, const Rect& area, const Window* except) {
  fill_screen(area, kDesktopPixel);
  std::vector<Window*> order;
  paint_order(desktop_.get(), order);
  for (Window* w : order) {
    bool inside_except = false;
    for (const Window* a = w; a; a = a->parent) inside_except = inside_except || a == except;
    if (inside_except) continue;
    const Rect frame = screen_rect(w).intersect(area);
    if (frame.empty()) continue;
    const Rect part = client_part(w, area);
    damage(lock, w, part, true);
  }
}

void WindowSystem::drawn(const Lock& lock, const Window* w, const Rect& area) {
  if (area.empty()) return;
  std::vector<Window*> order;
  paint_order(desktop_.get(), order);
  auto it = std::find(order.begin(), order.end(), w);
  if (it == order.end()) return;
  for (++it; it != order.end(); ++it) {
    if (w != desktop_.get() && descends_from(*it, w)) continue;  // clipped out of w's drawing
    if (screen_rect(*it).intersect(area).empty()) continue;
    damage(lock, *it, client_part(*it, area), true);
  }
}

bool WindowSystem::descends_from(const Window* w, const Window* ancestor) const {
  for (const Window* p = w->parent; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

void WindowSystem::draw_frame(const Window* w) {
  if (!w->border()) return;
  Rect clip = screen_;
  for (const Window* p = w->parent; p && p != desktop_.get(); p = p->parent)
    clip = clip.intersect(visible_client(p));
  const Rect r = screen_rect(w);
  const bool sunken = !(w->style & WS_BORDER);  // then the static edge
  const gdi::Pixel dark = sunken ? kEdgeDarkPixel : kFramePixel;
  const gdi::Pixel light = sunken ? kEdgeLightPixel : kFramePixel;
  fill_screen(Rect{r.left, r.bottom - 1, r.right, r.bottom}.intersect(clip), light);
  fill_screen(Rect{r.right - 1, r.top, r.right, r.bottom}.intersect(clip), light);
  fill_screen(Rect{r.left, r.top, r.right, r.top + 1}.intersect(clip), dark);
  fill_screen(Rect{r.left, r.top, r.left + 1, r.bottom}.intersect(clip), dark);
}

HDC WindowSystem::open_dc(const Lock&, Window* w, const Rect& client_clip) {
  POINT origin{0, 0};
  Rect clip = screen_;
  std::vector<RECT> children;
  std::vector<std::pair<HWND, Rect>> left_out;
  if (w && w != desktop_.get()) {
    origin = client_origin(w);
    clip = visible(w) ? visible_client(w) : Rect{};
    clip = clip.intersect(client_clip.offset(origin.x, origin.y));
    for (const Window* c : w->children) {
      if (!(c->style & WS_VISIBLE)) continue;
      const Rect part = screen_rect(c).intersect(clip);
      if (part.empty()) continue;
      children.push_back(to_rect(part));
      left_out.emplace_back(c->handle, part);
    }
  }
  HDC dc = gdi::create_surface_dc(screen_surface_, origin, to_rect(clip), std::move(children));
  if (dc)
    open_dcs_[dc] =
        OpenDc{w ? w->handle : nullptr, clip, w ? w->client() : screen_, std::move(left_out)};
  return dc;
}

void WindowSystem::damage_moved_children(const Lock& lock, const OpenDc& open) {
  Window* w = find(open.hwnd);
  if (!w || w == desktop_.get()) return;
  for (Window* c : w->children) {
    if (!(c->style & WS_VISIBLE)) continue;
    const Rect now = screen_rect(c).intersect(open.clip);
    if (now.empty()) continue;
    const auto kept = std::find_if(open.children.begin(), open.children.end(),
                                   [&](const auto& left) { return left.first == c->handle; });
    if (kept == open.children.end() || !(kept->second == now)) damage_tree(lock, c);
  }
}

bool WindowSystem::close_dc(Lock& lock, HDC dc, std::optional<gdi::Drawing> drew) {
  auto it = open_dcs_.find(dc);
  if (it == open_dcs_.end()) return false;
  const OpenDc open = it->second;
  open_dcs_.erase(it);
  gdi::release_surface_dc(dc);
  // A child moved, resized or shown on another thread while this DC was
  // open may have been drawn over: its exclusion was where it used to be.
  damage_moved_children(lock, open);
  Window* w = find(open.hwnd);
  // A paint that drew nothing left the window as it was.
  if (w && drew && !drew->empty()) w->painted = {std::move(*drew), open.client};
  drawn(lock, w ? w : desktop_.get(), open.clip);
  screen_changed(lock);
  return true;
}

}  // namespace user

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!hwnd) {
    // Every window on the screen.
    Lock lock(sys->mutex());
    std::vector<Window*> order;
    sys->paint_order(sys->desktop(), order);
    for (Window* w : order) sys->damage(lock, w, w->client(), erase != FALSE);
    return TRUE;
  }
  user::Access a(hwnd);
  if (!a) return FALSE;
  a.sys->damage(a.lock, a.w, rect ? user::from_rect(*rect) : a.w->client(), erase != FALSE);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (rect)
    a.w->update.subtract(user::from_rect(*rect));
  else
    a.w->update.clear();
  if (a.w->update.empty()) a.w->erase = false;
  ++a.w->validations;
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (rect) *rect = user::to_rect(a.w->update.bounds());
  return a.w->update.empty() ? FALSE : TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  user::Access a(hwnd);
  if (!a) return FALSE;
  if (a.w->queue && a.sys->on_this_thread(a.lock, a.w)) a.sys->take_arriving(*a.w->queue);
  std::vector<std::shared_ptr<Window>> pending;
  std::vector<Window*> order{a.w};
  a.sys->paint_order(a.w, order);
  for (Window* w : order)
    if (!w->update.empty() && a.sys->visible(w)) pending.push_back(a.sys->find_shared(w->handle));
  for (auto& w : pending)
    if (!w->destroyed && !w->update.empty())
      a.sys->deliver(a.lock, w->handle, WM_PAINT, 0, 0, true);
  return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  user::Access a(hwnd);
  if (!a) return nullptr;
  if (!paint) return user::fail(ERROR_INVALID_PARAMETER, HDC{});
  if (!a.sys->on_this_thread(a.lock, a.w)) return user::fail(ERROR_ACCESS_DENIED, HDC{});
  auto w = a.sys->find_shared(hwnd);
  const Rect bounds = w->update.bounds();
  const bool erase = w->erase;
  w->update.clear();
  w->erase = false;
  w->paint_deferred = false;
  ++w->validations;
  *paint = PAINTSTRUCT{};
  paint->rcPaint = user::to_rect(bounds);
  if (erase && a.sys->visible(w.get())) a.sys->draw_frame(w.get());
  HDC dc = a.sys->open_dc(a.lock, w.get(), bounds);
  paint->hdc = dc;
  if (!dc) return user::fail(ERROR_NOT_SUPPORTED, HDC{});
  // The erase is part of what the paint shows.
  gdi::begin_record(dc);
  if (erase) {
    a.lock.unlock();
    paint->fErase =
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  WindowSystem* sys = user::installed();
  if (!sys || !paint) return user::fail(ERROR_INVALID_PARAMETER, FALSE);
  // This thread's own record: a paint ended on another thread has none.
  std::optional<gdi::Drawing> drew = gdi::end_record(paint->hdc);
  Lock lock(sys->mutex());
  (void)hwnd;
  return sys->close_dc(lock, paint->hdc, std::move(drew)) ? TRUE : FALSE;
}

HDC WINAPI GetDC(HWND hwnd) {
  WindowSystem* sys = user::installed();
  if (!sys) return user::fail(ERROR_INVALID_WINDOW_HANDLE, HDC{});
  Lock lock(sys->mutex());
  Window* w = nullptr;
  if (hwnd) {
    w = sys->find(hwnd);
    if (!w) return user::fail(ERROR_INVALID_WINDOW_HANDLE, HDC{});
  }
  HDC dc = sys->open_dc(lock, w, w ? w->client() : sys->screen_locked());
  if (!dc) return user::fail(ERROR_NOT_SUPPORTED, HDC{});
  return dc;
}

int WINAPI ReleaseDC(HWND, HDC dc) {
  WindowSystem* sys = user::installed();
  if (!sys) return 0;
  Lock lock(sys->mutex());
  return sys->close_dc(lock, dc) ? 1 : 0;
}
