// The tray item's icon: square images drawn for each size a panel asks
// for, from what the indicator shows (indicator_face.h), never its pixels
// scaled.
//
// Each image is a plate of its own (dark, with a light rim, rounded), so it
// reads on a dark and on a light panel alike, holding a gauge: a battery in
// the indicator's gauge colour (green on external power, red on batteries;
// light grey in a style without a gauge, or when no percent is shown),
// filled to the percent. From 22 px up the percent is written above the
// gauge in the indicator's bold face, its digits at least 9 px high ("57"
// alone where "100%" would not fit), "?" while the indicator shows none;
// at 32 px "57%", with the status line above it in the style that has
// one. At 16 px the gauge is alone: the rest is in the tooltip. The 48 px
// image is 24's at twice the size: panels that take the largest image and
// scale it to their own size (xfce4-panel's and waybar's trays do) show
// that one, and its percent still reads at 22 px. A text is never
// clipped: one too wide for its row is written smaller.
//
// The glyphs are the device's own fonts (gdi::FontLibrary: FreeType, the
// faces the indicator is drawn in), composed here with alpha, which the
// device's 24-bit surfaces have not.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/fonts.h"
#include "indicator_face.h"

namespace host {

// The sizes drawn, smallest first: what panels ask for at 1x and 2x.
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48};

class TrayIconDrawer {
 public:
  TrayIconDrawer() = default;
  TrayIconDrawer(const TrayIconDrawer&) = delete;
  TrayIconDrawer& operator=(const TrayIconDrawer&) = delete;

  // The face at `size` x `size` pixels (16 and up): 0xAARRGGBB with
  // straight alpha, row by row from the top. Not thread-safe: one thread
  // draws with a drawer.
  std::vector<uint32_t> draw(const IndicatorFace& face, int size);

 private:
  gdi::FontLibrary fonts_;
};

}  // namespace host
