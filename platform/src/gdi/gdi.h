// The GDI module's control API for the host, the window system and tests.
//
// The C calls of device/gdi.h work on the installed GDI (GdiScope). Every
// call, and everything here, runs under one drawing lock, so any thread may
// draw; a thread that reads a surface the GDI draws on (the display copying
// the screen) holds lock_drawing() meanwhile.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/gdi.h"
#include "gdi/surface.h"

namespace gdi {

class Gdi;

// What GetDeviceCaps reports for memory DCs and the screen.
struct ScreenInfo {
  int width = 240;
  int height = 320;
  int dpi = 96;
};

// Installs a fresh GDI (handle table, stock objects, fonts) for its
// lifetime; the previous one comes back after. Objects of this GDI die with
// it. Installing and removing is not thread-safe: do it while no other
// thread draws.
class GdiScope {
 public:
  explicit GdiScope(ScreenInfo screen = {});
  ~GdiScope();
  GdiScope(const GdiScope&) = delete;
  GdiScope& operator=(const GdiScope&) = delete;

 private:
  std::unique_ptr<Gdi> gdi_;
  Gdi* previous_;
};

bool installed();

// --- Window-system seam ---------------------------------------------------

// A DC that draws onto `surface` (the screen, or a window's own surface).
// Logical point (x, y) lands on surface pixel (x + origin.x, y + origin.y);
// drawing is clipped to `clip`, given in surface coordinates (and to the
// surface). The DC starts with the defaults of a new DC (WHITE_BRUSH,
// SYSTEM_FONT, black text, opaque white background); it keeps `surface`
// alive. Null when no GDI is installed or `surface` is null. The program
// cannot DeleteDC it and cannot select a bitmap into it; the window system
// frees it with release_surface_dc.
// `excluded` rectangles (surface coordinates) are left out of the clip: the
// window's children, so that a window's drawing never covers them.
HDC create_surface_dc(std::shared_ptr<Surface> surface, POINT origin, RECT clip,
                      std::vector<RECT> excluded = {});

// Frees a DC made by create_surface_dc; the objects selected into it are
// released. False for any other handle.
bool release_surface_dc(HDC dc);

// Changes a surface DC's origin and clip (the window moved or was
// uncovered). False for any other handle.
bool set_surface_dc_view(HDC dc, POINT origin, RECT clip);

// The drawing lock of the installed GDI (not owning when none is).
std::unique_lock<std::mutex> lock_drawing();

// --- Host and tests -------------------------------------------------------

// The surface a bitmap holds, or that a DC draws on (a memory DC: its
// selected bitmap's). Null for anything else.
std::shared_ptr<Surface> surface_of(HGDIOBJ bitmap_or_dc);

// The font serving a font object, e.g. "Liberation Sans" or "PT Sans
// Narrow Bold" (family and style as the font file names them), and its em
// height in pixels. Empty and 0 for a bad handle.
std::string font_face(HFONT font);
int font_pixel_size(HFONT font);

// How many objects the installed GDI holds (DCs, the window system's among
// them, bitmaps, brushes and fonts, the stock objects included); 0 when
// none is installed. What a test watches to see that code deletes what it
// creates.
size_t object_count();

// Draw trace: while on, every GDI call (except the RECT helpers) is
// recorded as one line, e.g. "FillRect(dc#3, 10,30,230,55, brush#7 c0c0c0)".
// Objects are written kind#serial (serials count from 1 in creation order,
// stock objects first), colours as rrggbb, failed calls end in " -> fail".
void set_trace(bool on);
std::vector<std::string> trace();
void clear_trace();

// --- Drawing records --------------------------------------------------------

// What a thread drew between begin_record and end_record: its fills and its
// texts, each in call order, as asked (in the coordinates of the DC each
// went to, before any clipping), whatever DC they went to (a window's, or
// a memory DC it composes in). Calls that failed or drew nothing (a hollow
// brush, DT_CALCRECT, an empty text) are left out.
inline bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
struct DrawnFill {
  RECT rect;
  COLORREF colour;
  bool operator==(const DrawnFill& o) const {
    return same_rect(rect, o.rect) && colour == o.colour;
  }
};
struct DrawnText {
  std::wstring text;  // as drawn: mnemonic marks taken out unless DT_NOPREFIX
  RECT rect;
  UINT format;  // the DT_* flags
  COLORREF colour;
  std::string face;  // the serving font, as font_face() names it
  int pixel_size;  // its em height
  bool operator==(const DrawnText& o) const {
    return text == o.text && same_rect(rect, o.rect) && format == o.format && colour == o.colour &&
           face == o.face && pixel_size == o.pixel_size;
  }
};
struct Drawing {
  std::vector<DrawnFill> fills;
  std::vector<DrawnText> texts;
  bool empty() const { return fills.empty() && texts.empty(); }
  bool operator==(const Drawing&) const = default;
};

// Starts recording what this thread draws, for the paint that drew on
// `paint_dc` (the window system's BeginPaint). Records nest: while an
// inner one is open, the thread's drawing goes to it alone. A record keeps
// at most kRecordLimit fills and as many texts; more are dropped.
inline constexpr size_t kRecordLimit = 512;
void begin_record(HDC paint_dc);
// Ends this thread's record for `paint_dc` (and any opened after it and
// left open) and returns it; nullopt when this thread has none for it.
std::optional<Drawing> end_record(HDC paint_dc);

}  // namespace gdi
