// What the tray display shows of the device, read from its windows: what
// the indicator in the taskbar (the first visible child of the shell's
// taskbar window) shows, from its last paint, and the topmost message
// boxes standing. And the two things the desktop does to the device: a
// hold on the indicator, a press of a box's button.
//
// Any host thread; each call reads the windows through user/window_view.h
// (which takes the window system's lock for a moment).
#pragma once

#include <optional>
#include <string>

#include "device.h"
#include "display.h"
#include "indicator_face.h"
#include "tray_state.h"

namespace host {

// What the indicator shows, the tooltip (the program's name, the
// indicator's words) and the prompts; the icon is the display's to draw
// (tray_icon.h).
TrayState read_tray_state(Device& device, const std::string& program);

// What the indicator shows, read from its last paint; nullopt when there
// is no indicator.
std::optional<IndicatorFace> read_indicator(Device& device);

// What the indicator says: its percent, then its status line where it has
// one ("5%, 2.1H", "5%, CHRG", "5%"); empty when it shows neither. The
// tooltip's text, and what a prompt's notification adds, so that the
// desktop gives the figures the indicator gives and no other.
std::string indicator_words(const IndicatorFace& face);

// The centre of the indicator on the screen; nullopt when there is none.
std::optional<DevicePoint> indicator_centre(Device& device);

// Clicks the button labelled `label` in the message box `box`, as a tap
// would; false when the box or the button is gone.
bool press_prompt_button(Device& device, uintptr_t box, const std::string& label);

// ARGB network byte order pixels of a 0xAARRGGBB image.
TrayPixmap to_pixmap(const uint32_t* pixels, int width, int height);

}  // namespace host
