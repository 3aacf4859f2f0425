// FillRect and BitBlt, pixel by pixel on tiny bitmaps.
#include <climits>
#include <map>

#include "gdi_fixture.h"

namespace gdi_test {
namespace {

using DrawTest = GdiTest;

TEST_F(DrawTest, FillRectClipsToTheBitmap) {
  struct Case {
    RECT rect;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 1, 3, 3}, "......\n.##...\n.##...\n......\n"},  // right and bottom exclusive
      {{-2, -2, 2, 1}, "##....\n......\n......\n......\n"},  // off the top left
      {{4, 2, 9, 9}, "......\n......\n....##\n....##\n"},  // off the bottom right
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "######\n######\n######\n######\n"},
      {{6, 0, 9, 4}, "......\n......\n......\n......\n"},  // wholly outside
      {{2, 2, 2, 4}, "......\n......\n......\n......\n"},  // empty
      {{4, 3, 2, 1}, "......\n......\n......\n......\n"},  // inverted: nothing
  };
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (const Case& c : cases) {
    HDC dc = make_dc(6, 4);
    EXPECT_NE(FillRect(dc, &c.rect, black), 0);
    EXPECT_EQ(picture(pixels(dc)), c.expected) << rect_text(c.rect);
    DeleteDC(dc);
  }
}

TEST_F(DrawTest, FillRectPaintsTheBrushColourAndTheNullBrushNothing) {
  HDC dc = make_dc(3, 1);
  RECT left{0, 0, 1, 1}, middle{1, 0, 2, 1}, all{0, 0, 3, 1};
  FillRect(dc, &left, CreateSolidBrush(RGB(0x12, 0x34, 0x56)));
  FillRect(dc, &middle, CreateSolidBrush(RGB(0, 0, 255)));
  EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
  EXPECT_EQ(pixels(dc).pixel(0, 0), 0x123456u);  // stored as 0x00RRGGBB
  EXPECT_EQ(picture(pixels(dc)), "?b.\n");
}

// Each stock brush fills with its own grey; the null brush fills nothing.
TEST_F(DrawTest, StockBrushesFillWithTheirGreys) {
  struct Case {
    int brush;
    gdi::Pixel pixel;
  };
  const Case cases[] = {{WHITE_BRUSH, 0xFFFFFF},  {LTGRAY_BRUSH, 0xC0C0C0}, {GRAY_BRUSH, 0x808080},
                        {DKGRAY_BRUSH, 0x404040}, {BLACK_BRUSH, 0x000000},  {NULL_BRUSH, 0x123456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brush);
    HDC dc = make_dc(2, 1, RGB(0x12, 0x34, 0x56));
    const RECT all{0, 0, 2, 1};
    EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(c.brush))), 0);
    EXPECT_EQ(pixels(dc).pixel(1, 0), c.pixel);
    DeleteDC(dc);
  }
}

TEST_F(DrawTest, FillRectOnASurfaceDcNearTheCoordinateLimits) {
  auto screen = std::make_shared<gdi::Surface>(3, 2, 0xFFFFFF);
  // An origin this far out cannot overflow a rectangle's coordinates.
  HDC dc = gdi::create_surface_dc(screen, {INT_MIN + 1, 0}, {0, 0, 3, 2});
  RECT huge{INT_MAX - 5, 0, INT_MAX, 1};
  FillRect(dc, &huge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(picture(*screen), "...\n...\n");
  gdi::set_surface_dc_view(dc, {0, 0}, {0, 0, 3, 2});
  RECT everything{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  FillRect(dc, &everything, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(picture(*screen), "###\n###\n");
  gdi::release_surface_dc(dc);
}

class BlitTest : public GdiTest {
 protected:
  // A 3x2 source: r g b / # . r
  HDC make_source() {
    HDC src = make_dc(3, 2);
    gdi::Surface& s = pixels(src);
    s.set_pixel(0, 0, 0xFF0000);
    s.set_pixel(1, 0, 0x00FF00);
    s.set_pixel(2, 0, 0x0000FF);
    s.set_pixel(0, 1, 0x000000);
    s.set_pixel(2, 1, 0xFF0000);
    return src;
  }
};

TEST_F(BlitTest, BitBltCopiesClippedToSourceAndDestination) {
  struct Case {
    int x, y, width, height, src_x, src_y;
    const char* expected;
  };
  const Case cases[] = {
      {1, 1, 3, 2, 0, 0, ".....\n.rgb.\n.#.r.\n"},  // whole source
      {3, 0, 3, 2, 0, 0, "...rg\n...#.\n.....\n"},  // cut at the right edge
      {-1, -1, 3, 2, 0, 0, ".r...\n.....\n.....\n"},  // cut at the top left
      {0, 0, 5, 3, 1, 0, "gb...\n.r...\n.....\n"},  // more than the source has
      {0, 0, 3, 2, -1, -1, ".....\n.rg..\n.....\n"},  // source origin outside
      {0, 0, 0, 2, 0, 0, ".....\n.....\n.....\n"},  // nothing to copy
      {0, 0, 3, -2, 0, 0, ".....\n.....\n.....\n"},
  };
  HDC src = make_source();
  for (const Case& c : cases) {
    HDC dest = make_dc(5, 3);
    EXPECT_TRUE(BitBlt(dest, c.x, c.y, c.width, c.height, src, c.src_x, c.src_y, SRCCOPY));
    EXPECT_EQ(picture(pixels(dest)), c.expected)
        << c.x << "," << c.y << " " << c.width << "x" << c.height << " from " << c.src_x << ","
        << c.src_y;
    DeleteDC(dest);
  }
}

TEST_F(BlitTest, BitBltWithinOneBitmapHandlesOverlap) {
  HDC dc = make_source();
  EXPECT_TRUE(BitBlt(dc, 1, 0, 2, 2, dc, 0, 0, SRCCOPY));  // scroll right by one
  EXPECT_EQ(picture(pixels(dc)), "rrg\n##.\n");
  EXPECT_TRUE(BitBlt(dc, 0, 0, 2, 2, dc, 1, 0, SRCCOPY));  // and back left
  EXPECT_EQ(picture(pixels(dc)), "rgg\n#..\n");
}

// A copy within one surface whose source and destination overlap, in every
// direction: each pixel comes from where the source was before the copy.
// The same within one screen, between two of its windows' DCs.
TEST_F(BlitTest, BitBltWithinOneSurfaceOverlappingInEveryDirection) {
  // rgb.
  // #..g
  // b#r.
  // .gb#
  const char* start = "rgb.\n#..g\nb#r.\n.gb#\n";
  struct Case {
    const char* what;
    int x, y, src_x, src_y;  // a 3x3 copy
    const char* expected;
  };
  const Case cases[] = {
      {"down", 0, 1, 0, 0, "rgb.\nrgbg\n#...\nb#r#\n"},
      {"up", 0, 0, 0, 1, "#...\nb#rg\n.gb.\n.gb#\n"},
      {"right", 1, 0, 0, 0, "rrgb\n##..\nbb#r\n.gb#\n"},
      {"left", 0, 0, 1, 0, "gb..\n..gg\n#r..\n.gb#\n"},
      {"down right", 1, 1, 0, 0, "rgb.\n#rgb\nb#..\n.b#r\n"},
      {"up left", 0, 0, 1, 1, "..g.\n#r.g\ngb#.\n.gb#\n"},
  };
  auto paint = [&](gdi::Surface& s) {
    const std::map<char, gdi::Pixel> colour = {
        {'.', 0xFFFFFF}, {'#', 0x000000}, {'r', 0xFF0000}, {'g', 0x00FF00}, {'b', 0x0000FF}};
    for (int i = 0, x = 0, y = 0; start[i]; ++i, ++x) {
      if (start[i] == '\n') {
        ++y, x = -1;
        continue;
      }
      s.set_pixel(x, y, colour.at(start[i]));
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HDC dc = make_dc(4, 4);
    paint(pixels(dc));
    ASSERT_EQ(picture(pixels(dc)), start);
    EXPECT_TRUE(BitBlt(dc, c.x, c.y, 3, 3, dc, c.src_x, c.src_y, SRCCOPY));
    EXPECT_EQ(picture(pixels(dc)), c.expected);
    DeleteDC(dc);

    auto screen = std::make_shared<gdi::Surface>(4, 4, 0xFFFFFF);
    paint(*screen);
    HDC to = gdi::create_surface_dc(screen, {0, 0}, {0, 0, 4, 4});
    HDC from = gdi::create_surface_dc(screen, {0, 0}, {0, 0, 4, 4});
    EXPECT_TRUE(BitBlt(to, c.x, c.y, 3, 3, from, c.src_x, c.src_y, SRCCOPY));
    EXPECT_EQ(picture(*screen), c.expected);
    gdi::release_surface_dc(from);
    gdi::release_surface_dc(to);
  }
}

TEST_F(BlitTest, BitBltFromAMemoryDcOntoAWindowSurface) {
  HDC src = make_source();
  auto screen = std::make_shared<gdi::Surface>(5, 3, 0xFFFFFF);
  // The window starts at (1,1) and only its first two columns are visible.
  HDC window = gdi::create_surface_dc(screen, {1, 1}, {0, 0, 3, 3});
  EXPECT_TRUE(BitBlt(window, 0, 0, 3, 2, src, 0, 0, SRCCOPY));
  EXPECT_EQ(picture(*screen), ".....\n.rg..\n.#...\n");
  gdi::release_surface_dc(window);
}

TEST_F(BlitTest, ExcludedPartsOfAWindowSurfaceAreLeftAlone) {
  // A window over the whole 5x3 screen with a child at (1,1)-(3,2): neither
  // a fill nor a copy touches the child's pixels.
  auto screen = std::make_shared<gdi::Surface>(5, 3, 0xFFFFFF);
  HDC window = gdi::create_surface_dc(screen, {0, 0}, {0, 0, 5, 3}, {RECT{1, 1, 3, 2}});
  const RECT all{0, 0, 5, 3};
  EXPECT_TRUE(FillRect(window, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(picture(*screen), "#####\n#..##\n#####\n");
  HDC src = make_source();
  EXPECT_TRUE(BitBlt(window, 1, 0, 2, 2, src, 0, 0, SRCCOPY));  // "rg" over "#."
  EXPECT_EQ(picture(*screen), "#rg##\n#..##\n#####\n");
  gdi::release_surface_dc(window);
}

TEST(RectHelpersTest, RectArithmetic) {
  RECT r;
  ASSERT_TRUE(SetRect(&r, 10, 30, 230, 55));
  InflateRect(&r, -1, -1);
  const RECT expected{11, 31, 229, 54};
  EXPECT_TRUE(EqualRect(&r, &expected));
  OffsetRect(&r, -11, 9);
  EXPECT_EQ(rect_text(r), "0,40,218,63");
  // The left and top edges are inside, the right and bottom ones outside.
  for (const POINT p : {POINT{0, 40}, POINT{1, 41}, POINT{217, 62}})
    EXPECT_TRUE(PtInRect(&r, p)) << p.x << "," << p.y;
  for (const POINT p : {POINT{218, 40}, POINT{0, 63}, POINT{-1, 40}, POINT{0, 39}})
    EXPECT_FALSE(PtInRect(&r, p)) << p.x << "," << p.y;
  RECT other{100, 0, 300, 50}, both;
  EXPECT_TRUE(IntersectRect(&both, &r, &other));
  EXPECT_EQ(rect_text(both), "100,40,218,50");
  RECT far{500, 500, 600, 600};
  EXPECT_FALSE(IntersectRect(&both, &r, &far));
  EXPECT_TRUE(IsRectEmpty(&both));
  EXPECT_EQ(rect_text(both), "0,0,0,0");
  EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(EqualRect(&r, nullptr));
}

}  // namespace
}  // namespace gdi_test
