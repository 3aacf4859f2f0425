// DrawTextW placement and clipping, fonts and their metrics, background
// modes.
#include "gdi_fixture.h"

namespace gdi_test {
namespace {

constexpr UINT kCentredLine = DT_SINGLELINE | DT_VCENTER;

class TextTest : public GdiTest {
 protected:
  // Draws `text` black on white in a width x height bitmap and returns the
  // bounding box of its ink.
  RECT draw(const wchar_t* text, RECT rect, UINT format, int width, int height,
            HFONT font = nullptr) {
    HDC dc = make_dc(width, height);
    if (font) SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, -1, &rect, format);
    const RECT box = ink_box(pixels(dc));
    last_ = pixels(dc);
    DeleteDC(dc);
    return box;
  }
  int text_height() {
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    DeleteDC(dc);
    return tm.tmHeight;
  }
  gdi::Surface last_{0, 0};
};

TEST_F(TextTest, HorizontalAlignment) {
  struct Case {
    UINT flag;
    int low, high;  // where the ink's horizontal centre must lie
  };
  const Case cases[] = {{DT_LEFT, 4, 12}, {DT_CENTER, 48, 52}, {DT_RIGHT, 88, 96}};
  for (const Case& c : cases) {
    const RECT box = draw(L"Hi", {0, 0, 100, 30}, kCentredLine | c.flag, 100, 30);
    const int centre = (box.left + box.right) / 2;
    EXPECT_GE(centre, c.low) << c.flag;
    EXPECT_LE(centre, c.high) << c.flag;
    EXPECT_GT(box.right - box.left, 5) << c.flag;
  }
  EXPECT_LE(draw(L"Hi", {0, 0, 100, 30}, kCentredLine | DT_LEFT, 100, 30).left, 2);
  EXPECT_GE(draw(L"Hi", {0, 0, 100, 30}, kCentredLine | DT_RIGHT, 100, 30).right, 98);
}

TEST_F(TextTest, VerticalCentreIsTheMidpointOfTopAndBottom) {
  const int h = text_height();
  // Rows 65 +- h/2 hold the cell; the glyphs of "Battery" lie inside it.
  const RECT box = draw(L"Battery", {10, 30, 200, 100}, kCentredLine, 200, 140);
  EXPECT_GE(box.top, 65 - h / 2);
  EXPECT_LE(box.bottom, 65 - h / 2 + h);
  EXPECT_GE(box.left, 10);
  // Top-aligned without DT_VCENTER.
  const RECT top = draw(L"Battery", {10, 30, 200, 100}, DT_SINGLELINE, 200, 140);
  EXPECT_GE(top.top, 30);
  EXPECT_LE(top.bottom, 30 + h);
}

TEST_F(TextTest, ARectangleGivenBottomUpCentresAndDrawsTheLineWhole) {
  // The status panel's first line: top 100, bottom 30, centred at 65.
  draw(L"Battery Voltage: 4.01V", {10, 30, 240, 100}, kCentredLine, 240, 160);
  const gdi::Surface upright = last_;
  const RECT box = draw(L"Battery Voltage: 4.01V", {10, 100, 240, 30}, kCentredLine, 240, 160);
  EXPECT_EQ(last_, upright);
  EXPECT_NE(box.bottom, 0);
  EXPECT_NEAR((box.top + box.bottom) / 2, 65, 3);
  // And lines 1-3 of the panel, 25 pixels apart.
  for (int k = 1; k < 4; ++k) {
    const RECT line = draw(L"Backup", {10, 100, 240, 30 + 50 * k}, kCentredLine, 240, 200);
    draw(L"Backup", {10, 30 + 50 * k, 240, 100}, kCentredLine, 240, 200);
    EXPECT_EQ(line.top - box.top, 25 * k) << k;  // same cap height as "Battery"
  }
}

TEST_F(TextTest, TextIsClippedToTheRectangleUnlessNoClip) {
  const RECT rect{10, 10, 30, 14};  // four rows high, twenty wide
  const RECT clipped = draw(L"Wide text here", rect, DT_SINGLELINE, 60, 30);
  EXPECT_GE(clipped.left, 10);
  EXPECT_LE(clipped.right, 30);
  EXPECT_GE(clipped.top, 10);
  EXPECT_LE(clipped.bottom, 14);
  const RECT whole = draw(L"Wide text here", rect, DT_SINGLELINE | DT_NOCLIP, 60, 30);
  EXPECT_GT(whole.right, 30);
  EXPECT_GT(whole.bottom, 14);
  // A clip still ends at the bitmap's edge: nothing lands outside it.
  const RECT edge = draw(L"Wide text here", {-5, -5, 200, 200}, DT_SINGLELINE, 10, 5);
  EXPECT_LE(edge.right, 10);
}

TEST_F(TextTest, CalcRectMeasuresWithoutDrawing) {
  HDC dc = make_dc(50, 50);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  SIZE extent;
  ASSERT_TRUE(GetTextExtentPoint32W(dc, L"Hello", 5, &extent));
  EXPECT_EQ(extent.cy, tm.tmHeight);

  RECT rect{3, 4, 0, 0};
  EXPECT_EQ(DrawTextW(dc, L"Hello", -1, &rect, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(rect_text(rect), rect_text({3, 4, 3 + extent.cx, 4 + tm.tmHeight}));

  RECT two{0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(dc, L"Hello\r\nHi", -1, &two, DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(two.right, extent.cx);  // the wider line

  // Word breaking at a width that holds "one two" but not "one two three".
  SIZE pair;
  GetTextExtentPoint32W(dc, L"one two", 7, &pair);
  RECT wrapped{0, 0, pair.cx + 2, 0};
  EXPECT_EQ(DrawTextW(dc, L"one two three", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK),
            2 * tm.tmHeight);
  EXPECT_EQ(wrapped.right, pair.cx);

  RECT empty{5, 5, 9, 9};
  EXPECT_EQ(DrawTextW(dc, L"", -1, &empty, DT_CALCRECT), 0);
  EXPECT_EQ(rect_text(empty), "5,5,5,5");
  EXPECT_EQ(ink_box(pixels(dc)).right, 0);  // nothing drawn by any of it
}

TEST_F(TextTest, WordBreakDrawsLinesBelowEachOther) {
  const int h = text_height();
  const RECT box = draw(L"one two three four", {0, 0, 40, 100}, DT_WORDBREAK, 60, 100);
  EXPECT_LE(box.right, 40);
  EXPECT_GT(box.bottom, 2 * h);  // at least three lines
}

TEST_F(TextTest, PrefixesAndCounts) {
  draw(L"Ok", {0, 0, 40, 20}, DT_SINGLELINE, 40, 20);
  const gdi::Surface plain = last_;
  draw(L"&Ok", {0, 0, 40, 20}, DT_SINGLELINE, 40, 20);
  EXPECT_EQ(last_, plain);
  draw(L"a&b", {0, 0, 40, 20}, DT_SINGLELINE | DT_NOPREFIX, 40, 20);
  const gdi::Surface ampersand = last_;
  draw(L"a&&b", {0, 0, 40, 20}, DT_SINGLELINE, 40, 20);
  EXPECT_EQ(last_, ampersand);

  HDC dc = make_dc(40, 20);
  RECT rect{0, 0, 40, 20};
  EXPECT_GT(DrawTextW(dc, L"Okay", 2, &rect, DT_SINGLELINE), 0);  // only "Ok"
  EXPECT_EQ(pixels(dc), plain);
}

TEST_F(TextTest, TransparentAndOpaqueBackgrounds) {
  for (int mode : {TRANSPARENT, OPAQUE}) {
    HDC dc = make_dc(80, 50);
    SelectObject(dc, make_font(-30, FW_BOLD));  // stems wide enough for full coverage
    SetBkMode(dc, mode);
    SetBkColor(dc, RGB(255, 0, 0));
    SetTextColor(dc, RGB(0x13, 0x57, 0x9B));  // odd in every channel: no bit may be lost
    RECT rect{2, 2, 80, 50};
    DrawTextW(dc, L"HH", -1, &rect, DT_SINGLELINE);
    SIZE cell;
    GetTextExtentPoint32W(dc, L"HH", 2, &cell);
    const gdi::Surface& s = pixels(dc);
    // The cell's corner has no ink: red when opaque, untouched otherwise.
    EXPECT_EQ(s.pixel(2, 2), mode == OPAQUE ? 0xFF0000u : 0xFFFFFFu) << mode;
    EXPECT_EQ(s.pixel(2 + cell.cx, 2), 0xFFFFFFu) << mode;  // just past the cell
    EXPECT_EQ(s.pixel(2, 2 + cell.cy), 0xFFFFFFu) << mode;  // just below it
    bool ink = false, blended = false;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) {
        ink |= s.pixel(x, y) == 0x13579B;
        blended |=
            s.pixel(x, y) != 0x13579B && s.pixel(x, y) != 0xFF0000 && s.pixel(x, y) != 0xFFFFFF;
      }
    EXPECT_TRUE(ink) << mode;  // full-coverage pixels take the text colour
    EXPECT_TRUE(blended) << mode;  // and the edges are anti-aliased
  }
}

// An edge pixel of a glyph mixes the ink into what is under it by the
// glyph's coverage there, rounded to nearest: white on black shows the
// coverage itself, and any other ink on any other ground follows from it.
TEST_F(TextTest, EdgePixelsBlendTheInkByTheGlyphsCoverage) {
  auto draw_on = [&](COLORREF ground, COLORREF ink) {
    HDC dc = make_dc(80, 50, ground);
    SelectObject(dc, make_font(-30));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    RECT rect{2, 2, 80, 50};
    DrawTextW(dc, L"Ag", -1, &rect, DT_SINGLELINE);
    gdi::Surface drawn = pixels(dc);
    DeleteDC(dc);
    return drawn;
  };
  const gdi::Surface coverage = draw_on(RGB(0, 0, 0), RGB(255, 255, 255));
  const gdi::Pixel ground = 0x204060, ink = 0xE1579B;
  const gdi::Surface drawn = draw_on(RGB(0x20, 0x40, 0x60), RGB(0xE1, 0x57, 0x9B));
  int partial = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const uint32_t a = coverage.pixel(x, y) & 0xFF;
      partial += a > 0 && a < 255;
      gdi::Pixel want = 0;
      for (int shift : {16, 8, 0}) {
        const uint32_t over = (ink >> shift) & 0xFF, under = (ground >> shift) & 0xFF;
        want |= ((over * a + under * (255 - a) + 127) / 255) << shift;
      }
      ASSERT_EQ(drawn.pixel(x, y), want) << x << "," << y << " coverage " << a;
    }
  EXPECT_GT(partial, 20);
}

// Tahoma by its fitted fonts, every other name by the system face; the
// stock font follows the screen's dpi.
TEST_F(TextTest, EachFaceNameIsServedByItsFittedFont) {
  struct Case {
    const wchar_t* face;
    LONG weight;
    const char* served;
  };
  const Case cases[] = {
      {L"Tahoma", FW_NORMAL, "PT Sans"},
      {L"TAHOMA", FW_BOLD, "PT Sans Narrow Bold"},
      {L"System", FW_NORMAL, "Liberation Sans"},
      {L"MS Sans Serif", FW_DONTCARE, "Liberation Sans"},
      {L"", FW_NORMAL, "Liberation Sans"},
      {L"No Such Face", FW_SEMIBOLD, "Liberation Sans Bold"},
      {L"Tahomax", FW_NORMAL, "Liberation Sans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gdi::font_face(make_font(-12, c.weight, c.face)), c.served);
  }
  EXPECT_EQ(gdi::font_face(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))), "Liberation Sans");
  EXPECT_EQ(gdi::font_pixel_size(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))), 12);
  EXPECT_EQ(gdi::font_pixel_size(make_font(-10)), 10);
  EXPECT_EQ(gdi::font_pixel_size(make_font(0)), 12);
  // A positive height is the cell: ascent plus descent, so a smaller em.
  EXPECT_LT(gdi::font_pixel_size(make_font(14)), 14);

  // On the 192-dpi screen the stock font, and a LOGFONTW's default size,
  // are twice as large; an explicit size stays as asked.
  gdi::GdiScope large({480, 640, 192});
  EXPECT_EQ(gdi::font_pixel_size(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))), 24);
  EXPECT_EQ(gdi::font_pixel_size(make_font(0)), 24);
  EXPECT_EQ(gdi::font_pixel_size(make_font(-10)), 10);
  // A new DC starts with it.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT other = make_font(-10);
  EXPECT_EQ(gdi::font_pixel_size(static_cast<HFONT>(SelectObject(dc, other))), 24);
  DeleteDC(dc);
  DeleteObject(other);
}

TEST_F(TextTest, MetricsAreSane) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, make_font(-20, FW_NORMAL, L"System"));
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GE(tm.tmHeight, 20);
  EXPECT_LE(tm.tmHeight, 26);
  EXPECT_GE(tm.tmAveCharWidth, 8);
  EXPECT_LE(tm.tmAveCharWidth, 14);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  EXPECT_EQ(tm.tmDefaultChar, 0xFFFD);  // what a character the face lacks draws as

  SIZE regular, bold, small;
  GetTextExtentPoint32W(dc, L"Kestrune", 8, &regular);
  SelectObject(dc, make_font(-20, FW_BOLD, L"System"));
  GetTextExtentPoint32W(dc, L"Kestrune", 8, &bold);
  SelectObject(dc, make_font(-10, FW_NORMAL, L"System"));
  GetTextExtentPoint32W(dc, L"Kestrune", 8, &small);
  EXPECT_GT(bold.cx, regular.cx);
  EXPECT_NEAR(small.cx * 2, regular.cx, 4);
  SIZE none;
  EXPECT_TRUE(GetTextExtentPoint32W(dc, L"", 0, &none));
  EXPECT_EQ(none.cx, 0);
}

}  // namespace
}  // namespace gdi_test
