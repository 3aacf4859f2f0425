// PNG files: round trips, failures, the tolerance comparison and a golden
// picture of a small indicator-like scene.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gdi/png.h"
#include "gdi_fixture.h"
#include "golden_allowance.h"
#include "support/error_line.h"
#include "support/temp_folder.h"

namespace gdi_test {
namespace {

namespace fs = std::filesystem;

class PngTest : public GdiTest {
 protected:
  std::string path(const char* name) { return folder_.file(name); }
  test_support::TempFolder folder_{"kestrune-png"};
};

TEST_F(PngTest, WriteThenReadGivesTheSamePixels) {
  gdi::Surface s(3, 2);
  s.set_pixel(0, 0, 0xFF0000);
  s.set_pixel(1, 0, 0x123456);
  s.set_pixel(2, 1, 0xFFFFFF);
  // Files and links beside the target, such as one of the name a fixed
  // temporary name would take, are left as they are.
  std::ofstream(path("notes.txt")) << "keep";
  fs::create_symlink(path("notes.txt"), path("a.png.tmp"));
  ASSERT_EQ(test_support::error_line(gdi::write_png(s, path("a.png"))), "");
  EXPECT_TRUE(fs::is_symlink(path("a.png.tmp")));
  std::string kept;
  std::ifstream(path("notes.txt")) >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 3);
  EXPECT_FALSE(fs::is_symlink(path("a.png")));
  EXPECT_EQ(fs::status(path("a.png")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  const auto back = gdi::read_png(path("a.png"));
  ASSERT_TRUE(back) << test_support::error_line(back);
  EXPECT_EQ(*back, s);
}

TEST_F(PngTest, FailuresAreReported) {
  const auto missing = gdi::read_png(path("missing.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            kernel::Error(ERROR_FILE_NOT_FOUND,
                          "cannot open " + path("missing.png") + ": No such file or directory"));

  std::ofstream(path("junk.png")) << "not a picture at all";
  const auto junk = gdi::read_png(path("junk.png"));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), kernel::Error(ERROR_BADDB, path("junk.png") + " is not a readable PNG"));

  // A real PNG cut short.
  ASSERT_EQ(
      test_support::error_line(gdi::write_png(gdi::Surface(40, 40, 0x123456), path("whole.png"))),
      "");
  fs::resize_file(path("whole.png"), fs::file_size(path("whole.png")) / 2);
  const auto cut = gdi::read_png(path("whole.png"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code(), static_cast<DWORD>(ERROR_BADDB));

  const kernel::Status unwritable = gdi::write_png(gdi::Surface(2, 2), path("no/such/dir/x.png"));
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(),
            kernel::Error(ERROR_FILE_NOT_FOUND, "cannot write " + path("no/such/dir/x.png") +
                                                    ": No such file or directory"));
  const kernel::Status empty = gdi::write_png(gdi::Surface(0, 0), path("empty.png"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(fs::exists(path("empty.png")));
}

// The sizes written and read: a side from 1 to 16384 pixels; an empty
// surface is not written, a file with a longer side not read.
TEST_F(PngTest, SidesFromOneTo16384Pixels) {
  struct Case {
    int width, height;
    DWORD written;  // 0: written
    bool read;
  } cases[] = {{1, 1, 0, true},
               {16384, 1, 0, true},
               {1, 16384, 0, true},
               {16385, 1, 0, false},
               {0, 3, ERROR_INVALID_PARAMETER, false},
               {3, 0, ERROR_INVALID_PARAMETER, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string file = path("side.png");
    fs::remove(file);
    const kernel::Status written = gdi::write_png(gdi::Surface(c.width, c.height, 0x204060), file);
    ASSERT_EQ(written ? 0u : written.error().code(), c.written);
    if (!written) continue;
    const auto back = gdi::read_png(file);
    EXPECT_EQ(static_cast<bool>(back), c.read);
    if (back) {
      EXPECT_EQ(*back, gdi::Surface(c.width, c.height, 0x204060));
    } else {
      EXPECT_EQ(back.error().code(), static_cast<DWORD>(ERROR_BADDB));
    }
  }
}

TEST(PngCompareTest, ToleranceAndAllowance) {
  gdi::Surface expected(4, 1, 0x808080);
  gdi::Surface actual = expected;
  actual.set_pixel(0, 0, 0x848080);  // off by 4 in red
  actual.set_pixel(1, 0, 0x80807f);  // off by 1 in blue
  struct Case {
    int tolerance;
    size_t allowed;
    size_t differing;
    bool matches;
  };
  const Case cases[] = {
      {0, 0, 2, false}, {0, 2, 2, true}, {1, 0, 1, false}, {1, 1, 1, true}, {4, 0, 0, true}};
  for (const Case& c : cases) {
    const gdi::Comparison result = gdi::compare(actual, expected, c.tolerance, c.allowed);
    EXPECT_EQ(result.differing, c.differing) << c.tolerance << " " << c.allowed;
    EXPECT_EQ(result.matches, c.matches) << result.summary;
    EXPECT_EQ(result.worst_channel, 4);
  }
  // The summary names the first pixel that differs, when one does.
  EXPECT_EQ(gdi::compare(actual, expected, 0, 0).summary,
            "2 pixels differ by more than 0 (allowed 0), worst channel difference 4, first at 0,0");
  EXPECT_EQ(gdi::compare(actual, expected, 4, 0).summary,
            "0 pixels differ by more than 4 (allowed 0), worst channel difference 4");
  const gdi::Comparison same = gdi::compare(expected, expected, 0, 0);
  EXPECT_EQ(same.summary, "0 pixels differ by more than 0 (allowed 0), worst channel difference 0");
  EXPECT_TRUE(same.matches);
  const gdi::Comparison sizes = gdi::compare(gdi::Surface(4, 2), expected, 255, 100);
  EXPECT_FALSE(sizes.matches);
  EXPECT_EQ(sizes.summary, "size 4x2, expected 4x1");
}

// The indicator's picture at 57 % on batteries, small taskbar: background,
// red gauge with its blue fill, white percent and status lines.
gdi::Surface paint_scene() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 35, 25);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  HBRUSH back = CreateSolidBrush(RGB(0x10, 0x40, 0x90));
  HBRUSH red = CreateSolidBrush(RGB(192, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 192));
  RECT all{0, 0, 35, 25}, tip{32, 15, 34, 20}, body{1, 13, 32, 22},
      fill{2, 14, 2 + 29 * 57 / 100, 21};
  FillRect(dc, &all, back);
  FillRect(dc, &tip, red);
  FillRect(dc, &body, red);
  FillRect(dc, &fill, blue);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HGDIOBJ old_font = SelectObject(dc, make_font(-10));
  RECT percent{0, 8, 35, 26};
  DrawTextW(dc, L"57%", 3, &percent, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(dc, make_font(-12, FW_BOLD));
  RECT status{0, -3, 35, 15};
  DrawTextW(dc, L"2:15", 4, &status, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(dc, old_font);
  gdi::Surface picture = *gdi::surface_of(dc);
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture;
}

TEST_F(PngTest, GoldenIndicatorScene) {
  const gdi::Surface scene = paint_scene();
  const std::string golden = KESTRUNE_GOLDEN_DIR "/gdi_indicator_scene.png";
  if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_EQ(test_support::error_line(gdi::write_png(scene, golden)), "");
  }
  const auto expected = gdi::read_png(golden);
  ASSERT_TRUE(expected) << test_support::error_line(expected)
                        << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
  // Glyph edges may move a little between FreeType versions; the shapes,
  // colours and positions may not.
  const gdi::Comparison result = gdi::compare(scene, *expected, 40, kGoldenAllowedPixels);
  EXPECT_TRUE(result.matches) << result.summary;
  // The gauge is exact whatever the fonts do.
  EXPECT_EQ(scene.pixel(33, 16), 0xC00000u);
  EXPECT_EQ(scene.pixel(3, 14), 0x0000C0u);  // the fill, left of the text
  EXPECT_EQ(scene.pixel(31, 21), 0xC00000u);  // the body, right of the text
}

}  // namespace
}  // namespace gdi_test
