#include <benchmark/benchmark.h>

#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "shell/shell.h"
#include "user/window_system.h"

namespace {

// The program's theme colour query: the window two levels down from the
// desktop, and a message sent across to the shell's thread.
void BM_ColourQuery(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  gdi::GdiScope gdi;
  user::WindowSystemScope system;
  shell::Shell shell;
  for (auto _ : state) {
    HWND target = GetWindow(GetWindow(GetDesktopWindow(), GW_CHILD), GW_CHILD);
    benchmark::DoNotOptimize(
        SendMessageW(target, shell::kColourQuery, shell::kTaskbarColourIndex, 0));
  }
}
BENCHMARK(BM_ColourQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
