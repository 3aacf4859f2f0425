// The GDI's own state: its objects, its handle table and the installed
// instance. Internal to the module.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/fonts.h"
#include "gdi/gdi.h"

namespace gdi {

enum class Kind { dc, bitmap, brush, font };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  uint32_t serial = 0;  // set by Gdi::insert
  HGDIOBJ handle = nullptr;
  bool stock = false;
  int selections = 0;  // DCs holding this object selected
};

struct Bitmap : Object {
  explicit Bitmap(std::shared_ptr<Surface> s) : Object(Kind::bitmap), surface(std::move(s)) {}
  std::shared_ptr<Surface> surface;
};

struct Brush : Object {
  Brush(COLORREF c, bool hollow) : Object(Kind::brush), colour(c), null(hollow) {}
  COLORREF colour;
  bool null;  // paints nothing
};

struct Font : Object {
  Font(FaceId f, int size) : Object(Kind::font), face(f), pixel_size(size) {}
  FaceId face;
  int pixel_size;  // em height
};

struct Dc : Object {
  explicit Dc(bool is_memory) : Object(Kind::dc), memory(is_memory) {}
  const bool memory;  // else a surface DC of the window system
  std::shared_ptr<Surface> target;  // surface DC only; a memory DC draws on bitmap's
  std::shared_ptr<Bitmap> bitmap;  // memory DC only
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  COLORREF text_colour = 0x000000;
  COLORREF bk_colour = 0xFFFFFF;
  int bk_mode = 2;  // OPAQUE
  POINT origin{0, 0};  // logical (0,0) on the surface
  RECT clip{0, 0, 0, 0};  // surface coordinates (surface DC only)
  // Parts of the clip left out, in surface coordinates: a window's
  // children, which draw themselves (surface DC only).
  std::vector<RECT> excluded;

  Surface* surface() const { return memory ? bitmap->surface.get() : target.get(); }
  // The clip in surface coordinates, within the surface.
  RECT surface_clip() const;
};

// The default font's em height at 96 dots per inch, the 240x320 screen's:
// the size of the shell's own captions. The stock fonts follow the screen's
// dpi, so a 192-dpi screen gets 24.
constexpr int kDefaultFontPixelsAt96Dpi = 12;

class Gdi {
 public:
  explicit Gdi(ScreenInfo screen);
  ~Gdi();

  std::mutex mutex;  // the drawing lock: every call holds it
  const ScreenInfo screen;
  FontLibrary fonts;

  // The stock font's em height on this screen (and a LOGFONTW's with
  // lfHeight 0).
  int default_font_pixels() const;

  // Enters an object and returns its new handle (never reused).
  HGDIOBJ insert(std::shared_ptr<Object> object);
  std::shared_ptr<Object> find(HGDIOBJ handle) const;
  template <class T>
  std::shared_ptr<T> find(HGDIOBJ handle, Kind kind) const {
    auto object = find(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
  }
  void remove(HGDIOBJ handle);
  size_t object_count() const { return objects_.size(); }

  // Stock objects by GetStockObject index; null for an unknown one.
  std::shared_ptr<Object> stock(int index) const;
  std::shared_ptr<Bitmap> default_bitmap() const { return default_bitmap_; }
  std::shared_ptr<Dc> make_dc(bool memory);

  // Moves `object` into `slot`, keeping the selection counts.
  template <class T>
  static void select_into(std::shared_ptr<T>& slot, std::shared_ptr<T> object) {
    if (slot) --slot->selections;
    slot = std::move(object);
    if (slot) ++slot->selections;
  }
  void release_selections(Dc& dc);

  bool tracing = false;
  std::vector<std::string> trace_lines;
  void record(std::string line, bool ok);

 private:
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects_;
  uint32_t next_serial_ = 1;
  std::unordered_map<int, std::shared_ptr<Object>> stock_;
  std::shared_ptr<Bitmap> default_bitmap_;
};

// The installed GDI, or null.
Gdi* current();

// What FillRect and DrawTextW drew, for this thread's open drawing record
// (record.cc); nothing when it has none.
void note_fill(const RECT& rect, COLORREF colour);
void note_text(const Gdi& gdi, std::wstring text, const RECT& rect, UINT format, COLORREF colour,
               const Font& font);

// Trace formatting: "dc#3", "brush#7 c0c0c0", "font#2", "null", "?1234".
std::string describe(const Object* object);
std::string describe_handle(const Gdi& gdi, HGDIOBJ handle);
std::string colour_text(COLORREF colour);  // rrggbb
std::string rect_text(const RECT* rect);  // "l,t,r,b" or "null"

}  // namespace gdi
