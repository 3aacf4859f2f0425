// The indicator window: creation, message routing, painting geometry per
// style and taskbar size, the gauge's pixels, and the shell colour query.
#include <wchar.h>

#include <algorithm>

#include "indicator/indicator.h"
#include "indicator_device.h"

namespace indicator_test {
namespace {

using IndicatorTest = IndicatorDevice;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void SetStatus(const wchar_t* text) { wcsncpy(AppState.statusText, text, STATUS_TEXT_CHARS - 1); }

TEST_F(IndicatorTest, IsCreatedInTheTaskbarWithItsRightEdgeAtPosition) {
  struct Case {
    const Screen& screen;
    LONG position;
    RECT expected;
  } cases[] = {
      {kSmallScreen, 220, {185, 2, 220, 27}},
      {kSmallScreen, 100, {65, 2, 100, 27}},
      {kLargeScreen, 220, {170, 8, 220, 48}},
      {kLargeScreen, 460, {410, 8, 460, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen.name) + " position " + std::to_string(c.position));
    TearDown();
    Start(c.screen);
    Settings.Position = c.position;
    CreateIndicator();
    ASSERT_NE(AppState.hwndIndicator, nullptr);
    const RECT rect = IndicatorRect();
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
    EXPECT_EQ(GetParent(AppState.hwndIndicator), taskbar_);
    EXPECT_EQ(GetWindowLongW(AppState.hwndIndicator, GWL_STYLE) & (WS_CHILD | WS_VISIBLE),
              WS_CHILD | WS_VISIBLE);
    // On top of the taskbar's children, and subclassed.
    EXPECT_EQ(GetWindow(taskbar_, GW_CHILD), AppState.hwndIndicator);
    EXPECT_TRUE(GetWindowLongW(AppState.hwndIndicator, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongW(AppState.hwndIndicator, GWL_WNDPROC),
              reinterpret_cast<LONG_PTR>(IndicatorProc));
    EXPECT_NE(AppState.indicatorPrevProc, nullptr);
    EXPECT_NE(AppState.indicatorPrevProc, IndicatorProc);
  }
}

TEST_F(IndicatorTest, WithoutATaskbarThereIsNoIndicator) {
  Start(kSmallScreen, ShellKind::none);
  CreateIndicator();
  EXPECT_EQ(AppState.hwndIndicator, nullptr);
  EXPECT_EQ(AppState.indicatorPrevProc, nullptr);
}

// What one paint draws off screen, for each style, taskbar size and percent.
TEST_F(IndicatorTest, PaintsTheGeometryOfEachStyleAndSize) {
  struct Case {
    const Screen& screen;
    LONG style;
    LONG percent;
    BOOL ac_online;
    const char* expected;
  } cases[] = {
      {kLargeScreen, 2, 57, FALSE,
       "FillRect 0,0,50,40 103070\n"
       "FillRect 47,26,49,38 c00000\n"
       "FillRect 1,24,47,40 c00000\n"
       "FillRect 2,25,27,39 0000c0\n"
       "DrawTextW \"57%\" 0,17,50,46\n"
       "DrawTextW \"CHRG\" 0,-4,50,25\n"},
      {kSmallScreen, 2, 57, TRUE,
       "FillRect 0,0,35,25 103070\n"
       "FillRect 32,15,34,20 00ff00\n"
       "FillRect 1,13,32,22 00ff00\n"
       "FillRect 2,14,18,21 0000c0\n"
       "DrawTextW \"57%\" 0,8,35,26\n"
       "DrawTextW \"CHRG\" 0,-3,35,15\n"},
      {kLargeScreen, 2, 0, TRUE,
       "FillRect 0,0,50,40 103070\n"
       "FillRect 47,26,49,38 00ff00\n"
       "FillRect 1,24,47,40 00ff00\n"
       "FillRect 2,25,2,39 0000c0\n"
       "DrawTextW \"0%\" 0,17,50,46\n"
       "DrawTextW \"CHRG\" 0,-4,50,25\n"},
      {kLargeScreen, 2, 100, FALSE,
       "FillRect 0,0,50,40 103070\n"
       "FillRect 47,26,49,38 c00000\n"
       "FillRect 1,24,47,40 c00000\n"
       "FillRect 2,25,46,39 0000c0\n"
       "DrawTextW \"100%\" 0,17,50,46\n"
       "DrawTextW \"CHRG\" 0,-4,50,25\n"},
      {kLargeScreen, 3, 57, FALSE,
       "FillRect 0,0,50,40 103070\n"
       "DrawTextW \"57%\" 0,17,50,46\n"
       "DrawTextW \"CHRG\" 0,-4,50,25\n"},
      {kSmallScreen, 7, 57, FALSE,
       "FillRect 0,0,35,25 103070\n"
       "DrawTextW \"57%\" 0,8,35,26\n"
       "DrawTextW \"CHRG\" 0,-3,35,15\n"},
      {kLargeScreen, 1, 57, FALSE,
       "FillRect 0,0,50,40 103070\n"
       "DrawTextW \"57%\" 0,17,50,46\n"},
      {kSmallScreen, 0, 57, FALSE,
       "FillRect 0,0,35,25 103070\n"
       "DrawTextW \"57%\" 0,8,35,26\n"},
      // No percent yet (or none that makes sense): the background alone.
      {kLargeScreen, 2, -1, FALSE, "FillRect 0,0,50,40 103070\n"},
      {kSmallScreen, 2, 101, TRUE, "FillRect 0,0,35,25 103070\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen.name) + " style " + std::to_string(c.style) + " at " +
                 std::to_string(c.percent) + "%");
    TearDown();
    Start(c.screen);
    Settings.Style = c.style;
    CreateIndicator();
    AppState.battPercent = c.percent;
    AppState.acOnline = c.ac_online;
    SetStatus(L"CHRG");
    Repaint();
    EXPECT_EQ(Joined(OffscreenDrawing()), c.expected);
  }
}

TEST_F(IndicatorTest, FontsAreMadeOnTheFirstPaintAndKept) {
  struct Case {
    const Screen& screen;
    int percent_pixels, status_pixels;
  } cases[] = {{kSmallScreen, 10, 12}, {kLargeScreen, 16, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.name);
    TearDown();
    Start(c.screen);
    CreateIndicator();
    EXPECT_EQ(AppState.fontPercent, nullptr);
    EXPECT_EQ(AppState.fontStatus, nullptr);
    Repaint();
    ASSERT_NE(AppState.fontPercent, nullptr);
    ASSERT_NE(AppState.fontStatus, nullptr);
    EXPECT_EQ(gdi::font_face(AppState.fontPercent), "PT Sans");
    EXPECT_EQ(gdi::font_pixel_size(AppState.fontPercent), c.percent_pixels);
    EXPECT_EQ(gdi::font_face(AppState.fontStatus), "PT Sans Narrow Bold");
    EXPECT_EQ(gdi::font_pixel_size(AppState.fontStatus), c.status_pixels);
    const HFONT percent = AppState.fontPercent, status = AppState.fontStatus;
    Repaint();
    EXPECT_EQ(AppState.fontPercent, percent);
    EXPECT_EQ(AppState.fontStatus, status);
    EXPECT_TRUE(Trace("CreateFontIndirectW").empty());
  }
}

// One BitBlt of the whole client area, and the per-paint objects freed.
TEST_F(IndicatorTest, PaintsThroughOneOffscreenBitmapThatIsFreed) {
  Start(kLargeScreen);
  CreateIndicator();
  AppState.battPercent = 57;
  Repaint();
  const std::vector<std::string> blits = Trace("BitBlt(");
  ASSERT_EQ(blits.size(), 1u);
  // BitBlt(paint dc, 0,0,50,40, memory dc, 0,0): the whole client at once.
  EXPECT_NE(blits[0].find(", 0,0,50,40, dc#"), std::string::npos) << blits[0];
  EXPECT_TRUE(blits[0].ends_with(", 0,0)")) << blits[0];
  const std::vector<std::string> bitmaps = Trace("CreateCompatibleBitmap(");
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_NE(bitmaps[0].find("50,40) = "), std::string::npos) << bitmaps[0];
  auto created = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };
  const std::string bitmap = created(bitmaps[0]);
  const std::vector<std::string> dcs = Trace("CreateCompatibleDC(");
  ASSERT_EQ(dcs.size(), 1u);
  const std::string dc = created(dcs[0]);
  EXPECT_EQ(Trace("DeleteDC(" + dc + ")").size(), 1u);
  EXPECT_EQ(Trace("DeleteObject(" + bitmap + ")").size(), 1u);
  for (const std::string& line : gdi::trace())
    EXPECT_EQ(line.find("-> fail"), std::string::npos) << line;
}

// The gauge on the screen: frame colour by power source, blue fill ending
// where the percent puts it. The row is the fill's last, below the percent
// text drawn over the gauge; the small screen's text covers its middle, so
// there only the ends are looked at.
TEST_F(IndicatorTest, GaugeEdgesOnTheScreen) {
  struct Case {
    const Screen& screen;
    LONG percent;
    BOOL ac_online;
    int fill_end;  // first column past the fill, in client x
  } cases[] = {
      {kLargeScreen, 57, FALSE, 27}, {kLargeScreen, 0, TRUE, 2},     {kLargeScreen, 100, FALSE, 46},
      {kLargeScreen, 100, TRUE, 46}, {kSmallScreen, 100, FALSE, 31}, {kSmallScreen, 0, TRUE, 2},
  };
  const gdi::Pixel blue = 0x0000C0, green = 0x00FF00, red = 0xC00000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen.name) + " at " + std::to_string(c.percent) + "%");
    TearDown();
    Start(c.screen);
    CreateIndicator();
    AppState.battPercent = c.percent;
    AppState.acOnline = c.ac_online;
    Repaint();
    const RECT at = IndicatorRect();
    const bool hi = c.screen.taskbar >= 32;
    const int body_top = hi ? 24 : 13, body_bottom = hi ? 40 : 22;
    const int right = at.right - at.left;
    const gdi::Pixel frame = c.ac_online ? green : red;
    const gdi::Pixel back = gdi::to_pixel(g_shell_colour);
    const gdi::Surface shot = ScreenShot();
    auto pixel = [&](int x, int y) { return shot.pixel(at.left + x, at.top + y); };
    const int row = body_bottom - 2;
    EXPECT_EQ(pixel(0, row), back);  // left of the body
    EXPECT_EQ(pixel(1, row), frame);
    EXPECT_EQ(pixel(2, row), c.fill_end > 2 ? blue : frame);
    EXPECT_EQ(pixel(c.fill_end - 1, row), c.fill_end > 2 ? blue : frame);
    EXPECT_EQ(pixel(c.fill_end, row), frame);
    EXPECT_EQ(pixel(right - 4, row), frame);  // the body's last column
    EXPECT_EQ(pixel(right - 3, row), back);  // the tip stops short of the body's bottom
    EXPECT_EQ(pixel(right - 3, body_top + 2), frame);  // the tip
    EXPECT_EQ(pixel(right - 2, body_top + 3), frame);
    EXPECT_EQ(pixel(2, body_bottom - 1), frame);  // below the fill
    EXPECT_EQ(pixel(2, body_top), frame);  // above the fill
    EXPECT_EQ(pixel(right - 2, body_top + 1), back);  // above the tip
    EXPECT_EQ(pixel(right - 1, body_top + 4), back);  // right of the tip
    EXPECT_EQ(pixel(2, body_top - 1), back);  // above the body
  }
}

TEST_F(IndicatorTest, BeforeTheFirstPollOnlyTheBackgroundShows) {
  Start(kSmallScreen);
  CreateIndicator();
  SetStatus(L"CHRG");
  Repaint();
  const RECT at = IndicatorRect();
  const gdi::Surface shot = ScreenShot();
  // The taskbar clips the small indicator's last row.
  for (int y = at.top; y < std::min<LONG>(at.bottom, kSmallScreen.taskbar); ++y)
    for (int x = at.left; x < at.right; ++x)
      ASSERT_EQ(shot.pixel(x, y), gdi::to_pixel(g_shell_colour)) << x << "," << y;
}

// The shell is asked once; after a settings change drops the brush, the next
// paint asks again and shows the new colour, keeping the fonts.
TEST_F(IndicatorTest, AsksTheShellForItsColourOnlyWhileTheBrushIsMissing) {
  Start(kLargeScreen);
  CreateIndicator();
  Repaint();
  EXPECT_EQ(g_colour_queries, 1);
  ASSERT_NE(AppState.brIndicatorBack, nullptr);
  Repaint();
  EXPECT_EQ(g_colour_queries, 1);
  const RECT at = IndicatorRect();
  EXPECT_EQ(ScreenPixel(at.left, at.top), gdi::to_pixel(RGB(0x10, 0x30, 0x70)));

  const HFONT percent = AppState.fontPercent;
  DeleteObject(AppState.brIndicatorBack);
  AppState.brIndicatorBack = nullptr;
  g_shell_colour = RGB(0x80, 0x20, 0x10);
  Repaint();
  EXPECT_EQ(g_colour_queries, 2);
  EXPECT_EQ(ScreenPixel(at.left, at.top), gdi::to_pixel(RGB(0x80, 0x20, 0x10)));
  EXPECT_EQ(AppState.fontPercent, percent);

  // A shell that gives no answer leaves the indicator black.
  DeleteObject(AppState.brIndicatorBack);
  AppState.brIndicatorBack = nullptr;
  g_shell_colour = 0;
  Repaint();
  EXPECT_EQ(ScreenPixel(at.left, at.top), 0x000000u);
}

// What the class procedure sees of the messages the indicator gets.
std::vector<std::string> g_forwarded;
LRESULT CALLBACK RecordingClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  char line[96];
  snprintf(line, sizeof line, "%s %04x %lx %lx",
           hwnd == AppState.hwndIndicator ? "indicator" : "other", message,
           static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam));
  g_forwarded.push_back(line);
  if (message == WM_PAINT) ValidateRect(hwnd, nullptr);
  return 77;
}

TEST_F(IndicatorTest, RoutesPaintAndTapsAndForwardsEverythingElseUnchanged) {
  Start(kSmallScreen);
  CreateIndicator();
  UpdateWindow(AppState.hwndIndicator);  // the first paint, with its erase
  AppState.indicatorPrevProc = RecordingClassProc;
  g_forwarded.clear();
  HWND indicator = AppState.hwndIndicator;

  // A tap is the menu's: never forwarded, result 0.
  EXPECT_EQ(IndicatorProc(indicator, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 12)), 0);
  EXPECT_TRUE(g_forwarded.empty());

  // Painting, then the same message to the class procedure.
  InvalidateRect(indicator, nullptr, FALSE);
  gdi::set_trace(true);
  EXPECT_EQ(IndicatorProc(indicator, WM_PAINT, 0, 0), 77);
  gdi::set_trace(false);
  EXPECT_EQ(Trace("BitBlt(").size(), 1u);
  EXPECT_EQ(Joined(g_forwarded), "indicator 000f 0 0\n");

  g_forwarded.clear();
  EXPECT_EQ(IndicatorProc(indicator, WM_COMMAND, MAKEWPARAM(40005, 0), 0x1234), 77);
  EXPECT_EQ(IndicatorProc(indicator, WM_USER + 7, 0xABCD, -1), 77);
  EXPECT_EQ(IndicatorProc(indicator, WM_LBUTTONUP, 0, MAKELPARAM(3, 4)), 77);
  EXPECT_EQ(IndicatorProc(indicator, WM_ERASEBKGND, 5, 0), 77);
  EXPECT_EQ(Joined(g_forwarded),
            "indicator 0111 9c45 1234\n"
            "indicator 0407 abcd ffffffffffffffff\n"
            "indicator 0202 0 40003\n"
            "indicator 0014 5 0\n");
}

// The taskbar strip with the indicator in it, on both screens.
TEST_F(IndicatorTest, GoldenScreenshots) {
  for (const Screen* screen : {&kSmallScreen, &kLargeScreen}) {
    SCOPED_TRACE(screen->name);
    TearDown();
    Start(*screen);
    Settings.Position = screen->width - 20;
    CreateIndicator();
    AppState.battPercent = 57;
    AppState.acOnline = FALSE;
    SetStatus(L"3.2h");
    Repaint();
    ExpectGolden(Crop(ScreenShot(), 0, 0, screen->width, screen->taskbar),
                 std::string("app_indicator_") + screen->name + ".png");
  }
}

}  // namespace
}  // namespace indicator_test
