// The window system's state and its host/test-facing control API. Only the
// user module, the host and the tests include this; the other platform
// modules use the calls of user/control.h.
//
// One WindowSystem is installed at a time (WindowSystemScope); the calls of
// device/user.h work on it. All of its state is guarded by the kernel lock
// (the installed clock's mutex), because message waits go through
// kernel::Clock::wait and test that state. Window procedures are always
// called with the lock released.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/user.h"
#include "gdi/gdi.h"
#include "gdi/surface.h"
#include "kernel/clock.h"
#include "user/rect.h"
#include "user/window_view.h"

namespace user {

// An update region: a list of non-empty rectangles inside the client area
// whose union is the area to repaint. Rectangles may overlap; the list is
// folded into its bounds once it grows past a few entries, which can only
// make the region larger (a repaint of more, never of less).
class Region {
 public:
  void add(const Rect& r);
  void subtract(const Rect& r);
  void clear() { rects_.clear(); }
  bool empty() const { return rects_.empty(); }
  Rect bounds() const;
  const std::vector<Rect>& rects() const { return rects_; }

 private:
  std::vector<Rect> rects_;
};

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int class_extra = 0;
  int window_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int windows = 0;  // live windows of the class
};

class ThreadQueue;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::shared_ptr<ThreadQueue> queue;  // the owning thread; null for the desktop
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  std::vector<LONG_PTR> extra;
  HINSTANCE instance = nullptr;
  std::wstring text;
  HFONT font = nullptr;  // WM_SETFONT of the built-in classes
  Window* parent = nullptr;  // the desktop for top-level windows
  HWND owner = nullptr;
  std::vector<Window*> children;  // z-order, top first
  Rect rect;  // window rectangle in the parent's client coordinates
  Region update;
  bool erase = false;  // WM_ERASEBKGND wanted at the next BeginPaint
  // Damage from other threads, not yet seen by the owning thread: it joins
  // the update region when that thread next takes a message (or calls
  // UpdateWindow), never in the middle of what the thread is doing, so
  // nothing another thread does lands between an erase and its paint.
  Region arriving;
  bool arriving_erase = false;
  bool paint_deferred = false;  // WM_PAINT left the region; wait for new damage
  bool pinned_first = false;  // stays first among its siblings (pin_first)
  uint64_t validations = 0;  // BeginPaint / ValidateRect calls so far
  PaintView painted;  // the last paint that drew anything
  bool destroying = false;
  bool destroyed = false;

  bool child() const { return (style & WS_CHILD) != 0; }
  bool topmost() const { return (ex_style & WS_EX_TOPMOST) != 0; }
  // WS_BORDER and WS_EX_STATICEDGE each frame the client with one pixel.
  int border() const { return (style & WS_BORDER) || (ex_style & WS_EX_STATICEDGE) ? 1 : 0; }
  // Client rectangle in the window's own client coordinates (origin 0,0).
  Rect client() const {
    const int b = border();
    return {0, 0, std::max(0, rect.width() - 2 * b), std::max(0, rect.height() - 2 * b)};
  }
};

// A message sent to another thread's window, shared by sender and receiver.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;  // null: nobody waits for the reply
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  kernel::DeviceTime due = 0;
  TIMERPROC callback = nullptr;
};

// One thread's message queue and per-thread window state.
class ThreadQueue {
 public:
  ThreadQueue(uint64_t system_serial, DWORD thread_id)
      : system_serial(system_serial), thread_id(thread_id) {}

  const uint64_t system_serial;
  const DWORD thread_id;
  bool alive = true;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  std::vector<Window*> windows;  // windows of this thread, creation order
  HWND active = nullptr;
  HWND focus = nullptr;
  // Keys (and the stylus) as of the last input message this thread took
  // off its queue: what GetKeyState answers, so that a Ctrl+Q read later
  // still sees the Ctrl that was down when Q was pressed.
  uint8_t keys[256] = {};
  uint64_t changes = 0;  // bumped (with a wake) whenever anything arrives
  kernel::WaitList waiters;
};

class WindowSystem {
 public:
  explicit WindowSystem(kernel::Clock& clock);
  ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // ---- Control API (host, device console, tests) ----
  // Screen size and the height of the taskbar along its top; the work area
  // (where CW_USEDEFAULT windows go) is the screen below the taskbar.
  void set_screen(int width, int height, int taskbar_height);
  Rect screen();
  Rect work_area();
  // Stylus at screen coordinates. Down picks the window (see input.cc); the
  // same window keeps the stylus until up. Moves while the stylus is up are
  // dropped.
  void tap_down(int x, int y);
  void tap_move(int x, int y);
  void tap_up(int x, int y);
  // Keys go to the focus window of the foreground window's thread (or the
  // foreground window itself when nothing has the focus).
  void key_down(int virtual_key);
  void key_up(int virtual_key);
  // One line a window, top-level windows top first, each followed by its
  // children: handle class "title" left,top,right,bottom visible|hidden
  // [topmost], indented two spaces a level (window_view.cc). Readers that
  // want the windows as values take user/window_view.h's views.
  std::string window_list();
  // The window on top at a screen point (what a tap would hit), or null.
  HWND window_at(int x, int y);
  // Keeps a top-level window first among the desktop's children, above
  // every topmost window, whatever is raised later. For the shell's hidden
  // root, which the theme colour query reaches as the desktop's first child.
  void pin_first(HWND hwnd);
  // The screen every window draws on (read it under gdi::lock_drawing()),
  // replaced by set_screen. The listener runs, on the thread that drew,
  // without the kernel lock, after each change of the screen's content.
  std::shared_ptr<gdi::Surface> screen_surface();
  void set_screen_listener(std::function<void()> listener);
  // Window DCs given out and not yet given back (GetDC and ReleaseDC,
  // BeginPaint and EndPaint): what a test watches to see that code gives
  // back every DC it takes.
  size_t open_dc_count();

  // ---- Internal, used by the calls of device/user.h ----
  kernel::Clock& clock() { return clock_; }
  std::mutex& mutex() { return clock_.mutex(); }
  using Lock = kernel::Clock::Lock;

  // The calling thread's queue, made on first use.
  std::shared_ptr<ThreadQueue> current_queue(const Lock& lock);
  std::shared_ptr<ThreadQueue> queue_of(DWORD thread_id) const;
  bool on_this_thread(const Lock& lock, const Window* w);
  Rect screen_locked() const { return screen_; }
  Rect work_area_locked() const;
  // The window behind a handle, or null (destroyed windows included).
  Window* find(HWND handle) const;
  std::shared_ptr<Window> find_shared(HWND handle) const;
  Window* desktop() const { return desktop_.get(); }

  // Class table.
  std::shared_ptr<WindowClass> find_class(const std::wstring& name) const;
  ATOM add_class(std::shared_ptr<WindowClass> cls);
  bool remove_class(const std::wstring& name);

  // Window table.
  HWND add_window(std::shared_ptr<Window> window);
  void unlink_window(const Lock& lock, Window* window);  // out of tree and table
  // Destroys with messages (on the owner thread) or quietly (no messages).
  void destroy(Lock& lock, const std::shared_ptr<Window>& w);
  void quiet_destroy(const Lock& lock, Window* w);
  // Calls the window's procedure with the lock released.
  LRESULT call(Lock& lock, const std::shared_ptr<Window>& w, UINT message, WPARAM wparam,
               LPARAM lparam);

  // Tree helpers (lock held).
  Rect screen_rect(const Window* w) const;  // window rectangle on the screen
  POINT client_origin(const Window* w) const;  // client (0,0) on the screen
  // Client area on the screen, clipped by every ancestor's client area.
  Rect visible_client(const Window* w) const;
  bool visible(const Window* w) const;  // it and every ancestor WS_VISIBLE
  Window* top_level(Window* w) const;
  // Moves w among its siblings: below `after`, to the bottom, or (neither)
  // to the top; always within its band (topmost windows above the others).
  void place(Window* w, Window* after, bool bottom);
  void raise(Window* w);  // to the top of its band
  Window* hit_test(int x, int y) const;
  // Visible windows under w, back to front, each before its children.
  void paint_order(Window* w, std::vector<Window*>& out) const;
  void show(Lock& lock, const std::shared_ptr<Window>& w, bool shown, bool activate_it);
  void leave(Lock& lock, Window* w);

  struct Filter {
    HWND hwnd = nullptr;
    UINT min = 0, max = 0;
    bool admits(const WindowSystem& sys, HWND target, UINT message) const;
  };
  enum class Retrieved { message, nothing, bad_window };
  // The next message for the thread of `q` in the device's order; waits
  // through the clock when `wait`.
  Retrieved retrieve(Lock& lock, ThreadQueue& q, const Filter& filter, bool remove, bool wait,
                     MSG* out);

  // Queue helpers (lock held).
  void notify(const Lock& lock, ThreadQueue& q);  // bump and wake
  bool post(const Lock& lock, ThreadQueue& q, const MSG& msg, bool input);
  // Adds to w's update region; from a thread other than w's own, to what
  // arrives for it (see Window::arriving).
  void damage(const Lock& lock, Window* w, const Rect& client_rect, bool erase);
  // The owning thread takes the damage that arrived for its windows.
  void take_arriving(ThreadQueue& q);
  void damage_tree(const Lock& lock, Window* w);  // w and its visible children, whole
  void clear_tree(Window* w);
  Rect client_part(const Window* w, const Rect& screen_area) const;
  // w drew onto `screen_area`: windows above it there repaint.
  void drawn(const Lock& lock, const Window* w, const Rect& screen_area);
  void draw_frame(const Window* w);
  bool descends_from(const Window* w, const Window* ancestor) const;
  void fill_screen(const Rect& area, gdi::Pixel pixel);
  // Window DCs on the screen surface; close_dc composes and tells the
  // listener, after keeping what a paint `drew` (when it drew anything) as
  // the window's last paint.
  HDC open_dc(const Lock& lock, Window* w, const Rect& client_clip);
  bool close_dc(Lock& lock, HDC dc, std::optional<gdi::Drawing> drew = std::nullopt);
  void screen_changed(Lock& lock);
  // Invalidates whatever of windows other than `except` lies under a screen
  // rectangle: uncovered by a hide or move.
  void expose(const Lock& lock, const Rect& screen_area, const Window* except);
  // Delivers a message now: a direct call on the owner thread, a queued send
  // for another thread (waits for the reply only when `wait`).
  LRESULT deliver(Lock& lock, HWND hwnd, UINT message, WPARAM w, LPARAM l, bool wait);
  // Handles the oldest message sent to q (the calling thread's queue), if
  // any: true when there was one. Every wait that must keep answering
  // senders loops on this.
  bool answer_sent(Lock& lock, ThreadQueue& q);
  // Activation (the device's foreground window and its thread's active one).
  void activate(Lock& lock, Window* w);
  // Who is activated when the foreground window `w` is hidden or destroyed:
  // its owner when that can be, else the window activated most recently
  // that still can (visible, enabled, top-level), else none.
  Window* successor(const Window* w);
  void set_focus(Lock& lock, ThreadQueue& q, HWND focus);
  // Ends a thread's window life: windows go without messages, waiting
  // senders get 0.
  void thread_ended(const std::shared_ptr<ThreadQueue>& q);
  // Input helpers.
  void post_stylus(const Lock& lock, Window* w, UINT message, WPARAM state);
  Window* stylus_target() const;
  Window* key_target() const;

  HWND foreground = nullptr;
  std::vector<HWND> activated;  // recently activated windows, latest last
  HWND capture = nullptr;
  HWND stylus_owner = nullptr;  // implicit capture from pen-down to pen-up
  bool stylus_down = false;
  POINT stylus{0, 0};
  const uint64_t serial;

 private:
  struct OpenDc;
  void damage_moved_children(const Lock& lock, const OpenDc& open);
  void register_builtin_classes();
  void resize_screen_surface(const Lock& lock);

  struct OpenDc {
    HWND hwnd;  // null: the screen
    Rect clip;  // screen coordinates
    Rect client;  // the window's client area as the DC opened, origin 0,0
    // The children left out of the clip, as they stood when the DC opened.
    std::vector<std::pair<HWND, Rect>> children;
  };
  kernel::Clock& clock_;
  Rect screen_{0, 0, 240, 320};
  int taskbar_height_ = 26;
  std::unordered_map<std::wstring, std::shared_ptr<WindowClass>> classes_;  // folded names
  ATOM next_atom_ = 0xC000;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows_;
  uintptr_t next_handle_ = 0x10000;
  std::shared_ptr<Window> desktop_;
  std::vector<std::shared_ptr<ThreadQueue>> queues_;
  std::shared_ptr<gdi::Surface> screen_surface_;
  std::function<void()> screen_listener_;
  std::map<HDC, OpenDc> open_dcs_;
};

// The installed window system, or null.
WindowSystem* installed();

// Installs a fresh window system on the installed clock for its lifetime.
// Make it inside the clock's scope and let it end first.
class WindowSystemScope {
 public:
  WindowSystemScope();
  ~WindowSystemScope();
  WindowSystemScope(const WindowSystemScope&) = delete;
  WindowSystemScope& operator=(const WindowSystemScope&) = delete;
  WindowSystem& get() { return *system_; }

 private:
  std::shared_ptr<WindowSystem> system_;
  std::shared_ptr<WindowSystem> previous_;
};

std::wstring fold_case(const std::wstring& s);

}  // namespace user
