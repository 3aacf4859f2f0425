// What the indicator shows, read from what its last paint drew
// (user::last_paint): the tray draws the panel's icon from it and says it
// in the tooltip, so that the desktop and the device never disagree, and
// the host never reads the program's own state.
//
// The indicator's paint fills its whole client with its background, then,
// in the style that has one, a gauge: a frame (its tip and body, green on
// external power, red on batteries) and the level's fill inside the body;
// then its percent line ("57%") and, in the styles that have one, its
// status line ("2.1H", "45.0M", "CHRG", "--.-H"). Before its first reading
// it draws its background alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gdi/gdi.h"

namespace host {

struct IndicatorFace {
  std::optional<int> percent;  // 0..100 as its percent line says; nullopt: none shown
  std::string status;  // its status line; empty in a style without one
  std::optional<uint32_t> gauge;  // the gauge's frame, 0xRRGGBB; nullopt: no gauge drawn
  bool operator==(const IndicatorFace&) const = default;
};

// The face in a paint of an indicator whose client is width x height.
IndicatorFace read_indicator_face(const gdi::Drawing& painted, int width, int height);

}  // namespace host
