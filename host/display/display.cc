/*
 * Chooses the display back end and does the geometry that drawing and stylus input share:
 * fit_screen places the screen in a window, and to_device takes that viewport to map window points
 * back.
 */
#include "display.h"

#include <algorithm>

namespace host {

kernel::Result<std::unique_ptr<Display>> open_display(DeviceOptions::Display kind,
                                                      const ScreenGeometry& screen) {
  switch (kind) {
    case DeviceOptions::Display::headless:
      break;
    case DeviceOptions::Display::sdl:
      return make_sdl_display(screen);
    case DeviceOptions::Display::tray:
      return make_tray_display(screen);
  }
  return make_headless_display();
}

Viewport fit_screen(int window_width, int window_height, int screen_width, int screen_height) {
  if (window_width <= 0 || window_height <= 0 || screen_width <= 0 || screen_height <= 0) return {};
  // Whole division leaves the remainder as margin: a 500x700 window and a 240x320 screen give
  // scale 2, so 480x640 at (10, 30).
  const int scale = std::min(window_width / screen_width, window_height / screen_height);
  Viewport v;
  if (scale >= 1) {
    v.width = screen_width * scale;
    v.height = screen_height * scale;
  } else if (static_cast<int64_t>(window_width) * screen_height <=
             static_cast<int64_t>(window_height) * screen_width) {
    // Width is the tighter side: a 200x300 window gives 200x266 at y 17.
    v.width = window_width;
    // At least 1, since to_device refuses an empty viewport.
    v.height = std::max(
        1, static_cast<int>(static_cast<int64_t>(screen_height) * window_width / screen_width));
  } else {
    v.height = window_height;
    v.width = std::max(
        1, static_cast<int>(static_cast<int64_t>(screen_width) * window_height / screen_height));
  }
  v.x = (window_width - v.width) / 2;
  v.y = (window_height - v.height) / 2;
  return v;
}

std::optional<DevicePoint> to_device(const Viewport& v, int screen_width, int screen_height,
                                     int window_x, int window_y, bool clamp) {
  // Even with clamp, an empty viewport ends here, before the divisions below.
  if (v.width <= 0 || v.height <= 0 || screen_width <= 0 || screen_height <= 0) return std::nullopt;
  const bool inside =
      window_x >= v.x && window_x < v.x + v.width && window_y >= v.y && window_y < v.y + v.height;
  if (!inside && !clamp) return std::nullopt;
  // Stopping at width - 1 keeps the result on the screen: 479 * 240 / 480 is 239.
  const int64_t dx = std::clamp<int64_t>(window_x - v.x, 0, v.width - 1);
  const int64_t dy = std::clamp<int64_t>(window_y - v.y, 0, v.height - 1);
  return DevicePoint{static_cast<int>(dx * screen_width / v.width),
                     static_cast<int>(dy * screen_height / v.height)};
}

}  // namespace host
