// What the tray display shows of the device on the desktop: the values the
// display reads from the device (tray_scene.h) and the bus side shows
// (tray_bus.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "indicator_face.h"

namespace host {

// ARGB32 pixels in network byte order (A, R, G, B bytes), row by row.
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;
  bool operator==(const TrayPixmap&) const = default;
};

// A message box standing on the device.
struct TrayPrompt {
  uintptr_t box = 0;  // the box's window, as a number
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;  // labels, left to right
  bool operator==(const TrayPrompt&) const = default;
};

// Everything the desktop shows of the device.
struct TrayState {
  std::optional<IndicatorFace> indicator;  // what it shows; nullopt: no indicator
  std::vector<TrayPixmap> icon;  // drawn from it at each size (tray_icon.h)
  std::string tooltip_title;
  std::string tooltip_text;
  std::vector<TrayPrompt> prompts;  // NeedsAttention while any stands
  bool window_shown = false;  // the device window: the menu offers to hide or show it
  bool operator==(const TrayState&) const = default;
};

}  // namespace host
