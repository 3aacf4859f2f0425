// The indicator in the taskbar of the running executable, on both screens,
// and its repaint when the taskbar's colour changes.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/kestrune_run.h"
#include "gdi/png.h"
#include "golden_allowance.h"
#include "support/error_line.h"
#include "support/temp_folder.h"

namespace e2e {
namespace {

using test_support::TempFolder;

struct Box {
  int left, top, right, bottom;
};

// The first child of the taskbar in a window list: the indicator.
Box indicator_box(const std::string& windows) {
  Box box{0, 0, 0, 0};
  const size_t taskbar = windows.find(" HHTaskBar ");
  const size_t child = windows.find("\n  0x", taskbar);
  const size_t line_end = windows.find('\n', child + 1);
  const size_t rect = windows.rfind("\" ", line_end);
  if (taskbar == std::string::npos || child == std::string::npos || rect == std::string::npos)
    return box;
  std::sscanf(windows.c_str() + rect + 2, "%d,%d,%d,%d", &box.left, &box.top, &box.right,
              &box.bottom);
  return box;
}

// Pixels of `colour` inside `box` (clipped to the taskbar's height).
int count_colour(const gdi::Surface& shot, Box box, int taskbar_height, uint32_t colour) {
  int n = 0;
  for (int y = box.top; y < std::min(box.bottom, taskbar_height); ++y)
    for (int x = box.left; x < box.right; ++x)
      if (shot.pixel(x, y) == colour) ++n;
  return n;
}

struct ScreenCase {
  const char* option;
  int taskbar_height;
  const char* golden;
};

class Indicator : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(Indicator, ShowsInTheTaskbarAndTakesTheNewColour) {
  const ScreenCase& screen = GetParam();
  TempFolder temp;
  KestruneRun device(temp.path(), {"--screen", screen.option});
  device.ok("power percent 57");
  // A refresh of the indicator picks the figure up.
  device.ok("clock advance 5000");
  const Box box = indicator_box(device.ok("windows"));
  ASSERT_GT(box.right, box.left);

  const std::string path = temp.path() + "/shot.png";
  device.ok("screenshot " + path);
  const auto shot = gdi::read_png(path);
  ASSERT_TRUE(shot);
  const std::string golden = std::string(KESTRUNE_GOLDEN_DIR "/") + screen.golden;
  if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_EQ(test_support::error_line(gdi::write_png(*shot, golden)), "");
  }
  const auto expected = gdi::read_png(golden);
  ASSERT_TRUE(expected) << test_support::error_line(expected)
                        << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
  const gdi::Comparison same = gdi::compare(*shot, *expected, 40, kGoldenAllowedPixels);
  EXPECT_TRUE(same.matches) << same.summary;

  // The indicator's background is the taskbar's colour, before and after
  // the theme changes.
  const uint32_t old_colour = 0x103070, new_colour = 0x204060;
  const int background = count_colour(*shot, box, screen.taskbar_height, old_colour);
  EXPECT_GT(background, 0);
  device.ok("theme taskbar-colour 204060");
  device.ok("clock advance 5000");  // the next refresh tick repaints the indicator
  device.ok("screenshot " + path);
  const auto themed = gdi::read_png(path);
  ASSERT_TRUE(themed);
  EXPECT_EQ(count_colour(*themed, box, screen.taskbar_height, old_colour), 0);
  EXPECT_EQ(count_colour(*themed, box, screen.taskbar_height, new_colour), background);
}

INSTANTIATE_TEST_SUITE_P(BothScreens, Indicator,
                         ::testing::Values(ScreenCase{"qvga", 26, "e2e_indicator_qvga.png"},
                                           ScreenCase{"vga", 52, "e2e_indicator_vga.png"}),
                         [](const auto& info) { return std::string(info.param.option); });

}  // namespace
}  // namespace e2e
