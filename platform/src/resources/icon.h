// Icons: the group directory (RT_GROUP_ICON) that lists the images, and
// the images themselves (RT_ICON): a device-independent bitmap whose height
// covers the colour bitmap and the AND mask, or a PNG.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/types.h"
#include "resources/reader.h"

namespace resources {

struct IconGroupEntry {
  int width = 0;  // pixels; a stored 0 means 256
  int height = 0;
  BYTE color_count = 0;  // 0 for 256 colours or more
  WORD planes = 0;
  WORD bit_count = 0;
  DWORD bytes = 0;  // size of the image resource
  WORD id = 0;  // name of the RT_ICON resource
};

// Header: WORD 0, WORD 1 (icon), WORD count; then 14-byte entries.
kernel::Result<std::vector<IconGroupEntry>> decode_icon_group(std::span<const uint8_t> data);

// 32-bit pixels, row by row from the top, each 0xAARRGGBB with straight
// (not premultiplied) alpha. A bitmap without alpha takes its opacity from
// the AND mask: mask bit 1 is transparent (alpha 0), 0 opaque.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Bitmaps: BITMAPINFOHEADER (size 40 or more), 1, 4, 8, 24 or 32 bits per
// pixel, uncompressed; height twice the icon's. PNG images are decoded too.
kernel::Result<IconImage> decode_icon_image(std::span<const uint8_t> data);

}  // namespace resources
