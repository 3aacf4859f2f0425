// Dialog fonts and dialog units.
#include <algorithm>
#include <cstdlib>

#include "dialogs/dialog.h"

namespace dialogs {
namespace {

int scale(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  const long long rounded =
      product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return static_cast<int>(rounded);
}

}  // namespace

DialogFont make_dialog_font(bool has_font, int point_size, int weight, bool italic,
                            const std::wstring& face, int dpi) {
  DialogFont out;
  if (has_font) {
    LOGFONTW lf{};
    // A point is 1/72 inch, so 9 points at 96 dots per inch give 12 pixels.
    lf.lfHeight = -scale(point_size, dpi, 72);
    lf.lfWeight = weight > 0 ? weight : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    // A longer name is cut; the last element stays zero and ends the string.
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    out.handle = CreateFontIndirectW(&lf);
    // Stays false for the stock font below, so that the caller does not delete it.
    out.owned = out.handle != nullptr;
  }
  if (!out.handle) out.handle = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  HDC dc = CreateCompatibleDC(nullptr);
  TEXTMETRICW metrics{};
  if (dc) {
    HGDIOBJ previous = SelectObject(dc, out.handle);
    GetTextMetricsW(dc, &metrics);
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
  }
  // Without a GDI the units still mean something: the classic 4 x 8.
  out.char_width = metrics.tmAveCharWidth > 0 ? static_cast<int>(metrics.tmAveCharWidth) : 4;
  out.char_height = metrics.tmHeight > 0 ? static_cast<int>(metrics.tmHeight) : 8;
  return out;
}

// A unit is a quarter of the character width across and an eighth of its height down: in a 6 x 13
// font 10 units are 15 pixels across and 16 down.
int units_to_x(int units, const DialogFont& font) { return scale(units, font.char_width, 4); }
int units_to_y(int units, const DialogFont& font) { return scale(units, font.char_height, 8); }

}  // namespace dialogs
