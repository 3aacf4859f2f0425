/*
 * Keeps the table from handles to shared drawing objects, the stock objects made at construction,
 * and the one installed instance that the free functions work on. GdiScope installs an instance
 * and later puts the former one back. The functions that reach objects or the trace load the
 * current pointer, give an empty or failing result when there is none, and hold the instance's
 * mutex while they work. The Gdi methods take no lock themselves, so their callers must hold it,
 * and as the mutex is not recursive they must not call back into a locking function.
 */
#include "gdi/state.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>

namespace gdi {
namespace {

std::atomic<Gdi*> g_gdi{nullptr};

// Handle values start well away from small integers (which the program
// uses for stock indices and colours) and step by 4.
constexpr uintptr_t kHandleBase = 0x40000000;

}  // namespace

// A surface of 240x320 with the clip -10,300,100,400 gives 0,300,100,320. A clip wholly outside
// the surface gives a rectangle with its edges crossed, which callers must treat as empty.
RECT Dc::surface_clip() const {
  const Surface* s = surface();
  RECT bounds{0, 0, s ? s->width() : 0, s ? s->height() : 0};
  if (memory) return bounds;
  return RECT{std::max(bounds.left, clip.left), std::max(bounds.top, clip.top),
              std::min(bounds.right, clip.right), std::min(bounds.bottom, clip.bottom)};
}

// The insertion order fixes the serials: the brushes get 1 to 6, the font 7 and the default bitmap
// 8, so the first object created later is 9 in a trace.
Gdi::Gdi(ScreenInfo info) : screen(info) {
  struct StockBrush {
    int index;
    COLORREF colour;
    bool null;
  };
  static constexpr StockBrush brushes[] = {
      {WHITE_BRUSH, 0xFFFFFF, false}, {LTGRAY_BRUSH, 0xC0C0C0, false},
      {GRAY_BRUSH, 0x808080, false},  {DKGRAY_BRUSH, 0x404040, false},
      {BLACK_BRUSH, 0x000000, false}, {NULL_BRUSH, 0x000000, true},
  };
  for (const StockBrush& b : brushes) {
    auto brush = std::make_shared<Brush>(b.colour, b.null);
    brush->stock = true;
    insert(brush);
    stock_[b.index] = brush;
  }
  auto font = std::make_shared<Font>(FaceId::system, default_font_pixels());
  font->stock = true;
  insert(font);
  stock_[SYSTEM_FONT] = font;
  // One shared 1x1 bitmap is every fresh memory DC's selection; being
  // stock, it may sit in many DCs at once and is never deleted.
  default_bitmap_ = std::make_shared<Bitmap>(std::make_shared<Surface>(1, 1));
  default_bitmap_->stock = true;
  // It has a handle but no entry in stock_, so stock() does not find it; default_bitmap() does.
  insert(default_bitmap_);
}

Gdi::~Gdi() = default;

int Gdi::default_font_pixels() const {
  const int dpi = screen.dpi > 0 ? screen.dpi : 96;
  // Adding 48 rounds to the nearest pixel: 132 dpi gives 1632 / 96 = 17, and 192 dpi gives 24.
  return std::max(1, (kDefaultFontPixelsAt96Dpi * dpi + 48) / 96);
}

// Serial 9 becomes handle 0x40000024. The serial and handle are set before the pointer is moved
// into the table.
HGDIOBJ Gdi::insert(std::shared_ptr<Object> object) {
  object->serial = next_serial_++;
  const uintptr_t value = kHandleBase + uintptr_t{object->serial} * 4;
  object->handle = reinterpret_cast<HGDIOBJ>(value);
  objects_.emplace(value, std::move(object));
  return reinterpret_cast<HGDIOBJ>(value);
}

// The caller gets a share of the object, which stays alive for it even if the handle is removed
// meanwhile.
std::shared_ptr<Object> Gdi::find(HGDIOBJ handle) const {
  const auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
  return it == objects_.end() ? nullptr : it->second;
}

void Gdi::remove(HGDIOBJ handle) { objects_.erase(reinterpret_cast<uintptr_t>(handle)); }

std::shared_ptr<Object> Gdi::stock(int index) const {
  const auto it = stock_.find(index);
  return it == stock_.end() ? nullptr : it->second;
}

// Selections go through select_into so that the counts on the shared stock objects stay right.
std::shared_ptr<Dc> Gdi::make_dc(bool memory) {
  auto dc = std::make_shared<Dc>(memory);
  if (memory) select_into(dc->bitmap, default_bitmap_);
  select_into(dc->brush, std::static_pointer_cast<Brush>(stock(WHITE_BRUSH)));
  select_into(dc->font, std::static_pointer_cast<Font>(stock(SYSTEM_FONT)));
  insert(dc);
  return dc;
}

// For a DC about to be removed only: a memory DC without its bitmap has no surface to draw on, and
// surface() would dereference null.
void Gdi::release_selections(Dc& dc) {
  select_into(dc.bitmap, {});
  select_into(dc.brush, {});
  select_into(dc.font, {});
}

// Does not look at `tracing`; callers test it first, which also spares them building the line.
void Gdi::record(std::string line, bool ok) {
  if (!ok) line += " -> fail";
  trace_lines.push_back(std::move(line));
}

Gdi* current() { return g_gdi.load(); }

std::string colour_text(COLORREF colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(to_pixel(colour)));
  return text;
}

std::string rect_text(const RECT* rect) {
  if (rect == nullptr) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", static_cast<int>(rect->left),
                static_cast<int>(rect->top), static_cast<int>(rect->right),
                static_cast<int>(rect->bottom));
  return text;
}

std::string describe(const Object* object) {
  if (object == nullptr) return "null";
  // Indexed by Kind, so the order must follow the enumerators.
  static constexpr const char* names[] = {"dc", "bitmap", "brush", "font"};
  std::string text = names[static_cast<int>(object->kind)];
  text += "#" + std::to_string(object->serial);
  if (object->kind == Kind::brush) {
    const auto* brush = static_cast<const Brush*>(object);
    text += brush->null ? " hollow" : " " + colour_text(brush->colour);
  }
  return text;
}

std::string describe_handle(const Gdi& gdi, HGDIOBJ handle) {
  if (handle == nullptr) return "null";
  if (auto object = gdi.find(handle)) return describe(object.get());
  char text[32];
  std::snprintf(text, sizeof text, "?%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

// --- Control API ---------------------------------------------------------

GdiScope::GdiScope(ScreenInfo screen)
    : gdi_(std::make_unique<Gdi>(screen)), previous_(g_gdi.exchange(gdi_.get())) {}

// The former instance is put back before this one is destroyed, so current() does not hand out a
// dead pointer. Nested scopes must end in reverse order, with no call still using this instance.
GdiScope::~GdiScope() {
  g_gdi.store(previous_);
  gdi_.reset();
}

bool installed() { return current() != nullptr; }

HDC create_surface_dc(std::shared_ptr<Surface> surface, POINT origin, RECT clip,
                      std::vector<RECT> excluded) {
  Gdi* gdi = current();
  if (gdi == nullptr || !surface) return nullptr;
  std::lock_guard lock(gdi->mutex);
  auto dc = gdi->make_dc(false);
  dc->target = std::move(surface);
  dc->origin = origin;
  dc->clip = clip;
  dc->excluded = std::move(excluded);
  if (gdi->tracing) {
    gdi->record("create_surface_dc(" + std::to_string(origin.x) + "," + std::to_string(origin.y) +
                    ", " + rect_text(&clip) + ") = " + describe(dc.get()),
                true);
  }
  return static_cast<HDC>(dc->handle);
}

bool release_surface_dc(HDC handle) {
  Gdi* gdi = current();
  if (gdi == nullptr) return false;
  std::lock_guard lock(gdi->mutex);
  auto dc = gdi->find<Dc>(handle, Kind::dc);
  const bool ok = dc && !dc->memory;
  // Recorded before the removal, while the handle can still be described as an object rather than
  // as "?" and its value.
  if (gdi->tracing) gdi->record("release_surface_dc(" + describe_handle(*gdi, handle) + ")", ok);
  if (!ok) return false;
  gdi->release_selections(*dc);
  gdi->remove(handle);
  return true;
}

bool set_surface_dc_view(HDC handle, POINT origin, RECT clip) {
  Gdi* gdi = current();
  if (gdi == nullptr) return false;
  std::lock_guard lock(gdi->mutex);
  auto dc = gdi->find<Dc>(handle, Kind::dc);
  // A memory DC has no view, since surface_clip ignores its clip.
  if (!dc || dc->memory) return false;
  dc->origin = origin;
  dc->clip = clip;
  return true;
}

// With no GDI installed the lock returned is empty and owns nothing. While holding a real one, a
// thread must not call the functions here that lock too.
std::unique_lock<std::mutex> lock_drawing() {
  Gdi* gdi = current();
  return gdi ? std::unique_lock(gdi->mutex) : std::unique_lock<std::mutex>();
}

// The mutex is released on return, so reading or drawing on the pixels while others draw needs
// lock_drawing.
std::shared_ptr<Surface> surface_of(HGDIOBJ handle) {
  Gdi* gdi = current();
  if (gdi == nullptr) return nullptr;
  std::lock_guard lock(gdi->mutex);
  auto object = gdi->find(handle);
  if (!object) return nullptr;
  if (object->kind == Kind::bitmap) return static_cast<Bitmap&>(*object).surface;
  if (object->kind == Kind::dc) {
    const auto& dc = static_cast<Dc&>(*object);
    return dc.memory ? dc.bitmap->surface : dc.target;
  }
  return nullptr;
}

std::string font_face(HFONT handle) {
  Gdi* gdi = current();
  if (gdi == nullptr) return {};
  std::lock_guard lock(gdi->mutex);
  auto font = gdi->find<Font>(handle, Kind::font);
  return font ? gdi->fonts.face_name(font->face) : std::string();
}

int font_pixel_size(HFONT handle) {
  Gdi* gdi = current();
  if (gdi == nullptr) return 0;
  std::lock_guard lock(gdi->mutex);
  auto font = gdi->find<Font>(handle, Kind::font);
  return font ? font->pixel_size : 0;
}

// Includes the stock objects: a fresh instance reports 8, so leak checks should compare two
// counts.
size_t object_count() {
  Gdi* gdi = current();
  if (gdi == nullptr) return 0;
  std::lock_guard lock(gdi->mutex);
  return gdi->object_count();
}

// Switching off keeps the lines recorded so far; clear_trace drops them.
void set_trace(bool on) {
  if (Gdi* gdi = current()) {
    std::lock_guard lock(gdi->mutex);
    gdi->tracing = on;
  }
}

std::vector<std::string> trace() {
  Gdi* gdi = current();
  if (gdi == nullptr) return {};
  std::lock_guard lock(gdi->mutex);
  return gdi->trace_lines;
}

void clear_trace() {
  if (Gdi* gdi = current()) {
    std::lock_guard lock(gdi->mutex);
    gdi->trace_lines.clear();
  }
}

}  // namespace gdi
