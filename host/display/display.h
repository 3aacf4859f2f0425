// Display back ends: what shows the device's screen and feeds it the host
// user's stylus and keys. One is chosen at start by --display.
//
// Threads: the display runs on the host's main thread (SDL wants every
// video call on one thread, and the main one is the safe choice); the
// console server runs on a thread of its own meanwhile. A display never
// blocks a device thread: the window system's screen listener and the
// power actions' suspend observer only queue a wake-up for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device.h"
#include "kernel/error.h"
#include "options.h"

namespace host {

class Display {
 public:
  virtual ~Display() = default;
  // Shows `device` until stop() (false) or until the user closes the
  // display (true: the device should end). Main thread only.
  virtual bool run(Device& device) = 0;
  // Any thread: run() returns soon after. A stop before run() makes run()
  // return at once.
  virtual void stop() = 0;
};

// Opens the display for a device with this screen; fails with one line
// naming the problem ("--display sdl: no display here ..."). Main thread
// only.
kernel::Result<std::unique_ptr<Display>> open_display(DeviceOptions::Display kind,
                                                      const ScreenGeometry& screen);

// The screen keeps memory only: nothing is shown, screenshots still work.
std::unique_ptr<Display> make_headless_display();
// An SDL window (see display_sdl.cc).
kernel::Result<std::unique_ptr<Display>> make_sdl_display(const ScreenGeometry& screen);
// The indicator in the desktop's tray, the SDL window when wanted (see
// display_tray.cc).
kernel::Result<std::unique_ptr<Display>> make_tray_display(const ScreenGeometry& screen);

// Where the device screen goes in a host window: the largest integer scale
// that fits (a fraction when even 1 does not), centred.
struct Viewport {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Viewport&) const = default;
};
Viewport fit_screen(int window_width, int window_height, int screen_width, int screen_height);

// The device point under a window point. Outside the viewport: nullopt, or
// with `clamp` the nearest screen point (so a stylus dragged off the
// window still lifts on the screen).
struct DevicePoint {
  int x, y;
  bool operator==(const DevicePoint&) const = default;
};
std::optional<DevicePoint> to_device(const Viewport& viewport, int screen_width, int screen_height,
                                     int window_x, int window_y, bool clamp);

}  // namespace host
