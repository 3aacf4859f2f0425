// The indicator's pixel sizes, one table for each taskbar size: the
// indicator's creation and painting and the Configuration dialog's
// Position arrows (which move it) all place it from here.
#pragma once

#include "core/app_state.h"

// Pixel sizes of one taskbar size.
struct IndicatorSizes {
  int width;  // at creation; the refresh fits it to the status text later
  int height;
  int top;  // top edge in taskbar client coordinates
  int percentFontHeight;
  int statusFontHeight;
  int gaugeTop;  // gauge body top below the client top
  int gaugeBodyHeight;
  int gaugeTipHeight;  // the tip starts 2 below the body top
  int textShift;  // the text base rectangle moved down
  int percentShift;  // the percent line's top moved down further
  int statusRaise;  // the status line moved up against the percent line
};

static const IndicatorSizes kSmallTaskbar = {35, 25, 2, -10, -12, 13, 9, 5, 1, 7, 11};
static const IndicatorSizes kLargeTaskbar = {50, 40, 8, -16, -20, 24, 16, 12, 6, 11, 21};

// The sizes for the taskbar the program runs on (AppState.hiRes).
static inline const IndicatorSizes* CurrentIndicatorSizes(void) {
  return AppState.hiRes ? &kLargeTaskbar : &kSmallTaskbar;
}
