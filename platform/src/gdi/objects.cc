// The object calls: DCs, bitmaps, brushes, selection and deletion, DC
// state and device capabilities.
#include <new>
#include <utility>

#include "gdi/call.h"

using gdi::Bitmap;
using gdi::Brush;
using gdi::Dc;
using gdi::describe;
using gdi::describe_handle;
using gdi::fail;
using gdi::Font;
using gdi::Gdi;
using gdi::Kind;
using gdi::with_gdi;

namespace {

// Larger bitmaps than this (a 4096 x 4096 picture) are refused rather than
// risking the host's memory on a garbage size.
constexpr int64_t kMaxBitmapPixels = int64_t{4096} * 4096;

// Other modes appear as their number, so a refused mode such as 5 can still be read in the trace.
std::string mode_text(int mode) {
  return mode == TRANSPARENT ? "TRANSPARENT" : mode == OPAQUE ? "OPAQUE" : std::to_string(mode);
}

}  // namespace

HDC WINAPI CreateCompatibleDC(HDC like) {
  return with_gdi<HDC>(nullptr, [&](Gdi& g) -> HDC {
    // `like` is only checked, not copied from: null and any valid DC handle lead to the same
    // make_dc call.
    const bool ok = like == nullptr || g.find<Dc>(like, Kind::dc) != nullptr;
    HDC result = ok ? static_cast<HDC>(g.make_dc(true)->handle) : nullptr;
    if (g.tracing)
      g.record(
          "CreateCompatibleDC(" + describe_handle(g, like) + ") = " + describe_handle(g, result),
          ok);
    return ok ? result : fail<HDC>(ERROR_INVALID_HANDLE, nullptr);
  });
}

BOOL WINAPI DeleteDC(HDC handle) {
  return with_gdi<BOOL>(FALSE, [&](Gdi& g) -> BOOL {
    auto dc = g.find<Dc>(handle, Kind::dc);
    const bool ok = dc && dc->memory;
    if (g.tracing) g.record("DeleteDC(" + describe_handle(g, handle) + ")", ok);
    if (!ok) return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    // Lets go of the selected objects before the handle is removed. DeleteObject refuses an object
    // whose selection count is above zero, so without this step they could not be deleted
    // afterwards.
    g.release_selections(*dc);
    g.remove(handle);
    return TRUE;
  });
}

// The object's kind decides which of the DC's slots it replaces: bitmap, brush or font. The handle
// it displaces is returned so that the caller can select it back later; a refused call changes no
// slot and returns null.
HGDIOBJ WINAPI SelectObject(HDC handle, HGDIOBJ object) {
  return with_gdi<HGDIOBJ>(nullptr, [&](Gdi& g) -> HGDIOBJ {
    auto dc = g.find<Dc>(handle, Kind::dc);
    auto chosen = g.find(object);
    HGDIOBJ previous = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (!dc || !chosen || chosen->kind == Kind::dc) {
      error = ERROR_INVALID_HANDLE;
    } else if (chosen->kind == Kind::bitmap) {
      auto bitmap = std::static_pointer_cast<Bitmap>(chosen);
      // A bitmap has one DC at a time (bar the shared default bitmap), and
      // a window DC draws on its surface, never on a bitmap.
      if (!dc->memory || (!bitmap->stock && bitmap->selections > 0 && dc->bitmap != bitmap)) {
        error = ERROR_INVALID_PARAMETER;
      } else {
        // The old handle has to be read before select_into replaces the slot.
        previous = dc->bitmap->handle;
        Gdi::select_into(dc->bitmap, std::move(bitmap));
      }
    } else if (chosen->kind == Kind::brush) {
      previous = dc->brush->handle;
      Gdi::select_into(dc->brush, std::static_pointer_cast<Brush>(chosen));
    } else {
      // Whatever is not a DC, bitmap or brush is cast to Font unchecked, so a new Kind needs its
      // own branch above.
      previous = dc->font->handle;
      Gdi::select_into(dc->font, std::static_pointer_cast<Font>(chosen));
    }
    if (g.tracing)
      g.record("SelectObject(" + describe_handle(g, handle) + ", " + describe_handle(g, object) +
                   ") = " + describe_handle(g, previous),
               error == ERROR_SUCCESS);
    return error == ERROR_SUCCESS ? previous : fail<HGDIOBJ>(error, nullptr);
  });
}

int WINAPI GetDeviceCaps(HDC handle, int index) {
  return with_gdi<int>(0, [&](Gdi& g) -> int {
    auto dc = g.find<Dc>(handle, Kind::dc);
    int value = 0;
    if (dc) {
      // A memory DC leaves this null and reports the configured screen size whatever bitmap it
      // holds. On a 240-pixel-wide screen, HORZRES is 240 for a memory DC but 100 for a DC on a
      // 100-pixel-wide surface.
      const gdi::Surface* surface = dc->memory ? nullptr : dc->surface();
      switch (index) {
        case HORZRES:
          value = surface ? surface->width() : g.screen.width;
          break;
        case VERTRES:
          value = surface ? surface->height() : g.screen.height;
          break;
        case BITSPIXEL:
          value = 24;
          break;
        case LOGPIXELSX:
        case LOGPIXELSY:
          value = g.screen.dpi;
          break;
        default:
          // An index not listed here yields 0 without an error, the same number a bad handle
          // returns along with ERROR_INVALID_HANDLE.
          break;
      }
    }
    if (g.tracing)
      g.record("GetDeviceCaps(" + describe_handle(g, handle) + ", " + std::to_string(index) +
                   ") = " + std::to_string(value),
               dc != nullptr);
    return dc ? value : fail<int>(ERROR_INVALID_HANDLE, 0);
  });
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC like, int width, int height) {
  return with_gdi<HBITMAP>(nullptr, [&](Gdi& g) -> HBITMAP {
    DWORD error = ERROR_SUCCESS;
    HBITMAP result = nullptr;
    if (like != nullptr && !g.find<Dc>(like, Kind::dc)) {
      error = ERROR_INVALID_HANDLE;
    } else if (width <= 0 || height <= 0) {
      error = ERROR_INVALID_PARAMETER;
    } else if (int64_t{width} * height > kMaxBitmapPixels) {
      // The product is compared in 64 bits: 65536 x 65536 is 2^32, which does not fit an int. A
      // bitmap of 4096 x 4096 is still accepted, 4097 x 4096 is not.
      error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      // A size within the limit can still fail to allocate; that becomes an error code here
      // instead of an exception reaching the caller.
      try {
        auto bitmap = std::make_shared<Bitmap>(std::make_shared<gdi::Surface>(width, height));
        result = static_cast<HBITMAP>(g.insert(std::move(bitmap)));
      } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
      }
    }
    if (g.tracing)
      g.record("CreateCompatibleBitmap(" + describe_handle(g, like) + ", " + std::to_string(width) +
                   "," + std::to_string(height) + ") = " + describe_handle(g, result),
               error == ERROR_SUCCESS);
    return error == ERROR_SUCCESS ? result : fail<HBITMAP>(error, nullptr);
  });
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  return with_gdi<HBRUSH>(nullptr, [&](Gdi& g) -> HBRUSH {
    // Only the low 24 bits are kept: 0x02FF8040 is stored as 0xFF8040. Each call makes a new
    // brush, even for a colour used before.
    auto brush = std::make_shared<Brush>(colour & 0xFFFFFF, false);
    auto result = static_cast<HBRUSH>(g.insert(brush));
    if (g.tracing)
      g.record("CreateSolidBrush(" + gdi::colour_text(colour) + ") = " + describe(brush.get()),
               true);
    return result;
  });
}

HGDIOBJ WINAPI GetStockObject(int index) {
  return with_gdi<HGDIOBJ>(nullptr, [&](Gdi& g) -> HGDIOBJ {
    auto object = g.stock(index);
    if (g.tracing)
      g.record("GetStockObject(" + std::to_string(index) + ") = " + describe(object.get()),
               object != nullptr);
    return object ? object->handle : fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, nullptr);
  });
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  return with_gdi<BOOL>(FALSE, [&](Gdi& g) -> BOOL {
    auto object = g.find(handle);
    // Described up front, because the handle no longer leads to its object once g.remove has run.
    const std::string name = g.tracing ? describe_handle(g, handle) : std::string();
    DWORD error = ERROR_SUCCESS;
    if (!object || object->kind == Kind::dc) {
      error = ERROR_INVALID_HANDLE;
    } else if (object->stock) {
      // Stock objects outlive every program call; deleting one is harmless.
    } else if (object->selections > 0) {
      // The object is still selected into a DC; the caller must select another one there and then
      // delete again.
      error = ERROR_INVALID_PARAMETER;
    } else {
      g.remove(handle);
    }
    if (g.tracing) g.record("DeleteObject(" + name + ")", error == ERROR_SUCCESS);
    return error == ERROR_SUCCESS ? TRUE : fail<BOOL>(error, FALSE);
  });
}

COLORREF WINAPI SetTextColor(HDC handle, COLORREF colour) {
  return with_gdi<COLORREF>(CLR_INVALID, [&](Gdi& g) -> COLORREF {
    auto dc = g.find<Dc>(handle, Kind::dc);
    if (g.tracing)
      g.record("SetTextColor(" + describe_handle(g, handle) + ", " + gdi::colour_text(colour) + ")",
               dc != nullptr);
    if (!dc) return fail<COLORREF>(ERROR_INVALID_HANDLE, CLR_INVALID);
    // Returns the colour being replaced so that the caller can restore it. Colours stored here
    // have 24 bits, so they cannot be mistaken for CLR_INVALID, which is 0xFFFFFFFF.
    return std::exchange(dc->text_colour, colour & 0xFFFFFF);
  });
}

COLORREF WINAPI SetBkColor(HDC handle, COLORREF colour) {
  return with_gdi<COLORREF>(CLR_INVALID, [&](Gdi& g) -> COLORREF {
    auto dc = g.find<Dc>(handle, Kind::dc);
    if (g.tracing)
      g.record("SetBkColor(" + describe_handle(g, handle) + ", " + gdi::colour_text(colour) + ")",
               dc != nullptr);
    if (!dc) return fail<COLORREF>(ERROR_INVALID_HANDLE, CLR_INVALID);
    // Kept whatever the background mode is, so switching to TRANSPARENT and back does not lose the
    // colour.
    return std::exchange(dc->bk_colour, colour & 0xFFFFFF);
  });
}

int WINAPI SetBkMode(HDC handle, int mode) {
  return with_gdi<int>(0, [&](Gdi& g) -> int {
    auto dc = g.find<Dc>(handle, Kind::dc);
    const DWORD error = !dc                                       ? ERROR_INVALID_HANDLE
                        : (mode != TRANSPARENT && mode != OPAQUE) ? ERROR_INVALID_PARAMETER
                                                                  : ERROR_SUCCESS;
    if (g.tracing)
      g.record("SetBkMode(" + describe_handle(g, handle) + ", " + mode_text(mode) + ")",
               error == ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) return fail<int>(error, 0);
    // TRANSPARENT is 1 and OPAQUE is 2, so a previous mode set here differs from the 0 of a failed
    // call. A refused mode has already returned above and left the DC unchanged.
    return std::exchange(dc->bk_mode, mode);
  });
}
