// The status panel's two recurring costs: one refresh tick with the panel
// hidden (every RefreshRate ms for the life of the program) and one paint
// of the shown panel with three cards.
#include <benchmark/benchmark.h>

#include "app/panel/panel_device.h"

namespace {

using panel_test::PanelDevice;

// Status refresh and survey, as the hidden panel's timer runs them: two power
// readings, one free-space query and one memory query, nothing invalidated.
void BM_RefreshTickHidden(benchmark::State& state) {
  PanelDevice device(panel_test::kLargeScreen);
  if (!device.ok()) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  device.Tick();  // the first tick at creation, with its card scan
  for (auto _ : state) {
    RefreshStatus(device.main());
    SurveyStorage(device.main());
  }
}
BENCHMARK(BM_RefreshTickHidden);

// One WM_PAINT of the 480x588 panel: four text lines and four bars.
void BM_PaintPanelThreeCards(benchmark::State& state) {
  PanelDevice device(panel_test::kLargeScreen);
  if (!device.ok()) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  device.storage().add_card("CF Card", 65536, 49152);
  device.storage().add_card("SD Card", 1000, 250);
  device.storage().add_card("Storage Card", 4096, 4096);
  device.Tick();
  device.ShowPanel(true);
  for (auto _ : state) {
    InvalidateRect(device.main(), nullptr, FALSE);
    UpdateWindow(device.main());
  }
}
BENCHMARK(BM_PaintPanelThreeCards)->Unit(benchmark::kMicrosecond);

}  // namespace
