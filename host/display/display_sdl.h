// The SDL display: a host window showing the device's screen, scaled to
// fit, with the mouse as the stylus and the keyboard as the device's keys.
//
// - Left button: stylus down, moves, up (a long press is a hold). Right
//   button: a hold at once (the shell's hold: a tap its gesture recogniser
//   answers as a hold).
// - Keys: see virtual_key_of. Closing the window ends the device (a window
//   shown on demand only hides: the device lives on in the tray).
// - While the device is suspended the window is black, and the first tap
//   or key wakes the device instead of reaching it.
// - Idle means idle: the display sleeps until something happens and draws
//   only when the screen changed (the window system's screen listener
//   queues one wake-up per change; nothing polls, no timer of its own).
//   With a video driver that can block (x11, wayland) it sleeps in
//   SDL_WaitEvent; drivers without a blocking wait (dummy, offscreen: no
//   user input of their own) would make SDL_WaitEvent poll every
//   millisecond, so there it sleeps on its own wake-up count and reads
//   SDL's queue whenever that moves.
// - A frame is a copy: the screen is scaled into the window's own surface
//   (SDL's framebuffer, shared memory on x11), never through GL, whose
//   software rasteriser would wake a thread per core for every frame. But
//   SDL 2's wayland driver has no framebuffer of its own: there the
//   window's surface is a texture SDL's renderer draws (GL ES on EGL),
//   the one way SDL has to show a window on Wayland.
// - A failure to open says why in one line, also when SDL gives no reason.
// - A second start of the program on this device (Device::bring_forward)
//   shows and raises the window, also one shown on demand (or does what
//   set_bring_forward says).
// - The window carries the program's name and icon (program_identity.h),
//   set when run() starts, once the program's resources are installed.
//
// Every SDL video call is made on the thread that made the display (the
// host's main thread); post(), stop() and flush() may come from any thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "display.h"
#include "kernel/error.h"

namespace host {

// The device's virtual key for an SDL key, or nullopt for keys it has not.
std::optional<int> virtual_key_of(SDL_Keycode key);

class SdlDisplay : public Display {
 public:
  // Starts SDL's video and makes the window, shown when run() starts; or
  // `on_demand`: hidden until show(), and hidden again when the user closes
  // it. Fails with ERROR_NOT_SUPPORTED and one line saying why ("no display
  // here ..."), for the caller to put the option it serves before it.
  static kernel::Result<std::unique_ptr<SdlDisplay>> open(const ScreenGeometry& screen,
                                                          bool on_demand = false);
  ~SdlDisplay() override;

  bool run(Device& device) override;
  void stop() override;

  // Queues an event for the display's thread as if SDL had read it.
  void post(const SDL_Event& event);
  // Returns once the display has handled everything posted before the call
  // (false when run() has ended meanwhile or never started).
  bool flush();

  // Runs `task` on the display's thread, in order with the events posted.
  void call(std::function<void()> task);
  // Called on the display's thread when run() starts and after each change
  // of the screen (whether shown or not). Set before run().
  void set_screen_observer(std::function<void()> observer) {
    screen_observer_ = std::move(observer);
  }

  // Called on the display's thread when a second start of the program
  // brings the device forward (Device::bring_forward); show() when unset.
  // Set before run().
  void set_bring_forward(std::function<void()> task) { bring_forward_ = std::move(task); }

  // The display's thread only: shows (and raises) or hides the window.
  void show();
  void hide();
  bool shown() const { return shown_; }
  // Called on the display's thread after the window was shown or hidden
  // (by show(), hide(), or the user closing a window shown on demand).
  // Set before run().
  void set_shown_observer(std::function<void()> observer) { shown_observer_ = std::move(observer); }

  // Host windows the screen has been drawn into so far.
  uint64_t frames() const { return frames_.load(); }
  SDL_Window* window() const { return window_; }

 private:
  enum Code : Sint32 { kFrame = 1, kPower, kStop, kFlush, kCall };
  SdlDisplay(const ScreenGeometry& screen, SDL_Window* window, bool on_demand, bool blocking_wait);
  void show_identity();
  void wake(Code code, Sint32 value = 0);
  bool next_event(SDL_Event* event);
  // False when run() should end; *closed tells whether the user closed it.
  bool handle(Device& device, const SDL_Event& event, bool* closed);
  void mouse(Device& device, const SDL_Event& event);
  void key(Device& device, const SDL_Event& event);
  bool woke_instead(Device& device);
  void present(Device& device);

  const ScreenGeometry screen_;
  SDL_Window* window_;
  const bool on_demand_;
  bool shown_ = false;
  Device* device_ = nullptr;  // while run() runs
  const bool blocking_wait_;
  std::function<void()> screen_observer_;
  std::function<void()> shown_observer_;
  std::function<void()> bring_forward_;
  Uint32 event_type_ = 0;

  std::atomic<bool> frame_pending_{false};
  std::atomic<uint64_t> frames_{0};
  bool stylus_down_ = false;  // left button took the stylus down
  // Keys whose press reached the device, by the key pressed and by what
  // the device saw (one virtual key may be two keys here).
  bool scancodes_down_[SDL_NUM_SCANCODES] = {};
  int presses_[256] = {};

  // Wake-ups, for drivers without a blocking wait, and flushes.
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t wakeups_ = 0;
  uint64_t flushes_posted_ = 0;
  uint64_t flushes_done_ = 0;
  std::deque<std::function<void()>> calls_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace host
