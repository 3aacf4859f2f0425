#include "display_sdl.h"

#include <cstdlib>
#include <cstring>

#include "device/user.h"
#include "gdi/gdi.h"
#include "program_identity.h"

namespace host {
namespace {

bool driver_can_block(const char* driver) {
  return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// SDL's reason for the last failure, or what we know when it gave none
// (SDL 2 fails a window surface without one on drivers that have no
// framebuffer of their own).
std::string sdl_error() {
  const char* reason = SDL_GetError();
  if (reason && *reason) return reason;
  const char* driver = SDL_GetCurrentVideoDriver();
  return std::string("SDL gave no reason (video driver ") + (driver ? driver : "none") + ")";
}

// qvga shows at twice its size, vga as it is; smaller when the desktop is
// too small for that.
int window_scale(const ScreenGeometry& screen) {
  int scale = screen.width <= 240 ? 2 : 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
    while (scale > 1 && (screen.height * scale > usable.h || screen.width * scale > usable.w))
      --scale;
  }
  return scale;
}

}  // namespace

std::optional<int> virtual_key_of(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<int>(key - SDLK_a) + 'A';
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<int>(key - SDLK_0) + '0';
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<int>(key - SDLK_KP_1) + '1';
  switch (key) {
    case SDLK_KP_0:
      return '0';
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_DELETE:
      return VK_DELETE;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_HOME:
      return VK_HOME;
    case SDLK_END:
      return VK_END;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_F1:
      return VK_F1;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VK_CONTROL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VK_SHIFT;
    case SDLK_LALT:
    case SDLK_RALT:
      return VK_MENU;
    default:
      return std::nullopt;
  }
}

kernel::Result<std::unique_ptr<Display>> make_sdl_display(const ScreenGeometry& screen) {
  auto sdl = SdlDisplay::open(screen);
  if (!sdl) return sdl.error().within("--display sdl");
  return std::move(sdl).value();
}

kernel::Result<std::unique_ptr<SdlDisplay>> SdlDisplay::open(const ScreenGeometry& screen,
                                                             bool on_demand) {
  // The display this computer cannot give.
  const auto unsupported = [](std::string why) {
    return kernel::Error(ERROR_NOT_SUPPORTED, std::move(why));
  };
  // Without a display server SDL would try every driver and fail
  // obscurely; a chosen driver (SDL_VIDEODRIVER) is left to SDL.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    return unsupported(
        "no display here (DISPLAY and WAYLAND_DISPLAY are unset; try --display headless)");
  }
  // Closing a window shown on demand hides it; no quit follows.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, on_demand ? "0" : "1");
  // SDL keeps the screen awake while its video runs, as a game would
  // (it asks the desktop's screensaver to stand aside, or suspends X's):
  // a battery saver lets the screen sleep.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return unsupported("cannot start SDL video: " + sdl_error());
  }
  // The window's own framebuffer (shared memory on x11), never one drawn
  // through GL: SDL would otherwise open a GL context just to ask whether
  // GL is fast. SDL 2's wayland driver has no framebuffer of its own: its
  // window surface is a texture its renderer draws (GL ES on EGL), the
  // only way it has to show one.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool wayland = driver && std::strcmp(driver, "wayland") == 0;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, wayland ? "1" : "0");
  const int scale = window_scale(screen);
  SDL_Window* window = SDL_CreateWindow(
      "kestrune", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, screen.width * scale,
      screen.height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window || !SDL_GetWindowSurface(window)) {
    const std::string why = "cannot open a window: " + sdl_error();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return unsupported(why);
  }
  return std::unique_ptr<SdlDisplay>(
      new SdlDisplay(screen, window, on_demand, driver_can_block(driver)));
}

SdlDisplay::SdlDisplay(const ScreenGeometry& screen, SDL_Window* window, bool on_demand,
                       bool blocking_wait)
    : screen_(screen),
      window_(window),
      on_demand_(on_demand),
      blocking_wait_(blocking_wait),
      event_type_(SDL_RegisterEvents(1)) {}

SdlDisplay::~SdlDisplay() {
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  // What SDL kept for this thread (its error text) goes too.
  SDL_TLSCleanup();
}

void SdlDisplay::show_identity() {
  const ProgramIdentity identity = program_identity();
  SDL_SetWindowTitle(window_, identity.name.c_str());
  if (identity.icon_pixels.empty()) return;
  // SDL copies the pixels; the surface only borrows them for the call.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(identity.icon_pixels.data()), identity.icon_width, identity.icon_height,
      32, identity.icon_width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

void SdlDisplay::post(const SDL_Event& event) {
  SDL_Event copy = event;
  SDL_PushEvent(&copy);
  // Pushed before counted: once the count moves, the event is in the queue.
  std::lock_guard<std::mutex> lock(mutex_);
  ++wakeups_;
  changed_.notify_all();
}

void SdlDisplay::wake(Code code, Sint32 value) {
  SDL_Event event{};
  event.type = event_type_;
  event.user.code = code;
  event.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(value));
  post(event);
}

void SdlDisplay::call(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(task));
  }
  wake(kCall);
}

void SdlDisplay::show() {
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  if (shown_) return;
  shown_ = true;
  // Hidden, it drew nothing: the screen as it is now.
  if (device_) present(*device_);
  if (shown_observer_) shown_observer_();
}

void SdlDisplay::hide() {
  SDL_HideWindow(window_);
  if (!shown_) return;
  shown_ = false;
  if (shown_observer_) shown_observer_();
}

void SdlDisplay::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  wake(kStop);
}

bool SdlDisplay::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) return false;
  const uint64_t mine = ++flushes_posted_;
  lock.unlock();
  wake(kFlush);
  lock.lock();
  changed_.wait(lock, [&] { return flushes_done_ >= mine || !running_; });
  return flushes_done_ >= mine;
}

bool SdlDisplay::next_event(SDL_Event* event) {
  if (blocking_wait_) return SDL_WaitEvent(event) == 1;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = wakeups_;
    }
    // Not SDL_PollEvent: it stops at SDL's poll sentinel even when events
    // follow it, which would leave them unread until the next wake-up.
    SDL_PumpEvents();
    if (SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return wakeups_ != seen; });
  }
}

bool SdlDisplay::run(Device& device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    running_ = true;
  }
  device.windows().set_screen_listener([this] {
    if (!frame_pending_.exchange(true)) wake(kFrame);
  });
  device.actions().set_suspend_observer([this](bool) { wake(kPower); });
  device.set_bring_forward_handler(
      [this] { call([this] { bring_forward_ ? bring_forward_() : show(); }); });
  device_ = &device;
  show_identity();
  if (!on_demand_) show();
  if (screen_observer_) screen_observer_();

  bool closed = false;
  SDL_Event event;
  while (next_event(&event) && handle(device, event, &closed)) {
  }

  device_ = nullptr;
  device.windows().set_screen_listener({});
  device.actions().set_suspend_observer({});
  device.set_bring_forward_handler({});
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  changed_.notify_all();
  return closed;
}

bool SdlDisplay::handle(Device& device, const SDL_Event& event, bool* closed) {
  if (event.type == event_type_) {
    switch (event.user.code) {
      case kFrame:
        present(device);
        if (screen_observer_) screen_observer_();
        return true;
      case kPower:
        present(device);
        return true;
      case kCall: {
        std::function<void()> task;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (calls_.empty()) return true;
          task = std::move(calls_.front());
          calls_.pop_front();
        }
        task();
        return true;
      }
      case kStop:
        return false;
      case kFlush: {
        std::lock_guard<std::mutex> lock(mutex_);
        ++flushes_done_;
        changed_.notify_all();
        return true;
      }
    }
    return true;
  }
  switch (event.type) {
    case SDL_QUIT:
      *closed = true;
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (on_demand_) {
          hide();
          return true;
        }
        *closed = true;
        return false;
      }
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        present(device);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
      mouse(device, event);
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key(device, event);
      return true;
    default:
      return true;
  }
}

bool SdlDisplay::woke_instead(Device& device) {
  power::Actions& actions = device.actions();
  return actions.suspended() && actions.wake();
}

void SdlDisplay::mouse(Device& device, const SDL_Event& event) {
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  const Viewport viewport = fit_screen(width, height, screen_.width, screen_.height);
  user::WindowSystem& windows = device.windows();
  if (event.type == SDL_MOUSEMOTION) {
    if (!stylus_down_) return;
    if (auto at = to_device(viewport, screen_.width, screen_.height, event.motion.x, event.motion.y,
                            true))
      windows.tap_move(at->x, at->y);
    return;
  }
  const bool down = event.type == SDL_MOUSEBUTTONDOWN;
  const int x = event.button.x, y = event.button.y;
  if (event.button.button == SDL_BUTTON_LEFT) {
    if (down) {
      if (stylus_down_) return;
      if (woke_instead(device)) return;
      auto at = to_device(viewport, screen_.width, screen_.height, x, y, false);
      if (!at) return;
      stylus_down_ = true;
      windows.tap_down(at->x, at->y);
    } else if (stylus_down_) {
      stylus_down_ = false;
      const auto at = to_device(viewport, screen_.width, screen_.height, x, y, true);
      windows.tap_up(at->x, at->y);
    }
  } else if (event.button.button == SDL_BUTTON_RIGHT && down) {
    if (stylus_down_) return;
    if (woke_instead(device)) return;
    // The shell's gesture recogniser takes the press that follows as a
    // hold at once, as it would after the stylus stayed down.
    if (auto at = to_device(viewport, screen_.width, screen_.height, x, y, false))
      device.shell().hold(at->x, at->y);
  }
}

void SdlDisplay::key(Device& device, const SDL_Event& event) {
  const auto vk = virtual_key_of(event.key.keysym.sym);
  if (!vk) return;
  const SDL_Scancode scancode = event.key.keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  if (event.type == SDL_KEYDOWN) {
    // Repeats of a key held while the device went down wake it as well.
    if (woke_instead(device)) return;
    if (!scancodes_down_[scancode]) {
      scancodes_down_[scancode] = true;
      ++presses_[*vk];
    }
    device.windows().key_down(*vk);  // repeats come as further key downs
  } else if (scancodes_down_[scancode]) {
    scancodes_down_[scancode] = false;
    // The left and right Ctrl (Shift, Alt) are one key to the device: up
    // only once neither is held.
    if (--presses_[*vk] == 0) device.windows().key_up(*vk);
  }
}

void SdlDisplay::present(Device& device) {
  frame_pending_.store(false);
  if (!shown_) return;  // shown again, it draws the screen as it is then
  // Fetched every frame: a resize replaces the window's surface.
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target) return;
  SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  // A suspended device's screen is off.
  if (!device.actions().suspended()) {
    std::shared_ptr<gdi::Surface> surface = device.windows().screen_surface();
    if (surface && surface->width() == screen_.width && surface->height() == screen_.height) {
      const Viewport v = fit_screen(target->w, target->h, screen_.width, screen_.height);
      SDL_Rect placed{v.x, v.y, v.width, v.height};
      auto drawing = gdi::lock_drawing();
      SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
          surface->row(0), screen_.width, screen_.height, 32,
          screen_.width * static_cast<int>(sizeof(gdi::Pixel)), SDL_PIXELFORMAT_RGB888);
      if (source) {
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_BlitScaled(source, nullptr, target, &placed);
        SDL_FreeSurface(source);
      }
    }
  }
  SDL_UpdateWindowSurface(window_);
  ++frames_;
}

}  // namespace host

#if defined(__SANITIZE_THREAD__)
// What the thread sanitizer is to know of the libraries SDL brings in.
// SDL's video start opens private libdbus connections to the session and
// system buses, and its end closes them, both on the display's thread
// (nothing else here uses libdbus; the program's buses are sd-bus).
// libdbus opens a connection holding its global bus lock and takes the
// connection's lock inside it; closing one holds the connection's lock and
// takes the bus lock to forget it. The sanitizer sees the two orders of one
// connection's lock as a cycle, but a connection still being opened is one
// nobody can close: libdbus's own order, which no deadlock can come of.
// The report is named by libdbus's module, not by dbus_connection_close:
// libdbus and SDL are built without frame pointers, so the sanitizer's
// stacks of those locks often run from libdbus's mutex straight to our
// caller, and a suppression by function would miss them.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }
#endif
