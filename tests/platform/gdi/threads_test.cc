// Several threads drawing at once, each into its own DC, while another
// reads the screen under the drawing lock.
#include <atomic>
#include <thread>
#include <vector>

#include "gdi_fixture.h"

namespace gdi_test {
namespace {

// One indicator-like paint into a fresh memory DC, then onto `window`.
gdi::Surface paint(HDC window, HFONT font, int percent) {
  HDC dc = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 20);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, 40, 20};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HGDIOBJ old_font = SelectObject(dc, font);
  wchar_t text[8];
  swprintf(text, 8, L"%d%%", percent);
  DrawTextW(dc, text, -1, &all, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(dc, old_font);
  if (window) BitBlt(window, 0, 0, 40, 20, dc, 0, 0, SRCCOPY);
  gdi::Surface result = *gdi::surface_of(dc);
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return result;
}

TEST(GdiThreadsTest, ConcurrentPaintsMatchTheirSingleThreadedPictures) {
  gdi::GdiScope scope;
  HFONT font = make_font(-10);
  std::vector<gdi::Surface> expected;
  for (int t = 0; t < 4; ++t) expected.push_back(paint(nullptr, font, 10 + t));

  auto screen = std::make_shared<gdi::Surface>(160, 20);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      auto lock = gdi::lock_drawing();
      volatile gdi::Pixel sink = screen->pixel(0, 0);
      (void)sink;
    }
  });
  std::vector<std::thread> painters;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    painters.emplace_back([&, t] {
      HDC window = gdi::create_surface_dc(screen, {40 * t, 0}, {40 * t, 0, 40 * t + 40, 20});
      for (int round = 0; round < 50; ++round) {
        if (!(paint(window, font, 10 + t) == expected[t])) ++mismatches;
      }
      gdi::release_surface_dc(window);
    });
  }
  for (auto& painter : painters) painter.join();
  done = true;
  reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Each window's quarter of the screen holds its own picture.
  for (int t = 0; t < 4; ++t)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(screen->pixel(40 * t + x, y), expected[t].pixel(x, y)) << t;
}

}  // namespace
}  // namespace gdi_test
