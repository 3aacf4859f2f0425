// What the tray display shows of the device, read from its windows and its
// power source: the indicator in the taskbar (the first visible child of
// the shell's taskbar window), the battery in words, and the topmost
// message boxes standing. And the two things the desktop does to the device: a
// hold on the indicator, a press of a box's button.
//
// Any host thread; each call reads the windows through user/window_view.h
// (which takes the window system's lock for a moment) and takes the
// drawing lock for pixels, never both at once.
#pragma once

#include <optional>
#include <string>

#include "device.h"
#include "device/power.h"
#include "display.h"
#include "indicator_face.h"
#include "tray_bus.h"

namespace host {

// The indicator's pixels at its size and at twice it, the tooltip (the
// program's name, the battery in words) and the prompts. While a window
// above the taskbar (a menu) covers part of the indicator, its icon stays
// the one in `previous`.
TrayState read_tray_state(Device& device, const std::string& program, const TrayState& previous);

// "87%, 3:25 left", "87%, charging", "87%, on external power", "battery
// unknown" ...: the tooltip's text for a reading.
std::string battery_words(const SYSTEM_POWER_STATUS_EX2& status);

// What the indicator shows, read from its last paint; nullopt when there
// is no indicator.
std::optional<IndicatorFace> read_indicator(Device& device);

// The centre of the indicator on the screen; nullopt when there is none.
std::optional<DevicePoint> indicator_centre(Device& device);

// Clicks the button labelled `label` in the message box `box`, as a tap
// would; false when the box or the button is gone.
bool press_prompt_button(Device& device, uintptr_t box, const std::string& label);

// ARGB network byte order pixels of a 0xAARRGGBB image, `scale` times its
// size (nearest).
TrayPixmap to_pixmap(const uint32_t* pixels, int width, int height, int scale);

}  // namespace host
