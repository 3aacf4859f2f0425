// The window system's tables, tree and thread bookkeeping, and installation.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cwctype>

#include "device/kernel.h"
#include "gdi/rect_pieces.h"
#include "kernel/threads.h"
#include "user/window_system.h"

namespace user {
namespace {

// Serialises installation against threads ending: a thread's exit handler
// only touches a system that is still installed (and so a live clock).
std::mutex g_install_mutex;
std::shared_ptr<WindowSystem> g_current;  // guarded by g_install_mutex
// Copy of g_current's pointer that installed() reads without a lock. It owns nothing: the
// WindowSystemScope keeps the system alive.
std::atomic<WindowSystem*> g_fast{nullptr};
// A queue is matched to its system by serial, since a later system could be given an earlier one's
// address.
std::atomic<uint64_t> g_next_serial{1};

// post() applies this limit to the posted list and the input list separately.
constexpr size_t kMaxPosted = 10000;

LRESULT CALLBACK DesktopProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(hwnd, message, w, l);
}

// The calling thread's queue. It goes, taking the thread's windows with it,
// as the device thread ends (before the thread is signalled; see
// kernel::at_thread_end), or at the latest when the host thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  bool cleanup_registered = false;
  void end() {
    if (!queue) return;
    std::lock_guard<std::mutex> guard(g_install_mutex);
    // A queue made under a system that is no longer installed is only dropped here. thread_ended
    // takes the kernel lock, so g_install_mutex comes before the kernel lock in the lock order.
    if (g_current && g_current->serial == queue->system_serial) g_current->thread_ended(queue);
    queue.reset();
  }
  ~QueueHolder() { end(); }
};
thread_local QueueHolder t_queue;

void end_thread_queue() {
  t_queue.end();
  // Should the thread make another queue after this, current_queue registers the exit handler
  // again.
  t_queue.cleanup_registered = false;
}

}  // namespace

Rect Rect::intersect(const Rect& r) const {
  Rect out{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
           std::min(bottom, r.bottom)};
  if (out.empty()) return {};
  return out;
}

// Keeps the list short: a rectangle already covered by a single entry is not stored, and entries
// that the new one covers are dropped first. Empty input is ignored, so empty() stays a plain test
// of the list.
void Region::add(const Rect& r) {
  if (r.empty()) return;
  for (const Rect& have : rects_)
    if (have.contains(r)) return;
  std::erase_if(rects_, [&](const Rect& have) { return r.contains(have); });
  rects_.push_back(r);
  constexpr size_t kMaxRects = 16;
  // The 17th rectangle turns the whole list into one bounding rectangle.
  if (rects_.size() > kMaxRects) {
    const Rect all = bounds();
    rects_.assign(1, all);
  }
}

// Replaces each rectangle that meets the cut by the parts of it outside the cut. The list may grow
// past the limit that add() keeps; the next add() that stores something folds it.
void Region::subtract(const Rect& cut) {
  if (cut.empty()) return;
  std::vector<Rect> out;
  for (const Rect& r : rects_) {
    const Rect overlap = r.intersect(cut);
    if (overlap.empty()) {
      out.push_back(r);
      continue;
    }
    // With r 0,0,10,10 and a cut of 0,0,10,4, what remains covers rows 4 to 9.
    gdi::pieces_around(r, overlap, [&](const Rect& piece) { out.push_back(piece); });
  }
  rects_ = std::move(out);
}

Rect Region::bounds() const {
  if (rects_.empty()) return {};
  Rect b = rects_.front();
  for (const Rect& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

// Lowers one character at a time, so the length never changes. The class table stores and looks up
// its keys through this, which makes class names case-insensitive.
std::wstring fold_case(const std::wstring& s) {
  std::wstring out = s;
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

WindowSystem::WindowSystem(kernel::Clock& clock)
    : serial(g_next_serial.fetch_add(1)), clock_(clock) {
  auto cls = std::make_shared<WindowClass>();
  cls->name = L"Desktop";
  cls->proc = DesktopProc;
  auto desktop = std::make_shared<Window>();
  desktop->cls = cls;
  desktop->proc = DesktopProc;
  desktop->style = WS_VISIBLE;
  desktop->text = L"";
  desktop->rect = screen_;
  desktop_ = desktop;
  // The desktop is the first window added and so gets handle 0x10000.
  add_window(desktop);
  register_builtin_classes();
  Lock lock(mutex());
  resize_screen_surface(lock);
}

WindowSystem::~WindowSystem() {
  Lock lock(mutex());
  for (auto& q : queues_) {
    q->alive = false;
    for (auto& s : q->sent) {
      // Marked done before the wake, so that a sender waiting for a reply finds its wait over. The
      // result stays as it was.
      s->done = true;
      if (s->sender) notify(lock, *s->sender);
    }
    q->sent.clear();
    // These are plain pointers into windows_, and a thread may still hold its queue after the
    // windows are gone.
    q->windows.clear();
    q->timers.clear();
  }
  for (auto& [handle, w] : windows_) w->children.clear();
}

void WindowSystem::set_screen(int width, int height, int taskbar_height) {
  Lock lock(mutex());
  screen_ = {0, 0, std::max(1, width), std::max(1, height)};
  // The taskbar can take the whole screen but no more: height 320 with a taskbar of 400 gives 320
  // and an empty work area.
  taskbar_height_ = std::clamp(taskbar_height, 0, screen_.bottom);
  desktop_->rect = screen_;
  resize_screen_surface(lock);
}

Rect WindowSystem::screen() {
  Lock lock(mutex());
  return screen_;
}

Rect WindowSystem::work_area() {
  Lock lock(mutex());
  return work_area_locked();
}

std::shared_ptr<ThreadQueue> WindowSystem::queue_of(DWORD thread_id) const {
  for (auto& q : queues_)
    if (q->thread_id == thread_id && q->alive) return q;
  return nullptr;
}

Rect WindowSystem::work_area_locked() const {
  // With the initial 240 by 320 screen and a taskbar of 26 this is 0,26,240,320.
  return {screen_.left, screen_.top + taskbar_height_, screen_.right, screen_.bottom};
}

// A thread has one queue at a time. If the one it holds carries another system's serial, it is
// replaced by a new one registered here; the exit handler is registered only once for both.
std::shared_ptr<ThreadQueue> WindowSystem::current_queue(const Lock&) {
  auto& q = t_queue.queue;
  if (q && q->system_serial == serial) return q;
  q = std::make_shared<ThreadQueue>(serial, GetCurrentThreadId());
  queues_.push_back(q);
  if (!t_queue.cleanup_registered) {
    kernel::at_thread_end(end_thread_queue);
    t_queue.cleanup_registered = true;
  }
  return q;
}

// The plain pointer is good only while the lock is held. Code that releases the lock, as a
// procedure call does, needs find_shared to keep the window alive.
Window* WindowSystem::find(HWND handle) const {
  auto it = windows_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == windows_.end() || it->second->destroyed) return nullptr;
  return it->second.get();
}

std::shared_ptr<Window> WindowSystem::find_shared(HWND handle) const {
  auto it = windows_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == windows_.end() || it->second->destroyed) return nullptr;
  return it->second;
}

std::shared_ptr<WindowClass> WindowSystem::find_class(const std::wstring& name) const {
  auto it = classes_.find(fold_case(name));
  return it == classes_.end() ? nullptr : it->second;
}

ATOM WindowSystem::add_class(std::shared_ptr<WindowClass> cls) {
  const std::wstring key = fold_case(cls->name);
  // Names that differ only in case count as duplicates, and a duplicate gives 0 and leaves the
  // first class in place.
  if (classes_.count(key)) return 0;
  cls->atom = next_atom_++;
  classes_[key] = cls;
  return cls->atom;
}

bool WindowSystem::remove_class(const std::wstring& name) {
  auto it = classes_.find(fold_case(name));
  // A class with live windows stays. unlink_window lowers the count that is tested here.
  if (it == classes_.end() || it->second->windows > 0) return false;
  classes_.erase(it);
  return true;
}

HWND WindowSystem::add_window(std::shared_ptr<Window> window) {
  window->handle = reinterpret_cast<HWND>(next_handle_);
  // Steps of 4 from 0x10000 keep the two lowest bits of a handle clear.
  next_handle_ += 4;
  windows_[reinterpret_cast<uintptr_t>(window->handle)] = window;
  return window->handle;
}

// Removes every link the system holds to w, but destroys no children: they are merely left without
// a parent. quiet_destroy therefore deals with the children first.
void WindowSystem::unlink_window(const Lock&, Window* w) {
  assert(w != desktop_.get());
  w->destroyed = true;
  if (w->parent) std::erase(w->parent->children, w);
  w->parent = nullptr;
  for (Window* c : w->children) c->parent = nullptr;
  w->children.clear();
  if (w->queue) {
    ThreadQueue& q = *w->queue;
    std::erase(q.windows, w);
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == w->handle; });
    if (q.active == w->handle) q.active = nullptr;
    if (q.focus == w->handle) q.focus = nullptr;
  }
  if (foreground == w->handle) foreground = nullptr;
  if (capture == w->handle) capture = nullptr;
  if (stylus_owner == w->handle) stylus_owner = nullptr;
  if (w->cls) --w->cls->windows;
  // Owned windows outlive nothing: their owner link simply goes.
  for (auto& [handle, other] : windows_)
    if (other->owner == w->handle) other->owner = nullptr;
  // Must come last: the table may hold the last reference, and w is then gone.
  windows_.erase(reinterpret_cast<uintptr_t>(w->handle));
}

void WindowSystem::quiet_destroy(const Lock& lock, Window* w) {
  // A copy, because unlinking each child erases it from w->children during the loop.
  const std::vector<Window*> children = w->children;
  for (Window* c : children) quiet_destroy(lock, c);
  unlink_window(lock, w);
}

void WindowSystem::thread_ended(const std::shared_ptr<ThreadQueue>& q) {
  Lock lock(mutex());
  // From here on post() refuses the queue and queue_of() no longer finds it.
  q->alive = false;
  for (auto& s : q->sent) {
    s->result = 0;
    s->done = true;
    if (s->sender) notify(lock, *s->sender);
  }
  q->sent.clear();
  q->posted.clear();
  q->input.clear();
  // Nobody is left to run these windows' procedures: they go without
  // messages, top-level windows first so that children go with them.
  while (!q->windows.empty()) {
    // Climbs to the highest ancestor of the same thread before destroying. Children that belong to
    // other threads go with it, since quiet_destroy follows the tree. Each unlinked window leaves
    // q->windows, which is what ends the loop.
    Window* w = q->windows.front();
    while (w->parent && w->parent != desktop_.get() && w->parent->queue == q) w = w->parent;
    quiet_destroy(lock, w);
  }
  std::erase(queues_, q);
}

// Works up the tree together with client_origin. A child at 5,5 in a top-level window at 10,40
// with a one-pixel border has its corner at 16,46. A window without a parent gives its rectangle
// unchanged.
Rect WindowSystem::screen_rect(const Window* w) const {
  if (w == desktop_.get() || !w->parent) return w->rect;
  const POINT o = client_origin(w->parent);
  return w->rect.offset(o.x, o.y);
}

POINT WindowSystem::client_origin(const Window* w) const {
  const Rect r = screen_rect(w);
  return {r.left + w->border(), r.top + w->border()};
}

// Clips by geometry only: neither WS_VISIBLE nor overlapping siblings are considered.
Rect WindowSystem::visible_client(const Window* w) const {
  const POINT o = client_origin(w);
  Rect clip = w->client().offset(o.x, o.y);
  for (const Window* p = w->parent; p && p != desktop_.get(); p = p->parent) {
    const POINT po = client_origin(p);
    clip = clip.intersect(p->client().offset(po.x, po.y));
  }
  return clip.intersect(screen_);
}

// A window cut off from the tree runs out of parents before it reaches the desktop and counts as
// not visible; so does null.
bool WindowSystem::visible(const Window* w) const {
  for (; w && w != desktop_.get(); w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return w == desktop_.get();
}

Window* WindowSystem::top_level(Window* w) const {
  while (w && w->parent && w->parent != desktop_.get()) w = w->parent;
  return w;
}

void WindowSystem::place(Window* w, Window* after, bool bottom) {
  Window* p = w->parent;
  if (!p) return;
  auto& list = p->children;
  // w leaves the list before the band is measured, so that the positions below do not count it.
  std::erase(list, w);
  if (w->pinned_first) {
    list.insert(list.begin(), w);
    return;
  }
  // The band a window may sit in: pinned siblings lead, then the topmost
  // ones, then the rest.
  const size_t pinned = static_cast<size_t>(
      std::find_if(list.begin(), list.end(), [](Window* c) { return !c->pinned_first; }) -
      list.begin());
  size_t band_begin = pinned, band_end = list.size();
  const size_t first_plain =
      static_cast<size_t>(std::find_if(list.begin() + static_cast<ptrdiff_t>(pinned), list.end(),
                                       [](Window* c) { return !c->topmost(); }) -
                          list.begin());
  if (w->topmost())
    band_end = first_plain;
  else
    band_begin = first_plain;
  // For pinned P, topmost T and U, then plain A and B, a plain window's band is 3 to 5. Placing it
  // after T asks for 2 and gets 3; after B it gets 5. If `after` is not a sibling, it goes to the
  // top of the band.
  size_t at = band_begin;
  if (bottom) {
    at = band_end;
  } else if (after) {
    auto it = std::find(list.begin(), list.end(), after);
    if (it != list.end()) at = std::clamp<size_t>(it - list.begin() + 1, band_begin, band_end);
  }
  list.insert(list.begin() + static_cast<ptrdiff_t>(at), w);
}

void WindowSystem::raise(Window* w) { place(w, nullptr, false); }

// Goes down one level a round, taking the first visible child under the point, which is the
// topmost. A point on a window's frame stays with that window, because children are searched only
// inside the visible client area. Bare desktop gives null.
Window* WindowSystem::hit_test(int x, int y) const {
  const Window* at = desktop_.get();
  for (;;) {
    Window* next = nullptr;
    if (at == desktop_.get() || visible_client(at).contains(x, y)) {
      for (Window* c : at->children) {
        if ((c->style & WS_VISIBLE) && screen_rect(c).contains(x, y)) {
          next = c;
          break;
        }
      }
    }
    // A disabled child leaves the stylus to its parent.
    if (!next || (next->child() && (next->style & WS_DISABLED)))
      return at == desktop_.get() ? nullptr : const_cast<Window*>(at);
    at = next;
  }
}

// Children are stored top first, so the reverse walk paints the lowest first. A hidden window is
// skipped with everything below it.
void WindowSystem::paint_order(Window* w, std::vector<Window*>& out) const {
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    if (!((*it)->style & WS_VISIBLE)) continue;
    out.push_back(*it);
    paint_order(*it, out);
  }
}

void WindowSystem::notify(const Lock& lock, ThreadQueue& q) {
  // Raised before the wake, so that a woken thread already finds the new count.
  ++q.changes;
  clock_.wake(lock, q.waiters);
}

// False means that the message was dropped, because the thread has ended or the list is full;
// nobody is woken then.
bool WindowSystem::post(const Lock& lock, ThreadQueue& q, const MSG& msg, bool input) {
  if (!q.alive) return false;
  auto& list = input ? q.input : q.posted;
  if (list.size() >= kMaxPosted) return false;
  list.push_back(msg);
  notify(lock, q);
  return true;
}

// The acquire pairs with the release store in WindowSystemScope, so a caller that sees the pointer
// also sees the finished system. No reference is taken.
WindowSystem* installed() { return g_fast.load(std::memory_order_acquire); }

WindowSystemScope::WindowSystemScope() : system_(std::make_shared<WindowSystem>(kernel::clock())) {
  std::lock_guard<std::mutex> guard(g_install_mutex);
  // Scopes nest: each puts back the system it found, so they must end in reverse order.
  previous_ = g_current;
  g_current = system_;
  g_fast.store(system_.get(), std::memory_order_release);
}

WindowSystemScope::~WindowSystemScope() {
  {
    std::lock_guard<std::mutex> guard(g_install_mutex);
    g_current = previous_;
    g_fast.store(previous_.get(), std::memory_order_release);
  }
  // Released only after it is uninstalled and outside g_install_mutex, so no ending thread can
  // still reach it through g_current.
  system_.reset();
}

}  // namespace user
