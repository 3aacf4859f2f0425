/*
 * Times how long the simulated clock takes to carry two sleeping threads through an hour of device
 * time: 720 wakes of the 5 s thread and 180 of the 20 s one.
 */
#include <benchmark/benchmark.h>

#include "device/kernel.h"
#include "kernel/clock.h"

namespace {

// The period travels in the pointer value itself, so no storage has to outlive the CreateThread
// call.
DWORD WINAPI Every(LPVOID p) {
  const DWORD period = static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
  for (;;) Sleep(period);
}

// One simulated hour of a 5 s timer thread and a 20 s sleeper loop.
void BM_SimulatedHour(benchmark::State& state) {
  for (auto _ : state) {
    kernel::ClockScope scope(kernel::Clock::Mode::simulated);
    CloseHandle(CreateThread(nullptr, 0, Every, reinterpret_cast<LPVOID>(5000), 0, nullptr));
    CloseHandle(CreateThread(nullptr, 0, Every, reinterpret_cast<LPVOID>(20000), 0, nullptr));
    if (!scope.get().advance(3600 * 1000)) state.SkipWithError("device did not settle");
  }
}
BENCHMARK(BM_SimulatedHour)->Unit(benchmark::kMillisecond);

}  // namespace
