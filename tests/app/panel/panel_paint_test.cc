// The status panel's painting: the text lines, the storage bars and their
// geometry, checked through the draw trace and the pixels on the screen.
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "app/panel/fixture.h"
#include "gdi/png.h"
#include "gdi/state.h"
#include "golden_allowance.h"
#include "support/error_line.h"

namespace panel_test {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The trace with the GDI objects named by role, not by their serial numbers
// (which follow allocation order, not behaviour): the program's brushes and
// font by their AppState names, the others by kind and order of first
// appearance ("dc1", "bitmap2").
std::vector<std::string> NamedTrace() {
  std::map<std::string, std::string> names;
  const std::pair<HGDIOBJ, const char*> roles[] = {{AppState.brUsed, "brUsed"},
                                                   {AppState.brWhite, "brWhite"},
                                                   {AppState.brBlack, "brBlack"},
                                                   {AppState.brSilver, "brSilver"},
                                                   {AppState.fontPanel, "fontPanel"}};
  {
    auto lock = gdi::lock_drawing();
    for (const auto& [handle, role] : roles) {
      const std::string described = gdi::describe_handle(*gdi::current(), handle);
      names[described.substr(0, described.find(' '))] = role;
    }
  }
  std::map<std::string, int> seen;  // per kind
  std::vector<std::string> out;
  for (const std::string& line : gdi::trace()) {
    std::string named;
    size_t from = 0;
    for (size_t hash; (hash = line.find('#', from)) != std::string::npos;) {
      // KIND#DIGITS, KIND one of the object kinds.
      size_t start = hash;
      while (start > from && std::islower(static_cast<unsigned char>(line[start - 1]))) --start;
      size_t stop = hash + 1;
      while (stop < line.size() && std::isdigit(static_cast<unsigned char>(line[stop]))) ++stop;
      const std::string kind = line.substr(start, hash - start);
      const bool object = stop > hash + 1 &&
                          (kind == "dc" || kind == "bitmap" || kind == "brush" || kind == "font");
      if (!object) {
        named += line.substr(from, hash + 1 - from);
        from = hash + 1;
        continue;
      }
      auto [name, added] = names.try_emplace(line.substr(start, stop - start), "");
      if (added) name->second = kind + std::to_string(++seen[kind]);
      named += line.substr(from, start - from) + name->second;
      from = stop;
    }
    out.push_back(named + line.substr(from));
  }
  return out;
}

// The named trace's lines that contain `part`.
std::string TraceWith(const std::string& part) {
  std::vector<std::string> lines;
  for (const std::string& line : NamedTrace())
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return Joined(lines);
}

// The texts drawn, one a line, in the order drawn.
std::string DrawnTexts() {
  std::string out;
  for (const std::string& line : gdi::trace()) {
    if (line.rfind("DrawTextW(", 0) != 0) continue;
    const size_t open = line.find('"'), close = line.rfind('"');
    out += line.substr(open + 1, close - open - 1) + "\n";
  }
  return out;
}

void SetRow(int i, const wchar_t* name, LONGLONG totalKB, LONGLONG freeKB) {
  wcscpy(AppState.storage[i].name, name);
  AppState.storage[i].totalKB = totalKB;
  AppState.storage[i].freeKB = freeKB;
}

class PanelPaintTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    device().battery().set_voltage(4012);
    device().battery().set_backup_percent(100);
    device().battery().set_backup_voltage(3000);
    OnBattery(45, 330);
  }
  void OnBattery(BYTE percent, LONG current) {
    device().battery().set_ac(AC_LINE_OFFLINE);
    device().battery().set_percent(percent);
    device().battery().set_current(current);
  }
  // Shows the panel and lets the window system paint it, tracing.
  void Paint() {
    device().ShowPanel(true);
    InvalidateRect(device().main(), nullptr, TRUE);
    gdi::clear_trace();
    gdi::set_trace(true);
    UpdateWindow(device().main());
    gdi::set_trace(false);
  }
};

// The whole paint of one row on the 480-wide panel, in the order drawn.
TEST_F(PanelPaintTest, OnePaintInOrder) {
  SetRow(0, L"Device Memory", 65024, 1536);  // 63.5 Mb, 1.5 Mb free
  Paint();
  EXPECT_EQ(Joined(NamedTrace()),
            "create_surface_dc(0,52, 0,52,480,640) = dc1\n"
            "CreateCompatibleDC(dc1) = dc2\n"
            "CreateCompatibleBitmap(dc1, 480,588) = bitmap1\n"
            "SelectObject(dc2, bitmap1) = bitmap2\n"
            "FillRect(dc2, 0,0,480,588, brWhite ffffff)\n"
            "SetTextColor(dc2, 000000)\n"
            "SetBkMode(dc2, TRANSPARENT)\n"
            "DrawTextW(dc2, \"Battery Voltage: 4.01V\", 10,100,480,30, VCENTER|SINGLELINE|NOCLIP)\n"
            "DrawTextW(dc2, \"Backup Battery Voltage: 3.00V\", 10,100,480,80, "
            "VCENTER|SINGLELINE|NOCLIP)\n"
            "DrawTextW(dc2, \"Backup Battery: 100%\", 10,100,480,130, VCENTER|SINGLELINE|NOCLIP)\n"
            "DrawTextW(dc2, \"Est. Time Left: 45.0 Min\", 10,100,480,180, "
            "VCENTER|SINGLELINE|NOCLIP)\n"
            "SetTextColor(dc2, 000000)\n"
            "DrawTextW(dc2, \"Device Memory [63.5Mb]\", 20,155,480,185, VCENTER|SINGLELINE)\n"
            "FillRect(dc2, 20,185,470,225, brBlack 000000)\n"
            "FillRect(dc2, 21,186,469,224, brSilver c0c0c0)\n"
            "FillRect(dc2, 22,187,457,223, brUsed 780e48)\n"
            "SetBkMode(dc2, TRANSPARENT)\n"
            "SelectObject(dc2, fontPanel) = font1\n"
            "SetTextColor(dc2, 000000)\n"
            "DrawTextW(dc2, \"1.5Mb free\", 27,187,463,223, RIGHT|VCENTER|SINGLELINE)\n"
            "SetTextColor(dc2, ffffff)\n"
            "DrawTextW(dc2, \"62.0Mb used\", 27,187,463,223, VCENTER|SINGLELINE)\n"
            "SelectObject(dc2, font1) = fontPanel\n"
            "BitBlt(dc1, 0,0,480,588, dc2, 0,0)\n"
            "SelectObject(dc2, bitmap2) = bitmap1\n"
            "DeleteDC(dc2)\n"
            "release_surface_dc(dc1)\n"
            "DeleteObject(bitmap1)\n");
  // The paint's own reading refreshes the snapshot.
  EXPECT_EQ(AppState.battCurrent, 330);
  EXPECT_EQ(AppState.backupVoltage, 3000u);
  EXPECT_EQ(AppState.backupPercent, 100u);
}

TEST_F(PanelPaintTest, TimeLeftLine) {
  struct Line {
    BYTE ac, percent;
    LONG current;
    const char* text;
  };
  const Line lines[] = {
      {AC_LINE_ONLINE, 45, 330, "Est. Time Left: 0.0 N/A - Charging"},
      {AC_LINE_UNKNOWN, 45, 330, "Est. Time Left: 0.0 N/A - Charging"},
      {AC_LINE_OFFLINE, 60, 220, "Est. Time Left: 1.5 Hr"},
      {AC_LINE_OFFLINE, 100, 550, "Est. Time Left: 1.0 Hr"},
      {AC_LINE_OFFLINE, 50, -200, "Est. Time Left: -82.5 Min"},
      {AC_LINE_OFFLINE, 50, 0, "Est. Time Left: unknown"},
  };
  for (const Line& line : lines) {
    device().battery().set_ac(line.ac);
    device().battery().set_percent(line.percent);
    device().battery().set_current(line.current);
    Paint();
    EXPECT_EQ(DrawnTexts(),
              "Battery Voltage: 4.01V\nBackup Battery Voltage: 3.00V\n"
              "Backup Battery: 100%\n" +
                  std::string(line.text) + "\n");
  }
}

// A computer has no backup battery: its unknown percent (255) is said to be
// unknown, not shown as a charge.
TEST_F(PanelPaintTest, AnUnknownBackupPercentIsShownAsUnknown) {
  const struct {
    BYTE percent;
    const char* line;
  } cases[] = {{100, "Backup Battery: 100%"},
               {0, "Backup Battery: 0%"},
               {BATTERY_PERCENTAGE_UNKNOWN, "Backup Battery: unknown"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(device().battery().set_backup_percent(c.percent));
    Paint();
    EXPECT_NE(DrawnTexts().find(std::string("\n") + c.line + "\n"), std::string::npos)
        << DrawnTexts();
  }
}

// Rows at a pitch of 85 from y 150 (large taskbar) or 50 from 130 (small);
// a row never measured keeps its slot, so the row below stays in place.
TEST_F(PanelPaintTest, RowGeometryOnBothScreens) {
  struct Geometry {
    Screen screen;
    const char* frames;  // the black bar frames, one a drawn row
    const char* captions;
  };
  const Geometry sizes[] = {
      {kLargeScreen,
       "FillRect(dc2, 20,185,470,225, brBlack 000000)\n"
       "FillRect(dc2, 20,355,470,395, brBlack 000000)\n",
       "20,155,480,185\n20,325,480,355\n"},
      {kSmallScreen,
       "FillRect(dc2, 20,160,230,185, brBlack 000000)\n"
       "FillRect(dc2, 20,260,230,285, brBlack 000000)\n",
       "20,135,240,165\n20,235,240,265\n"},
  };
  for (const Geometry& size : sizes) {
    SCOPED_TRACE(size.captions);
    Start(size.screen);
    SetRow(0, L"Device Memory", 65024, 1536);
    SetRow(2, L"SD Card", 2048, 1024);  // row 1 was never measured
    AppState.storageCount = 3;
    Paint();
    EXPECT_EQ(TraceWith("brBlack"), size.frames);
    std::string captions;
    for (const std::string& line : gdi::trace()) {
      if (line.find("Mb]\"") == std::string::npos) continue;
      const size_t at = line.find("\", ") + 3;
      captions += line.substr(at, line.find(", ", at) - at) + "\n";
    }
    EXPECT_EQ(captions, size.captions);
  }
}

// Rows at and past the count are not drawn, whatever they hold.
TEST_F(PanelPaintTest, OnlyRowsInUseAreDrawn) {
  SetRow(0, L"Device Memory", 65024, 1536);
  SetRow(1, L"Old Card", 2048, 1024);
  AppState.storageCount = 1;
  Paint();
  EXPECT_EQ(TraceWith("Mb]"),
            "DrawTextW(dc2, \"Device Memory [63.5Mb]\", 20,155,480,185, "
            "VCENTER|SINGLELINE)\n");
}

// Rows of the screen holding dark text pixels left of the bars' column,
// as [first, last] runs.
std::vector<std::pair<int, int>> DarkRuns(const gdi::Surface& picture, int from, int to,
                                          int* leftmost) {
  std::vector<std::pair<int, int>> runs;
  *leftmost = picture.width();
  for (int y = from; y < to; ++y) {
    bool dark = false;
    for (int x = 0; x < picture.width(); ++x) {
      if ((picture.pixel(x, y) & 0xFF) < 0x80) {
        dark = true;
        *leftmost = std::min(*leftmost, x);
      }
    }
    if (!dark) continue;
    if (!runs.empty() && runs.back().second == y - 1)
      runs.back().second = y;
    else
      runs.push_back({y, y});
  }
  return runs;
}

// The four lines stand whole, 25 pixels apart, centred at y 65, 90, 115 and
// 140 and starting at x 10.
TEST_F(PanelPaintTest, TextLinesOnTheScreen) {
  Paint();
  const gdi::Surface picture = device().Screenshot();
  int leftmost = 0;
  const auto runs = DarkRuns(picture, 40, 160, &leftmost);
  ASSERT_EQ(runs.size(), 4u);
  const int centres[] = {65, 90, 115, 140};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR((runs[k].first + runs[k].second) / 2.0, centres[k], 2.5);
    EXPECT_GE(runs[k].second - runs[k].first, 8);  // whole glyphs, not a clipped sliver
  }
  EXPECT_GE(leftmost, 10);
  EXPECT_LE(leftmost, 12);
}

// The panel with three cards, compared with a picture of it on each screen.
TEST_F(PanelPaintTest, GoldenPanelWithThreeCards) {
  struct Golden {
    Screen screen;
    const char* file;
  };
  for (const Golden golden :
       {Golden{kLargeScreen, "app_panel_vga.png"}, Golden{kSmallScreen, "app_panel_qvga.png"}}) {
    SCOPED_TRACE(golden.file);
    Start(golden.screen);
    device().battery().set_voltage(4012);
    device().battery().set_backup_voltage(3000);
    OnBattery(45, 330);
    ASSERT_EQ(test_support::error_line(device().storage().add_card("CF Card", 65536, 49152)), "");
    ASSERT_EQ(test_support::error_line(device().storage().add_card("SD Card", 1000, 250)), "");
    ASSERT_EQ(test_support::error_line(device().storage().add_card("Storage Card", 4096, 4096)),
              "");
    device().Tick();
    ASSERT_EQ(AppState.storageCount, 4);
    Paint();
    const gdi::Surface picture = device().Screenshot();
    const std::string path = std::string(KESTRUNE_GOLDEN_DIR "/") + golden.file;
    if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
      ASSERT_EQ(test_support::error_line(gdi::write_png(picture, path)), "");
    }
    const auto expected = gdi::read_png(path);
    ASSERT_TRUE(expected) << test_support::error_line(expected)
                          << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
    // Glyph edges may move a little between FreeType versions; the bars,
    // colours and positions may not.
    const gdi::Comparison result = gdi::compare(picture, *expected, 40, kGoldenAllowedPixels);
    EXPECT_TRUE(result.matches) << result.summary;
  }
}

// One bar drawn alone into a 480-wide memory DC.
class StorageBarTest : public PanelPaintTest {
 protected:
  void SetUp() override {
    PanelPaintTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(nullptr, 480, 100);
    previous_ = SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
    PanelPaintTest::TearDown();
  }
  void Draw(LONGLONG totalKB, LONGLONG freeKB, const wchar_t* name = L"SD Card", int right = 480) {
    RECT all{0, 0, 480, 100};
    FillRect(dc_, &all, AppState.brWhite);
    gdi::clear_trace();
    gdi::set_trace(true);
    DrawStorageBar(dc_, 10, 0, right, name, totalKB, freeKB);
    gdi::set_trace(false);
  }
  gdi::Pixel At(int x, int y) { return gdi::surface_of(dc_)->pixel(x, y); }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

constexpr gdi::Pixel kUsed = 0x780E48, kSilver = 0xC0C0C0, kBlack = 0, kWhite = 0xFFFFFF;

// Large taskbar: frame 20..470 x 35..75, inner 22..468 (446 wide): the used part ends at
// 22 + 446 x used / total, and never past the inner edge.
TEST_F(StorageBarTest, UsedPartScalesWithinTheInnerBar) {
  struct Bar {
    LONGLONG totalKB, freeKB;
    const char* used;  // the used part's FillRect, "" when none is drawn
    int usedRight;
  };
  const Bar bars[] = {
      {1000, 250, "22,37,356,73", 356},  // three quarters used
      {1000, 1000, "22,37,22,73", 22},  // nothing used
      {1000, 0, "22,37,468,73", 468},  // full
      {0, 0, "", 22},  // no size: no used part, no fault
  };
  for (const Bar& bar : bars) {
    SCOPED_TRACE(bar.used);
    Draw(bar.totalKB, bar.freeKB);
    EXPECT_EQ(
        TraceWith("FillRect"),
        std::string("FillRect(dc1, 20,35,470,75, brBlack 000000)\n"
                    "FillRect(dc1, 21,36,469,74, brSilver c0c0c0)\n") +
            (*bar.used ? "FillRect(dc1, " + std::string(bar.used) + ", brUsed 780e48)\n" : ""));
    EXPECT_EQ(At(20, 35), kBlack);
    EXPECT_EQ(At(469, 74), kBlack);
    EXPECT_EQ(At(21, 36), kSilver);
    EXPECT_EQ(At(467, 38), bar.usedRight == 468 ? kUsed : kSilver);
    if (bar.usedRight > 22) {
      EXPECT_EQ(At(22, 38), kUsed);
      EXPECT_EQ(At(bar.usedRight - 1, 38), kUsed);
    } else {
      EXPECT_EQ(At(22, 38), kSilver);
    }
    EXPECT_EQ(At(bar.usedRight, 38), kSilver);  // the inset, or the unused part
  }
}

TEST_F(StorageBarTest, CaptionAndFigures) {
  Draw(65024, 1536, L"Device Memory");
  EXPECT_EQ(DrawnTexts(), "Device Memory [63.5Mb]\n1.5Mb free\n62.0Mb used\n");
  // Transparent from here on; the DC's own font back.
  EXPECT_EQ(TraceWith("SetBkMode"), "SetBkMode(dc1, TRANSPARENT)\n");
  EXPECT_EQ(TraceWith("SelectObject"),
            "SelectObject(dc1, fontPanel) = font1\nSelectObject(dc1, font1) = fontPanel\n");
  // The used figure is white on the used part, the free one black on silver.
  bool white_on_used = false, black_on_silver = false;
  for (int y = 37; y < 73; ++y) {
    for (int x = 27; x < 120; ++x) white_on_used |= At(x, y) == kWhite;
    for (int x = 380; x < 463; ++x) black_on_silver |= At(x, y) == kBlack;
  }
  EXPECT_TRUE(white_on_used);
  EXPECT_TRUE(black_on_silver);
}

// The longest card name: the caption keeps its size and fits its buffer,
// and nothing is drawn past the row's right edge.
TEST_F(StorageBarTest, LongNameIsCutToFit) {
  const std::wstring name(254, L'W');
  Draw(2048, 1024, name.c_str(), 400);
  const std::string caption = DrawnTexts().substr(0, DrawnTexts().find('\n'));
  EXPECT_EQ(caption.size(), 255u);
  EXPECT_EQ(caption.substr(caption.size() - 9), "W [2.0Mb]");
  bool drawn = false;
  for (int y = 0; y < 100; ++y) {
    drawn |= At(399, y) != kWhite;
    for (int x = 400; x < 480; ++x) ASSERT_EQ(At(x, y), kWhite) << x << "," << y;
  }
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace panel_test
