// Shared pieces of the GDI tests: a fresh GDI per test, small memory DCs
// and pictures of their pixels.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "device/gdi.h"
#include "device/kernel.h"
#include "gdi/gdi.h"
#include "gdi/surface.h"

namespace gdi_test {

class GdiTest : public ::testing::Test {
 protected:
  // A memory DC holding a fresh width x height bitmap painted `fill`.
  HDC make_dc(int width, int height, COLORREF fill = RGB(255, 255, 255)) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    SelectObject(dc, bitmap);
    gdi::surface_of(dc)->fill(gdi::to_pixel(fill));
    return dc;
  }
  gdi::Surface& pixels(HDC dc) { return *gdi::surface_of(dc); }

  gdi::GdiScope scope_;
};

// One character a pixel, one line a row: '.' white, '#' black, 'r' red,
// 'g' green, 'b' blue, '?' anything else.
inline std::string picture(const gdi::Surface& s) {
  static const std::map<gdi::Pixel, char> names = {
      {0xFFFFFF, '.'}, {0x000000, '#'}, {0xFF0000, 'r'}, {0x00FF00, 'g'}, {0x0000FF, 'b'}};
  std::string out;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      const auto it = names.find(s.pixel(x, y));
      out += it == names.end() ? '?' : it->second;
    }
    out += '\n';
  }
  return out;
}

// The smallest rectangle holding every pixel that is not `background`;
// empty (0,0,0,0) when there is none.
inline RECT ink_box(const gdi::Surface& s, gdi::Pixel background = 0xFFFFFF) {
  RECT box{s.width(), s.height(), 0, 0};
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.pixel(x, y) != background) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box.right == 0 ? RECT{0, 0, 0, 0} : box;
}

inline std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

inline HFONT make_font(LONG height, LONG weight = FW_NORMAL, const wchar_t* face = L"Tahoma") {
  LOGFONTW description{};
  description.lfHeight = height;
  description.lfWeight = weight;
  wcsncpy(description.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&description);
}

}  // namespace gdi_test
