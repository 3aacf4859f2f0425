// FillRect, BitBlt and the RECT helpers.
#include <cstring>
#include <vector>

#include "gdi/call.h"
#include "gdi/rect_pieces.h"

using gdi::Box;
using gdi::Brush;
using gdi::Dc;
using gdi::describe_handle;
using gdi::fail;
using gdi::Gdi;
using gdi::Kind;
using gdi::with_gdi;

// Fills and copies pixels on the surfaces behind DCs, and provides the plain RECT arithmetic.
// FillRect and BitBlt run inside with_gdi, so handle lookup, tracing and pixel writes all happen
// under the drawing lock. Both turn the logical rectangle into a 64-bit box in surface
// coordinates, let drawable_parts cut it down to the clip less the excluded rectangles, and write
// only the pieces that remain. The RECT helpers use no GDI state, take no lock and work with no
// GDI installed.
std::vector<Box> gdi::drawable_parts(const Dc& dc, const Box& box) {
  std::vector<Box> parts;
  const Box clipped = gdi::intersect(box, dc.surface_clip());
  if (!clipped.empty()) parts.push_back(clipped);
  // Each hole is cut out of what the earlier holes left, so holes that overlap do no harm. A box
  // from 0 to 10 with a full-height hole from 4 to 6 leaves columns 0 to 4 and 6 to 10.
  for (const RECT& hole : dc.excluded) {
    std::vector<Box> rest;
    for (const Box& p : parts) {
      // Limiting the hole to this piece gives pieces_around a rectangle that lies wholly inside
      // it.
      const Box cut = gdi::intersect(p, hole);
      if (cut.empty()) {
        rest.push_back(p);
        continue;
      }
      gdi::pieces_around(p, cut, [&](const Box& piece) { rest.push_back(piece); });
    }
    parts = std::move(rest);
  }
  return parts;
}

int WINAPI FillRect(HDC handle, const RECT* rect, HBRUSH brush_handle) {
  return with_gdi<int>(0, [&](Gdi& g) -> int {
    auto dc = g.find<Dc>(handle, Kind::dc);
    auto brush = g.find<Brush>(brush_handle, Kind::brush);
    // Handles are judged first: a bad handle together with a null rectangle reports
    // ERROR_INVALID_HANDLE.
    const DWORD error = (!dc || !brush)   ? ERROR_INVALID_HANDLE
                        : rect == nullptr ? ERROR_INVALID_PARAMETER
                                          : ERROR_SUCCESS;
    // Traced before the error return, so that failed calls appear in the trace too.
    if (g.tracing)
      g.record("FillRect(" + describe_handle(g, handle) + ", " + gdi::rect_text(rect) + ", " +
                   describe_handle(g, brush_handle) + ")",
               error == ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) return fail<int>(error, 0);
    // A hollow brush succeeds without painting, and returning before note_fill keeps it out of the
    // drawing record.
    if (brush->null) return 1;
    gdi::note_fill(*rect, brush->colour);
    // Right and bottom are exclusive: left 10 and right 20 with an origin of 5 fill columns 15 to
    // 24. An empty or inverted rectangle yields no parts, yet the call still returns 1.
    const Box box = gdi::to_surface(*dc, rect->left, rect->top, rect->right, rect->bottom);
    for (const Box& part : gdi::drawable_parts(*dc, box))
      gdi::fill_box(*dc->surface(), part, gdi::to_pixel(brush->colour));
    return 1;
  });
}

BOOL WINAPI BitBlt(HDC dest_handle, int x, int y, int width, int height, HDC src_handle, int src_x,
                   int src_y, DWORD rop) {
  return with_gdi<BOOL>(FALSE, [&](Gdi& g) -> BOOL {
    auto dest = g.find<Dc>(dest_handle, Kind::dc);
    auto src = g.find<Dc>(src_handle, Kind::dc);
    // SRCCOPY is the only raster operation accepted.
    const DWORD error = (!dest || !src)  ? ERROR_INVALID_HANDLE
                        : rop != SRCCOPY ? ERROR_INVALID_PARAMETER
                                         : ERROR_SUCCESS;
    if (g.tracing)
      g.record("BitBlt(" + describe_handle(g, dest_handle) + ", " + std::to_string(x) + "," +
                   std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height) +
                   ", " + describe_handle(g, src_handle) + ", " + std::to_string(src_x) + "," +
                   std::to_string(src_y) + ")",
               error == ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) return fail<BOOL>(error, FALSE);
    // Nothing is mirrored for a negative size; like a zero size, it copies nothing and succeeds.
    if (width <= 0 || height <= 0) return TRUE;

    // Work in destination surface coordinates; `shift` takes a destination
    // pixel to its source pixel.
    Box box = gdi::to_surface(*dest, x, y, int64_t{x} + width, int64_t{y} + height);
    // Taken before `box` is clipped, while its left edge still matches src_x. With the box
    // starting at 15, src_x 2 and a source origin of 0, the shift is -13, so destination column 15
    // reads source column 2.
    const int64_t shift_x = int64_t{src_x} + src->origin.x - box.left;
    const int64_t shift_y = int64_t{src_y} + src->origin.y - box.top;
    const RECT src_clip = src->surface_clip();
    // The source clip is moved into destination coordinates, so pixels without a source are left
    // as they were. With the shift of -13, a source clip from 0 to 8 becomes 13 to 21; column 20
    // reads source column 7, the last one.
    box = gdi::intersect(box, Box{src_clip.left - shift_x, src_clip.top - shift_y,
                                  src_clip.right - shift_x, src_clip.bottom - shift_y});

    gdi::Surface& to = *dest->surface();
    const gdi::Surface& from = *src->surface();
    for (const Box& part : gdi::drawable_parts(*dest, box)) {
      const size_t row_pixels = static_cast<size_t>(part.right - part.left);
      const size_t row_bytes = row_pixels * sizeof(gdi::Pixel);
      // Surfaces are compared, not handles, because two DCs can draw on the same one.
      if (&to == &from) {
        // The regions may overlap: take the source whole before writing.
        std::vector<gdi::Pixel> copy(row_pixels * static_cast<size_t>(part.bottom - part.top));
        for (int64_t row = part.top; row < part.bottom; ++row)
          std::memcpy(copy.data() + (row - part.top) * row_pixels,
                      from.row(static_cast<int>(row + shift_y)) + part.left + shift_x, row_bytes);
        for (int64_t row = part.top; row < part.bottom; ++row)
          std::memcpy(to.row(static_cast<int>(row)) + part.left,
                      copy.data() + (row - part.top) * row_pixels, row_bytes);
      } else {
        for (int64_t row = part.top; row < part.bottom; ++row)
          std::memcpy(to.row(static_cast<int>(row)) + part.left,
                      from.row(static_cast<int>(row + shift_y)) + part.left + shift_x, row_bytes);
      }
    }
    return TRUE;
  });
}

// --- RECT helpers -----------------------------------------------------------

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

// Each side moves, so a width of 10 with dx 2 becomes 14. A negative dx shrinks and may invert the
// rectangle: 0 to 10 with dx -6 gives 6 to 4, which IsRectEmpty reports as empty.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left -= dx;
  rect->top -= dy;
  rect->right += dx;
  rect->bottom += dy;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left += dx;
  rect->top += dy;
  rect->right += dx;
  rect->bottom += dy;
  return TRUE;
}

// Null counts as empty, and so does an inverted rectangle.
BOOL WINAPI IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

// The right and bottom edges lie outside: 0 to 10 holds 9 but not 10, so rectangles that touch
// never share a point.
BOOL WINAPI PtInRect(const RECT* rect, POINT point) {
  return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
         point.y >= rect->top && point.y < rect->bottom;
}

BOOL WINAPI IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Computed into a local first, so that `dest` may be the same rectangle as `a` or `b`.
  const RECT overlap{std::max(a->left, b->left), std::max(a->top, b->top),
                     std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  // Rectangles that only touch, such as 0 to 10 and 10 to 20, do not intersect; `dest` is then
  // zeroed.
  if (IsRectEmpty(&overlap)) {
    SetRect(dest, 0, 0, 0, 0);
    return FALSE;
  }
  *dest = overlap;
  return TRUE;
}

// Null equals nothing, not even another null, and two empty rectangles with different edges are
// unequal.
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top &&
         a->right == b->right && a->bottom == b->bottom;
}
