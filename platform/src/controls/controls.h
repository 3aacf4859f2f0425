// The controls module's control API for the host, the dialogs and tests.
//
// The built-in control classes live in the installed window system. The
// host (and a test fixture) calls register_classes() once the window system
// is installed, before the program creates windows; the dialog calls make
// sure of it too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/controls.h"

namespace controls {

// Registers BUTTON, EDIT and SCROLLBAR, and replaces the window system's
// plain STATIC with the full one (text alignment, icons, sunken frame)
// while no STATIC window exists yet. Calling it again, from any thread, does
// nothing. False when no window system is installed.
bool register_classes();

// An icon's pixels: 0xAARRGGBB, row by row from the top, straight alpha.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// Makes a new icon handle for `pixels` (it lives as long as the process).
HICON make_icon(IconPixels pixels);
// The pixels behind an icon handle, or null.
std::shared_ptr<const IconPixels> icon_pixels(HICON icon);

// The device's own message box icons, drawn for a screen of `dpi` (32
// pixels square at 96): one per MB_ICON* kind (0x10, 0x20, 0x30, 0x40), null
// for anything else. Made once per kind and size.
HICON system_icon(unsigned kind, int dpi);

}  // namespace controls

namespace controls {

// The screen's dots per inch (GetDeviceCaps LOGPIXELSY); 96 when no GDI is
// installed.
int screen_dpi();

}  // namespace controls
