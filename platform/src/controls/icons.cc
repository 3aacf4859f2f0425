// Icons: a process-wide table of decoded images behind HICON handles,
// LoadIconW from the program's resources, DrawIcon, and the device's own
// message box icons.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "controls/controls.h"
#include "device/dialogs.h"  // the MB_ICON* kinds
#include "device/kernel.h"
#include "device/resources.h"
#include "gdi/gdi.h"
#include "resources/icon.h"

namespace controls {
namespace {

// One mutex guards every map and the counter. Nothing is ever erased, so a handle stays valid once
// given out and its value is not used again.
struct IconTable {
  std::mutex mutex;
  std::map<uintptr_t, std::shared_ptr<const IconPixels>> icons;
  // Resource images already loaded, by their bytes: the same icon loaded
  // again (also from a module loaded anew) gives the same handle.
  std::map<std::string, HICON> by_image;
  // Keyed by kind and size in pixels, not by dpi, so two densities that round to the same size
  // share a handle.
  std::map<std::pair<unsigned, int>, HICON> system;
  uintptr_t next = 0x7E000000;
};

IconTable& table() {
  static IconTable* t = new IconTable;  // lives as long as the process
  return *t;
}

// The caller holds t.mutex. The handle is a plain number, a key into icons and not an address: the
// first is 0x7E000000, the next 0x7E000004.
HICON make_icon_locked(IconTable& t, IconPixels pixels) {
  const uintptr_t value = t.next;
  t.next += 4;
  t.icons[value] = std::make_shared<const IconPixels>(std::move(pixels));
  return reinterpret_cast<HICON>(value);
}

// The group entry to use: the one closest to `target` pixels square, the
// deepest colour among those.
const resources::IconGroupEntry& best_entry(const std::vector<resources::IconGroupEntry>& entries,
                                            int target) {
  // entries must not be empty. For a target of 32, a 16x16 and a 48x48 entry both lie at distance
  // 32, so the deeper colour wins; on a full tie the earlier entry stays. The result refers into
  // entries.
  const resources::IconGroupEntry* best = &entries.front();
  auto distance = [&](const resources::IconGroupEntry& e) {
    return std::abs(e.width - target) + std::abs(e.height - target);
  };
  for (const auto& e : entries) {
    if (distance(e) < distance(*best) ||
        (distance(e) == distance(*best) && e.bit_count > best->bit_count))
      best = &e;
  }
  return *best;
}

// A view of the resource's own bytes, not a copy; empty when the resource cannot be loaded or
// locked.
std::span<const uint8_t> resource_bytes(HINSTANCE instance, HRSRC found) {
  HGLOBAL data = LoadResource(instance, found);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return {};
  return {static_cast<const uint8_t*>(bytes), SizeofResource(instance, found)};
}

// ---- The message box icons ----------------------------------------------

constexpr uint32_t kBlue = 0x1E5AC8, kRed = 0xD02020, kYellow = 0xF0C020;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

bool in_circle(double u, double v, double cu, double cv, double r) {
  return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}
bool in_box(double u, double v, double l, double t, double r, double b) {
  return u >= l && u <= r && v >= t && v <= b;
}

// The glyph of each kind, in coordinates 0..1 across the icon.
bool in_glyph(unsigned kind, double u, double v) {
  switch (kind) {
    case MB_ICONINFORMATION:
      return in_circle(u, v, 0.5, 0.28, 0.08) || in_box(u, v, 0.43, 0.40, 0.57, 0.77);
    case MB_ICONWARNING:
      return in_box(u, v, 0.44, 0.32, 0.56, 0.68) || in_circle(u, v, 0.5, 0.8, 0.065);
    case MB_ICONERROR:
      // Two diagonal bands, clipped to a square, make the cross.
      return in_box(u, v, 0.28, 0.28, 0.72, 0.72) &&
             (std::abs(u - v) < 0.09 || std::abs(u + v - 1) < 0.09);
    case MB_ICONQUESTION: {
      const double d2 = (u - 0.5) * (u - 0.5) + (v - 0.38) * (v - 0.38);
      // A ring without its lower left quarter gives the hook of the question mark; the box and the
      // circle below add its stem and dot.
      const bool ring = d2 >= 0.15 * 0.15 && d2 <= 0.27 * 0.27 && !(v > 0.38 && u < 0.5);
      return ring || in_box(u, v, 0.44, 0.52, 0.56, 0.66) || in_circle(u, v, 0.5, 0.8, 0.065);
    }
    default:
      return false;
  }
}

bool in_shape(unsigned kind, double u, double v) {
  if (kind != MB_ICONWARNING) return in_circle(u, v, 0.5, 0.5, 0.48);
  // A triangle standing on its base.
  if (v > 0.94) return false;
  // Half the triangle's width at height v: 0 at the apex (v = 0.04), 0.23 at v = 0.49 and 0.46 at
  // the base (v = 0.94).
  const double half = (v - 0.04) / 0.9 * 0.46;
  return v >= 0.04 && std::abs(u - 0.5) <= half;
}

IconPixels draw_system_icon(unsigned kind, int size) {
  const uint32_t shape = kind == MB_ICONERROR ? kRed : kind == MB_ICONWARNING ? kYellow : kBlue;
  const uint32_t glyph = kind == MB_ICONWARNING ? kBlack : kWhite;
  IconPixels out{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * size, 0)};
  constexpr int kSamples = 4;  // per axis, for smooth edges
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 by 4 grid inside the pixel, then scale to 0..1, so
          // the shapes look alike at any size.
          const double u = (x + (sx + 0.5) / kSamples) / size;
          const double v = (y + (sy + 0.5) / kSamples) / size;
          if (!in_shape(kind, u, v)) continue;
          const uint32_t c = in_glyph(kind, u, v) ? glyph : shape;
          r += (c >> 16) & 0xFF;
          g += (c >> 8) & 0xFF;
          b += c & 0xFF;
          a += 1;
        }
      }
      if (a == 0) continue;
      // Divides by the samples that hit the shape, not by all 16, because the alpha is straight:
      // an edge pixel keeps its full colour and only its alpha drops. With 8 of 16 samples hit,
      // alpha is 127.5, rounded to 128.
      const auto channel = [&](double sum) { return static_cast<uint32_t>(std::lround(sum / a)); };
      const auto alpha = static_cast<uint32_t>(std::lround(a * 255.0 / (kSamples * kSamples)));
      out.argb[static_cast<size_t>(y) * size + x] =
          (alpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }
  }
  return out;
}

}  // namespace

int screen_dpi() {
  HDC dc = CreateCompatibleDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc) DeleteDC(dc);
  return dpi > 0 ? dpi : 96;
}

HICON make_icon(IconPixels pixels) {
  IconTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return make_icon_locked(t, std::move(pixels));
}

// The caller shares ownership of the pixels and can read them after the lock is released; they are
// const, so no further locking is needed.
std::shared_ptr<const IconPixels> icon_pixels(HICON icon) {
  IconTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.icons.find(reinterpret_cast<uintptr_t>(icon));
  return it == t.icons.end() ? nullptr : it->second;
}

HICON system_icon(unsigned kind, int dpi) {
  if (kind != MB_ICONERROR && kind != MB_ICONQUESTION && kind != MB_ICONWARNING &&
      kind != MB_ICONINFORMATION)
    return nullptr;
  // 96 dpi gives 32 pixels and 120 dpi gives 40; below 48 dpi the size stays at 16. A zero or
  // negative dpi counts as 1.
  const int size = std::max(16, 32 * std::max(dpi, 1) / 96);
  IconTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  // The first request inserts a null handle, filled in under the same lock, so two threads cannot
  // draw the same icon twice. make_icon() would lock the mutex a second time here, hence the
  // locked variant.
  auto& icon = t.system[{kind, size}];
  if (!icon) icon = make_icon_locked(t, draw_system_icon(kind, size));
  return icon;
}

}  // namespace controls

// Takes two lookups: the group resource lists the sizes on offer, and the chosen entry's id names
// the RT_ICON resource that holds the image.
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HRSRC group = FindResourceW(instance, name, RT_GROUP_ICON);
  if (!group) return nullptr;
  auto entries = resources::decode_icon_group(controls::resource_bytes(instance, group));
  if (!entries || entries->empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const int target = 32 * controls::screen_dpi() / 96;
  const auto& entry = controls::best_entry(entries.value(), target);
  HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(entry.id), RT_ICON);
  if (!image) return nullptr;
  const auto bytes = controls::resource_bytes(instance, image);
  // The key is a copy of the whole image, so it outlives the resource, and equal bytes under
  // different names or modules share one handle.
  const std::string key(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto& t = controls::table();
  {
    std::lock_guard<std::mutex> guard(t.mutex);
    if (auto it = t.by_image.find(key); it != t.by_image.end()) return it->second;
  }
  // Decoded without the lock, so a slow image does not hold up other icon calls. A failure stores
  // nothing in the table, and a later call tries again.
  auto decoded = resources::decode_icon_image(bytes);
  if (!decoded) {
    SetLastError(decoded.error().code());
    return nullptr;
  }
  controls::IconPixels pixels{decoded->width, decoded->height, std::move(decoded->pixels)};
  std::lock_guard<std::mutex> guard(t.mutex);
  // Looked up again, since another thread may have added the same image during the decoding; its
  // handle then wins and these pixels are dropped.
  auto& icon = t.by_image[key];
  if (!icon) icon = controls::make_icon_locked(t, std::move(pixels));
  return icon;
}

BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
  auto pixels = controls::icon_pixels(icon);
  if (!pixels || pixels->width <= 0 || pixels->height <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // What lies under the icon is copied out, blended with it, and copied
  // back, so that transparent parts keep the background.
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const int w = pixels->width, h = pixels->height;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  if (!bitmap) {
    DeleteDC(memory);
    return FALSE;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, dc, x, y, SRCCOPY);
  if (auto surface = gdi::surface_of(bitmap)) {
    // Held for the pixel loop only and released before the copy back to dc.
    auto drawing = gdi::lock_drawing();
    for (int row = 0; row < h && row < surface->height(); ++row) {
      gdi::Pixel* out = surface->row(row);
      for (int col = 0; col < w && col < surface->width(); ++col) {
        const uint32_t p = pixels->argb[static_cast<size_t>(row) * w + col];
        const uint32_t a = p >> 24;
        if (a == 0) continue;
        const uint32_t under = out[col];
        auto mix = [&](int shift) {
          const uint32_t top = (p >> shift) & 0xFF, bottom = (under >> shift) & 0xFF;
          // Adding 127 rounds to the nearest value: white at alpha 128 over black gives 32767 /
          // 255 = 128. At alpha 255 the icon's own value comes out unchanged.
          return ((top * a + bottom * (255 - a) + 127) / 255) << shift;
        };
        out[col] = mix(16) | mix(8) | mix(0);
      }
    }
  }
  BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
  // The bitmap has to be out of the DC before it is deleted, as GDI does not delete a bitmap that
  // is still selected.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return TRUE;
}
