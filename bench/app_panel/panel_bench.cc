// The status panel's two recurring costs: one refresh tick with the panel
// hidden (every RefreshRate ms for the life of the program) and one paint
// of the shown panel with three cards.
#include <benchmark/benchmark.h>

#include <tuple>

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
  for (const auto& [name, total_kb, free_kb] : {std::tuple{"CF Card", 65536, 49152},
                                                {"SD Card", 1000, 250},
                                                {"Storage Card", 4096, 4096}}) {
    if (const kernel::Status added = device.storage().add_card(name, total_kb, free_kb); !added) {
      state.SkipWithError(added.error().message().c_str());
      return;
    }
  }
  device.Tick();
  device.ShowPanel(true);
  for (auto _ : state) {
    InvalidateRect(device.main(), nullptr, FALSE);
    UpdateWindow(device.main());
  }
}
BENCHMARK(BM_PaintPanelThreeCards)->Unit(benchmark::kMicrosecond);

}  // namespace
