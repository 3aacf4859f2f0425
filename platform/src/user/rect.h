// Rectangles in the window system's integer coordinates.
#pragma once

#include <algorithm>

namespace user {

// A rectangle with right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool contains(const Rect& r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  Rect intersect(const Rect& r) const;
  Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

// A window's rectangle from what a caller asked for. Positions and sizes
// are held to kCoordLimit, far beyond any screen, so that adding up the
// offsets of nested windows cannot overflow; a negative size is empty.
constexpr int kCoordLimit = 1 << 24;
inline Rect placed(int x, int y, int width, int height) {
  const auto clamp = [](int v, int low) { return std::clamp(v, low, kCoordLimit); };
  const int left = clamp(x, -kCoordLimit), top = clamp(y, -kCoordLimit);
  return {left, top, left + clamp(width, 0), top + clamp(height, 0)};
}

}  // namespace user
