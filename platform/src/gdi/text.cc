// Fonts and text: CreateFontIndirectW, DrawTextW, GetTextExtentPoint32W,
// GetTextMetricsW.
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/call.h"

using gdi::Box;
using gdi::Dc;
using gdi::describe_handle;
using gdi::FaceId;
using gdi::fail;
using gdi::Font;
using gdi::Gdi;
using gdi::Kind;
using gdi::with_gdi;

namespace {

// `width` is the measured advance of `text`, kept so that alignment and the background need not
// measure again.
struct Line {
  std::wstring text;
  int width = 0;
};

// Control characters (tabs, stray line breaks) take no room and draw
// nothing.
bool drawable(wchar_t c) { return static_cast<uint32_t>(c) >= 0x20; }

// Sums the advances and skips the same characters as draw_line, so the result is exactly how far
// the pen moves there.
int measure(Gdi& g, const Font& font, std::wstring_view text) {
  int width = 0;
  for (wchar_t c : text) {
    if (drawable(c)) width += g.fonts.glyph(font.face, font.pixel_size, c).advance;
  }
  return width;
}

// Drops the mnemonic marks: "&x" is drawn "x" and "&&" as "&".
std::wstring strip_prefixes(std::wstring_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      // A lone mark at the end has nothing to mark and is dropped: "A&" becomes "A", while "Save
      // && E&xit" becomes "Save & Exit".
      if (i + 1 == text.size()) break;
      ++i;  // the marked character itself, or the second '&' of "&&"
    }
    out += text[i];
  }
  return out;
}

// Fills each line greedily with words split at single spaces. With advances of 6 and a width of
// 40, "aa bbb cc" gives "aa bbb" (36) and "cc", as all three would take 54. A word wider than
// `width` is not split and stands on a line of its own.
void break_words(Gdi& g, const Font& font, std::wstring_view paragraph, int64_t width,
                 std::vector<Line>& lines) {
  std::wstring line;
  // Tells a line that holds an empty word from one with no word yet, so leading and doubled spaces
  // are kept.
  bool started = false;
  size_t start = 0;
  // The test is <=, so that an empty paragraph still yields one empty line and a trailing space is
  // kept.
  while (start <= paragraph.size()) {
    size_t end = paragraph.find(L' ', start);
    if (end == std::wstring_view::npos) end = paragraph.size();
    const std::wstring_view word = paragraph.substr(start, end - start);
    std::wstring candidate = started ? line + L' ' + std::wstring(word) : std::wstring(word);
    if (started && measure(g, font, candidate) > width) {
      lines.push_back({line, measure(g, font, line)});
      // The space at the break belongs to neither line.
      candidate = std::wstring(word);
    }
    line = std::move(candidate);
    started = true;
    start = end + 1;
  }
  // The last line has not been pushed by the loop, which pushes only when a word overflows.
  lines.push_back({line, measure(g, font, line)});
}

std::vector<Line> layout(Gdi& g, const Font& font, std::wstring_view text, UINT format,
                         int64_t width) {
  std::vector<Line> lines;
  // A single line wins over word breaking, and any line breaks stay in the text, where they take
  // no room.
  if (format & DT_SINGLELINE) {
    lines.push_back({std::wstring(text), measure(g, font, text)});
    return lines;
  }
  size_t start = 0;
  // Text ending in a line break yields a last empty line: "a\n" gives two lines, and both count in
  // the height.
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view paragraph = text.substr(start, end - start);
    // Makes "\r\n" act as one break.
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    if (format & DT_WORDBREAK) {
      break_words(g, font, paragraph, width, lines);
    } else {
      lines.push_back({std::wstring(paragraph), measure(g, font, paragraph)});
    }
    start = end + 1;
  }
  return lines;
}

// One channel of `over` at `coverage` out of 255 on top of `under`.
inline uint32_t blend(uint32_t over, uint32_t under, uint32_t coverage) {
  // Adding 127 rounds the division: 200 over 100 at coverage 64 is 32027 / 255 = 125. Coverage 0
  // gives `under` and 255 gives `over` exactly, and the result never exceeds 255, so it cannot
  // spill into the next channel.
  return (over * coverage + under * (255 - coverage) + 127) / 255;
}

// Draws the part of one line that falls inside `clip`, with `x` and `top` in surface coordinates.
// `clip` must lie within the surface, since the row accesses are unchecked.
void draw_line(Gdi& g, const Dc& dc, const Font& font, const Line& line, int64_t x, int64_t top,
               const Box& clip) {
  gdi::Surface& surface = *dc.surface();
  const gdi::FaceMetrics& metrics = g.fonts.metrics(font.face, font.pixel_size);
  // The background goes down before any glyph, because the partly covered pixels blend with what
  // is already there.
  if (dc.bk_mode == OPAQUE) {
    const Box cell = gdi::intersect(Box{x, top, x + line.width, top + metrics.height}, clip);
    gdi::fill_box(surface, cell, gdi::to_pixel(dc.bk_colour));
  }
  const gdi::Pixel ink = gdi::to_pixel(dc.text_colour);
  const uint32_t ink_r = (ink >> 16) & 0xff, ink_g = (ink >> 8) & 0xff, ink_b = ink & 0xff;
  // Glyphs hang from the baseline: with top 20 and ascent 11 it is 31, and a glyph whose `top` is
  // 8 starts at row 23.
  const int64_t baseline = top + metrics.ascent;
  int64_t pen = x;
  for (wchar_t c : line.text) {
    if (!drawable(c)) continue;
    const gdi::Glyph& glyph = g.fonts.glyph(font.face, font.pixel_size, c);
    const int64_t gx = pen + glyph.left;
    const int64_t gy = baseline - glyph.top;
    // Advanced before clipping, so that a glyph wholly outside still moves the ones after it.
    pen += glyph.advance;
    const Box area = gdi::intersect(Box{gx, gy, gx + glyph.width, gy + glyph.rows}, clip);
    for (int64_t py = area.top; py < area.bottom; ++py) {
      // Coverage is one byte a pixel in rows of glyph.width; `area` lies within the glyph's box,
      // so the offsets from gy and gx stay inside it.
      const uint8_t* coverage = glyph.coverage.data() + (py - gy) * glyph.width;
      gdi::Pixel* row = surface.row(static_cast<int>(py));
      for (int64_t px = area.left; px < area.right; ++px) {
        const uint32_t a = coverage[px - gx];
        if (a == 0) continue;
        if (a == 255) {
          row[px] = ink;
          continue;
        }
        const gdi::Pixel under = row[px];
        row[px] = (blend(ink_r, (under >> 16) & 0xff, a) << 16) |
                  (blend(ink_g, (under >> 8) & 0xff, a) << 8) | blend(ink_b, under & 0xff, a);
      }
    }
  }
}

// Flags outside the table are left out of the text, and with no named flag set the result is
// "LEFT".
std::string format_text(UINT format) {
  static constexpr std::pair<UINT, const char*> names[] = {
      {DT_CENTER, "CENTER"},       {DT_RIGHT, "RIGHT"},           {DT_VCENTER, "VCENTER"},
      {DT_WORDBREAK, "WORDBREAK"}, {DT_SINGLELINE, "SINGLELINE"}, {DT_NOCLIP, "NOCLIP"},
      {DT_CALCRECT, "CALCRECT"},   {DT_NOPREFIX, "NOPREFIX"},
  };
  std::string text;
  for (const auto& [flag, name] : names) {
    if (format & flag) text += (text.empty() ? "" : "|") + std::string(name);
  }
  return text.empty() ? "LEFT" : text;
}

std::string face_text(const LOGFONTW& font) {
  // A name that fills the whole array has no terminator, so the length is bounded by LF_FACESIZE.
  size_t length = 0;
  while (length < LF_FACESIZE && font.lfFaceName[length] != 0) ++length;
  return gdi::trace_text(font.lfFaceName, length);
}

}  // namespace

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* description) {
  return with_gdi<HFONT>(nullptr, [&](Gdi& g) -> HFONT {
    if (description == nullptr) {
      if (g.tracing) g.record("CreateFontIndirectW(null)", false);
      return fail<HFONT>(ERROR_INVALID_PARAMETER, nullptr);
    }
    size_t name_length = 0;
    while (name_length < LF_FACESIZE && description->lfFaceName[name_length] != 0) ++name_length;
    const FaceId face =
        gdi::face_for(description->lfFaceName, name_length, description->lfWeight >= FW_SEMIBOLD);
    // Widened to 64 bits because the most negative LONG has no positive counterpart in 32.
    const int64_t height = description->lfHeight;
    int pixels = g.default_font_pixels();
    // A negative height is the em height itself, so -16 gives 16 and -2000 is held to 512; a
    // positive one is a cell height that the font library converts, and 0 keeps the default.
    if (height < 0) pixels = static_cast<int>(std::min<int64_t>(-height, 512));
    if (height > 0)
      pixels = g.fonts.em_for_cell_height(face, static_cast<int>(std::min<int64_t>(height, 1024)));
    auto font = std::make_shared<Font>(face, pixels);
    // Inserted before the trace line is built, since insert sets the serial that describe prints.
    auto result = static_cast<HFONT>(g.insert(font));
    if (g.tracing)
      g.record("CreateFontIndirectW(" + std::to_string(description->lfHeight) + ", " +
                   std::to_string(description->lfWeight) + ", " + face_text(*description) +
                   ") = " + gdi::describe(font.get()),
               true);
    return result;
  });
}

int WINAPI DrawTextW(HDC handle, LPCWSTR text, int count, LPRECT rect, UINT format) {
  return with_gdi<int>(0, [&](Gdi& g) -> int {
    auto dc = g.find<Dc>(handle, Kind::dc);
    // A count of -1 means null-terminated text, and null text is accepted only with a count of 0.
    const bool text_ok = count == 0 || (text != nullptr && count >= -1);
    const size_t length = !text_ok || count == 0 ? 0
                          : count == -1          ? std::wcslen(text)
                                                 : static_cast<size_t>(count);
    // A bad handle is reported ahead of bad arguments when both are wrong.
    const DWORD error = !dc                             ? ERROR_INVALID_HANDLE
                        : (!text_ok || rect == nullptr) ? ERROR_INVALID_PARAMETER
                                                        : ERROR_SUCCESS;
    if (g.tracing)
      g.record("DrawTextW(" + describe_handle(g, handle) + ", " +
                   (text_ok ? gdi::trace_text(text, length) : std::string("null")) + ", " +
                   gdi::rect_text(rect) + ", " + format_text(format) + ")",
               error == ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) return fail<int>(error, 0);

    const Font& font = *dc->font;
    const std::wstring_view raw(text ? text : L"", length);
    const std::wstring shown = (format & DT_NOPREFIX) ? std::wstring(raw) : strip_prefixes(raw);
    const int line_height = g.fonts.metrics(font.face, font.pixel_size).height;
    // Also reached by text that was only a mark, such as "&". Measuring it collapses the rectangle
    // to its top left corner.
    if (shown.empty()) {
      if (format & DT_CALCRECT) rect->right = rect->left, rect->bottom = rect->top;
      return 0;
    }
    const int64_t width = int64_t{rect->right} - rect->left;
    const std::vector<Line> lines = layout(g, font, shown, format, width);
    const int total = line_height * static_cast<int>(lines.size());

    // Measuring moves only the right and bottom edges and returns before anything is recorded or
    // drawn. The sums are made in 64 bits and held to the range of LONG.
    if (format & DT_CALCRECT) {
      int widest = 0;
      for (const Line& line : lines) widest = std::max(widest, line.width);
      rect->right = static_cast<LONG>(std::min<int64_t>(int64_t{rect->left} + widest, INT32_MAX));
      rect->bottom = static_cast<LONG>(std::min<int64_t>(int64_t{rect->top} + total, INT32_MAX));
      return total;
    }
    // Records the text with its marks already stripped, and the rectangle as the caller gave it,
    // in logical coordinates.
    gdi::note_text(g, shown, *rect, format, dc->text_colour, font);

    // A quarter of the 64-bit range is as good as unbounded, yet leaves room to add coordinates
    // without overflow. With DT_NOCLIP only the DC's own clip limits the text.
    Box clip{INT64_MIN / 4, INT64_MIN / 4, INT64_MAX / 4, INT64_MAX / 4};
    if (!(format & DT_NOCLIP)) {
      // The rectangle bounds the text with its edges taken in order, so a
      // rectangle given bottom-up still shows the line centred in it.
      const int64_t left = std::min(rect->left, rect->right);
      const int64_t right = std::max(rect->left, rect->right);
      const int64_t top = std::min(rect->top, rect->bottom);
      const int64_t bottom = std::max(rect->top, rect->bottom);
      clip = gdi::intersect(clip, gdi::to_surface(*dc, left, top, right, bottom));
    }
    const std::vector<Box> parts = gdi::drawable_parts(*dc, clip);
    int64_t top = rect->top;
    // Vertical centring applies to a single line only. Edges 10 and 40 with a line height of 14
    // give 25 - 7 = 18.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) {
      // Centre on the midpoint of the two edges, whichever is above.
      top = (int64_t{rect->top} + rect->bottom) / 2 - line_height / 2;
    }
    for (const Line& line : lines) {
      int64_t x = rect->left;
      if (format & DT_CENTER) {
        // Edges 10 and 110 with a line of 40 start it at 40; a line of 140 starts at -10 and
        // overhangs both sides equally. Centring wins when DT_RIGHT is set too.
        x = rect->left + (width - line.width) / 2;
      } else if (format & DT_RIGHT) {
        x = int64_t{rect->right} - line.width;
      }
      const Box origin = gdi::to_surface(*dc, x, top, x, top);
      // The line is drawn once for each part, so the parts must not overlap, or partly covered
      // pixels on a transparent background would be blended twice.
      for (const Box& part : parts) draw_line(g, *dc, font, line, origin.left, origin.top, part);
      top += line_height;
    }
    // The height of all lines, whether or not clipping hid some of them.
    return total;
  });
}

BOOL WINAPI GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, LPSIZE size) {
  return with_gdi<BOOL>(FALSE, [&](Gdi& g) -> BOOL {
    auto dc = g.find<Dc>(handle, Kind::dc);
    // Unlike DrawTextW, a count of -1 is refused here.
    const bool args_ok = size != nullptr && count >= 0 && (count == 0 || text != nullptr);
    const DWORD error = !dc        ? ERROR_INVALID_HANDLE
                        : !args_ok ? ERROR_INVALID_PARAMETER
                                   : ERROR_SUCCESS;
    SIZE result{0, 0};
    if (error == ERROR_SUCCESS) {
      const Font& font = *dc->font;
      // The text is measured as one line with every '&' counted as a character; empty text has
      // width 0 but still the full line height.
      result.cx = measure(g, font, std::wstring_view(text ? text : L"", count));
      result.cy = g.fonts.metrics(font.face, font.pixel_size).height;
      *size = result;
    }
    if (g.tracing)
      g.record("GetTextExtentPoint32W(" + describe_handle(g, handle) + ", " +
                   (args_ok ? gdi::trace_text(text, count) : std::string("?")) +
                   ") = " + std::to_string(result.cx) + "x" + std::to_string(result.cy),
               error == ERROR_SUCCESS);
    // The caller's size is left untouched on failure.
    return error == ERROR_SUCCESS ? TRUE : fail<BOOL>(error, FALSE);
  });
}

BOOL WINAPI GetTextMetricsW(HDC handle, LPTEXTMETRICW metrics) {
  return with_gdi<BOOL>(FALSE, [&](Gdi& g) -> BOOL {
    auto dc = g.find<Dc>(handle, Kind::dc);
    const DWORD error = !dc                  ? ERROR_INVALID_HANDLE
                        : metrics == nullptr ? ERROR_INVALID_PARAMETER
                                             : ERROR_SUCCESS;
    if (g.tracing) g.record("GetTextMetricsW(" + describe_handle(g, handle) + ")", !error);
    if (error != ERROR_SUCCESS) return fail<BOOL>(error, FALSE);
    const Font& font = *dc->font;
    const gdi::FaceMetrics& m = g.fonts.metrics(font.face, font.pixel_size);
    *metrics = TEXTMETRICW{};
    metrics->tmHeight = m.height;
    metrics->tmAscent = m.ascent;
    metrics->tmDescent = m.descent;
    // The part of the cell height beyond the em: a cell of 15 for an em of 12 gives 3, and a cell
    // smaller than the em gives 0.
    metrics->tmInternalLeading = std::max(0, m.height - font.pixel_size);
    metrics->tmAveCharWidth = m.ave_char_width;
    metrics->tmMaxCharWidth = m.max_char_width;
    // Derived from the face, so it is one of two values and not the lfWeight the font was created
    // with.
    metrics->tmWeight = gdi::is_bold(font.face) ? FW_BOLD : FW_NORMAL;
    metrics->tmDigitizedAspectX = g.screen.dpi;
    metrics->tmDigitizedAspectY = g.screen.dpi;
    // The same limit as in `drawable`: characters below it have no glyph drawn.
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFFFD;
    metrics->tmDefaultChar = 0xFFFD;
    metrics->tmBreakChar = 0x20;
    return TRUE;
  });
}
