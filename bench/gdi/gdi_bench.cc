// Drawing speed: the fills and the short texts of an indicator paint.
#include <benchmark/benchmark.h>

#include "device/gdi.h"
#include "gdi/gdi.h"

namespace {

// A new memory DC starts with a one-pixel bitmap, so one of the wanted size is selected before
// anything is drawn.
HDC make_dc(int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, CreateCompatibleBitmap(dc, width, height));
  return dc;
}

void BM_FillRect50x40(benchmark::State& state) {
  gdi::GdiScope scope;
  HDC dc = make_dc(240, 320);
  HBRUSH brush = CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
  // Right and bottom edges are exclusive: 60 - 10 by 70 - 30 gives the 50 x 40 pixels filled.
  RECT rect{10, 30, 60, 70};
  for (auto _ : state) benchmark::DoNotOptimize(FillRect(dc, &rect, brush));
}
BENCHMARK(BM_FillRect50x40);

void BM_DrawText57PercentWarm(benchmark::State& state) {
  gdi::GdiScope scope;
  HDC dc = make_dc(50, 40);
  LOGFONTW description{};
  // Negative, so 10 is the character height without internal leading, not the cell height.
  description.lfHeight = -10;
  description.lfWeight = FW_NORMAL;
  SelectObject(dc, CreateFontIndirectW(&description));
  // Keeps the text's background unfilled, so the loop times no opaque box behind the glyphs.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT rect{0, 7, 35, 26};
  DrawTextW(dc, L"57%", 3, &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);  // warms the cache
  for (auto _ : state)
    benchmark::DoNotOptimize(
        DrawTextW(dc, L"57%", 3, &rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER));
}
BENCHMARK(BM_DrawText57PercentWarm);

void BM_BitBltIndicator(benchmark::State& state) {
  gdi::GdiScope scope;
  HDC src = make_dc(50, 40);
  HDC dest = make_dc(240, 320);
  // The copy covers x 100 to 149 and y 2 to 41, inside the destination, so no pixel is clipped.
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(dest, 100, 2, 50, 40, src, 0, 0, SRCCOPY));
}
BENCHMARK(BM_BitBltIndicator);

}  // namespace
