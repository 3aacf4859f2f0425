// How every C call of the module enters: find the installed GDI, take the
// drawing lock, fail cleanly when nothing is installed. Also the pixel
// helpers the calls share. Internal to the module.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "gdi/state.h"

namespace gdi {

// Runs body(gdi) on the installed GDI under its lock; without one, sets
// ERROR_NOT_SUPPORTED and returns `failed`.
template <class R, class F>
R with_gdi(R failed, F&& body) {
  Gdi* gdi = current();
  if (gdi == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return failed;
  }
  std::lock_guard lock(gdi->mutex);
  return body(*gdi);
}

// Sets the last error and returns `value`: `return fail(ERROR_X, FALSE);`.
template <class R>
R fail(DWORD error, R value) {
  SetLastError(error);
  return value;
}

// A rectangle in 64-bit surface coordinates, so that huge program
// rectangles plus an origin cannot overflow.
struct Box {
  int64_t left, top, right, bottom;
  bool empty() const { return right <= left || bottom <= top; }
};

inline Box to_surface(const Dc& dc, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return Box{left + dc.origin.x, top + dc.origin.y, right + dc.origin.x, bottom + dc.origin.y};
}

inline Box intersect(const Box& a, const RECT& b) {
  return Box{std::max<int64_t>(a.left, b.left), std::max<int64_t>(a.top, b.top),
             std::min<int64_t>(a.right, b.right), std::min<int64_t>(a.bottom, b.bottom)};
}

// `box` within the DC's clip, less the clip's excluded parts: the disjoint
// pieces a drawing call may touch.
std::vector<Box> drawable_parts(const Dc& dc, const Box& box);

inline Box intersect(const Box& a, const Box& b) {
  return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
}

// Fills `box`, which the caller has clipped to the surface.
inline void fill_box(Surface& surface, const Box& box, Pixel pixel) {
  if (box.empty()) return;
  const size_t width = static_cast<size_t>(box.right - box.left);
  const Pixel* first = surface.row(static_cast<int>(box.top)) + box.left;
  std::fill(surface.row(static_cast<int>(box.top)) + box.left,
            surface.row(static_cast<int>(box.top)) + box.left + width, pixel);
  // Later rows copy the first: a block copy beats a pixel loop.
  for (int64_t y = box.top + 1; y < box.bottom; ++y)
    std::memcpy(surface.row(static_cast<int>(y)) + box.left, first, width * sizeof(Pixel));
}

// Wide text for a trace line: ASCII as is, anything else as \u{hex}.
inline std::string trace_text(const WCHAR* text, size_t count) {
  std::string out = "\"";
  for (size_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint32_t>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace gdi
