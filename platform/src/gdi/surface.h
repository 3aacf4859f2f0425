// A drawing surface: a 24-bit colour pixel buffer.
//
// Pixels are 32-bit words 0x00RRGGBB (the top byte is always 0), stored
// row by row from the top; note that the program's COLORREF is 0x00BBGGRR,
// so convert with to_pixel / to_colorref. A Surface is a plain value: it
// does no locking of its own (see gdi::lock_drawing).
#pragma once

#include <cstdint>
#include <vector>

#include "device/types.h"

namespace gdi {

using Pixel = uint32_t;

constexpr Pixel to_pixel(COLORREF c) {
  return ((c & 0xffu) << 16) | (c & 0xff00u) | ((c >> 16) & 0xffu);
}
constexpr COLORREF to_colorref(Pixel p) {
  return ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16);
}

class Surface {
 public:
  Surface(int width, int height, Pixel fill = 0)
      : width_(width > 0 ? width : 0),
        height_(height > 0 ? height : 0),
        pixels_(static_cast<size_t>(width_) * height_, fill) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Unchecked: 0 <= x < width, 0 <= y < height.
  Pixel pixel(int x, int y) const { return pixels_[index(x, y)]; }
  void set_pixel(int x, int y, Pixel p) { pixels_[index(x, y)] = p; }
  Pixel* row(int y) { return pixels_.data() + index(0, y); }
  const Pixel* row(int y) const { return pixels_.data() + index(0, y); }

  void fill(Pixel p) { pixels_.assign(pixels_.size(), p); }
  bool operator==(const Surface&) const = default;

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }

  int width_;
  int height_;
  std::vector<Pixel> pixels_;
};

}  // namespace gdi
