// The tray's icon: what the indicator shows, read from its paint, and the
// panel's images drawn from it at each size, measured from their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/indicator_face.h"
#include "display/tray_icon.h"

namespace host {
namespace {

constexpr uint32_t kRed = 0xC00000, kGreen = 0x00FF00;

gdi::DrawnFill fill(LONG l, LONG t, LONG r, LONG b, COLORREF c) { return {{l, t, r, b}, c}; }
gdi::DrawnText text(const wchar_t* s) {
  return {s, {0, 0, 10, 10}, DT_SINGLELINE, RGB(255, 255, 255), "PT Sans", 10};
}

TEST(IndicatorFace, IsReadFromWhatTheIndicatorsPaintDrew) {
  // The indicator's paints as its styles draw them on the large taskbar:
  // the erase, the background, the gauge's tip, body and level, the
  // percent and the status.
  const gdi::DrawnFill erase = fill(0, 0, 56, 40, RGB(255, 255, 255));
  const gdi::DrawnFill back = fill(0, 0, 56, 40, RGB(0x10, 0x30, 0x70));
  gdi::Drawing style2{{erase, back, fill(53, 26, 55, 38, RGB(192, 0, 0)),
                       fill(1, 24, 53, 40, RGB(192, 0, 0)), fill(2, 25, 27, 39, RGB(0, 0, 192))},
                      {text(L"57%"), text(L"2.1H")}};
  EXPECT_EQ(read_indicator_face(style2, 56, 40), (IndicatorFace{57, "2.1H", kRed}));
  // On external power, at 0%: an empty level, still a gauge.
  gdi::Drawing charging{{erase, back, fill(53, 26, 55, 38, RGB(0, 255, 0)),
                         fill(1, 24, 53, 40, RGB(0, 255, 0)), fill(2, 25, 2, 39, RGB(0, 0, 192))},
                        {text(L"0%"), text(L"CHRG")}};
  EXPECT_EQ(read_indicator_face(charging, 56, 40), (IndicatorFace{0, "CHRG", kGreen}));
  // Style 3: texts without a gauge; style 1: the percent alone.
  EXPECT_EQ(read_indicator_face({{erase, back}, {text(L"100%"), text(L"45.0M")}}, 56, 40),
            (IndicatorFace{100, "45.0M", std::nullopt}));
  EXPECT_EQ(read_indicator_face({{back}, {text(L"80%")}}, 35, 25),
            (IndicatorFace{80, "", std::nullopt}));
  // Before the first reading: the background alone.
  EXPECT_EQ(read_indicator_face({{erase, back}, {}}, 35, 25), IndicatorFace{});
  EXPECT_EQ(read_indicator_face({}, 35, 25), IndicatorFace{});
  // Texts that only look like a percent are status lines.
  EXPECT_EQ(read_indicator_face({{}, {text(L"101%")}}, 35, 25).status, "101%");
  EXPECT_EQ(read_indicator_face({{}, {text(L"5 %")}}, 35, 25).percent, std::nullopt);
}

// An image as the drawer gives it, with what the tests measure in it.
struct Image {
  int size = 0;
  std::vector<uint32_t> argb;

  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * size + x]; }
  static int channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
  // Text is written white: a pixel at least 80% covered by a glyph is
  // brighter than anything else drawn (the rim, a grey gauge).
  bool ink(int x, int y) const {
    const uint32_t p = at(x, y);
    return (p >> 24) == 0xFF && channel(p, 16) >= 0xD0 && channel(p, 8) >= 0xD0 &&
           channel(p, 0) >= 0xD0;
  }
  // Rows holding ink, as bands of consecutive rows, top first.
  std::vector<std::pair<int, int>> ink_bands() const {
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < size; ++y) {
      bool any = false;
      for (int x = 0; x < size; ++x) any = any || ink(x, y);
      if (!any) continue;
      if (!bands.empty() && bands.back().second == y) {
        ++bands.back().second;
      } else {
        bands.push_back({y, y + 1});
      }
    }
    return bands;
  }
  // The height of the ink of the first glyph (from the left) in a band.
  int first_glyph_height(std::pair<int, int> band) const {
    int x = 0;
    const auto column_inked = [&](int col) {
      for (int y = band.first; y < band.second; ++y)
        if (ink(col, y)) return true;
      return false;
    };
    while (x < size && !column_inked(x)) ++x;
    int top = size, bottom = 0;
    for (; x < size && column_inked(x); ++x)
      for (int y = band.first; y < band.second; ++y)
        if (ink(x, y)) top = std::min(top, y), bottom = std::max(bottom, y + 1);
    return bottom - top;
  }
  // How much of the image is `colour`, by its green and red against the
  // other channels (the plate and the white text count as nothing).
  double amount_of(uint32_t colour) const {
    double total = 0;
    for (uint32_t p : argb) {
      const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
      const int strength = colour == kGreen ? g - std::max(r, b) : r - std::max(g, b);
      if ((p >> 24) == 0xFF && strength > 0) total += strength / 255.0;
    }
    return total;
  }
  bool shows(uint32_t colour) const { return amount_of(colour) > 4; }
  // The pixel over a background, as a panel shows it, by its luminance.
  int over(int x, int y, int background) const {
    const uint32_t p = at(x, y);
    const double a = (p >> 24) / 255.0;
    const double lum = 0.3 * channel(p, 16) + 0.59 * channel(p, 8) + 0.11 * channel(p, 0);
    return static_cast<int>(lum * a + background * (1 - a));
  }
};

class TrayIcon : public ::testing::Test {
 protected:
  Image draw(const IndicatorFace& face, int size) { return {size, drawer_.draw(face, size)}; }
  TrayIconDrawer drawer_;
};

// The indicator's forms: each percent, the status texts of each kind, the
// styles without a gauge or status, and the unknown form.
const IndicatorFace kForms[] = {
    {0, "--.-H", kRed},     {5, "45.0M", kRed},
    {57, "2.1H", kRed},     {99, "12.5H", kRed},
    {100, "CHRG", kGreen},  {100, "100.5H", kRed},
    {42, "", kRed},         {80, "CHRG", std::nullopt},
    {64, "", std::nullopt}, {},
};

std::string name(const IndicatorFace& face, int size) {
  return std::to_string(size) + "px " +
         (face.percent ? std::to_string(*face.percent) + "%" : std::string("unknown")) + " \"" +
         face.status + "\"";
}

TEST_F(TrayIcon, EverySizeIsSquareAndItsTextStaysInsideWithTallDigits) {
  for (const IndicatorFace& face : kForms) {
    for (int size : kTrayIconSizes) {
      SCOPED_TRACE(name(face, size));
      const Image image = draw(face, size);
      ASSERT_EQ(image.argb.size(), static_cast<size_t>(size * size));
      const auto bands = image.ink_bands();
      if (size < 22) {
        EXPECT_TRUE(bands.empty()) << "16 px: the gauge alone";
        continue;
      }
      // No glyph clipped: ink never reaches the rim or the edge.
      for (int i = 0; i < size; ++i)
        for (int edge : {0, 1, size - 2, size - 1})
          EXPECT_FALSE(image.ink(i, edge) || image.ink(edge, i)) << "ink at the edge, " << i;
      // The percent line is the last band; the status line, at 32 px in a
      // style that has one, is above it.
      ASSERT_FALSE(bands.empty());
      if (!face.percent) continue;  // "?", whose dot is a band of its own
      const size_t lines = size == 32 && !face.status.empty() ? 2 : 1;
      ASSERT_EQ(bands.size(), lines);
      EXPECT_GE(image.first_glyph_height(bands.back()), 9);
    }
  }
}

TEST_F(TrayIcon, TheGaugeIsFilledToThePercentInTheIndicatorsColour) {
  for (int size : kTrayIconSizes) {
    SCOPED_TRACE(std::to_string(size) + " px");
    const auto green = [&](int percent) {
      return draw({percent, "CHRG", kGreen}, size).amount_of(kGreen);
    };
    const double empty = green(0), full = green(100);
    ASSERT_GT(empty, 4);  // the frame alone
    for (int percent : {1, 25, 50, 75}) {
      const double level = (green(percent) - empty) / (full - empty);
      EXPECT_NEAR(level, percent / 100.0, 0.04) << percent << "%";
    }
    EXPECT_GT(green(1), empty);  // a level however low shows
    // The colour is the indicator's: red on batteries, green on external
    // power; none without a gauge, or with no percent to show.
    const Image red = draw({50, "2.1H", kRed}, size);
    EXPECT_TRUE(red.shows(kRed));
    EXPECT_FALSE(red.shows(kGreen));
    EXPECT_FALSE(draw({50, "CHRG", kGreen}, size).shows(kRed));
    for (const IndicatorFace& plain : {IndicatorFace{50, "CHRG", std::nullopt}, IndicatorFace{}}) {
      const Image image = draw(plain, size);
      EXPECT_FALSE(image.shows(kRed) || image.shows(kGreen));
    }
  }
}

TEST_F(TrayIcon, APlateOfItsOwnReadsOnDarkAndLightPanels) {
  for (int size : kTrayIconSizes) {
    SCOPED_TRACE(std::to_string(size) + " px");
    const Image image = draw({57, "2.1H", kRed}, size);
    const int middle = size / 2;
    // The rim stands out on a black panel, the plate inside it on a white one.
    EXPECT_GE(image.over(middle, 0, 0), 0x90);
    EXPECT_LE(image.over(middle, 1, 255), 0x40);
    EXPECT_LE(image.over(1, middle, 255), 0x40);
    // Rounded: the very corner lets the panel through.
    EXPECT_LT(image.at(0, 0) >> 24, 0x80u);
  }
}

TEST_F(TrayIcon, EachFormDrawsItsOwnPicture) {
  // What a glance tells apart: percent, status and colour each change the
  // picture at the sizes that show them.
  for (int size : kTrayIconSizes) {
    SCOPED_TRACE(std::to_string(size) + " px");
    const auto pixels = [&](const IndicatorFace& face) { return draw(face, size).argb; };
    EXPECT_NE(pixels({57, "2.1H", kRed}), pixels({58, "2.1H", kRed})) << "the level moves";
    EXPECT_NE(pixels({57, "2.1H", kRed}), pixels({57, "2.1H", kGreen}));
    EXPECT_NE(pixels({57, "", kRed}), pixels({}));
    if (size == 32) {
      EXPECT_NE(pixels({57, "2.1H", kRed}), pixels({57, "2.0H", kRed}));
    }
  }
}

}  // namespace
}  // namespace host
