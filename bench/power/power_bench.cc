#include <benchmark/benchmark.h>

#include <memory>

#include "device/power.h"
#include "kernel/clock.h"
#include "power/simulated_source.h"
#include "power/sysfs_source.h"

namespace {

// The program's refresh tick and monitor read the extended record; from the
// simulated battery it should cost well under a microsecond.
void BM_GetSystemPowerStatusEx2_Simulated(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::SourceScope source(std::make_unique<power::SimulatedSource>());
  SYSTEM_POWER_STATUS_EX2 status;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSystemPowerStatusEx2(&status, sizeof status, TRUE));
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_GetSystemPowerStatusEx2_Simulated);

// The same with drain on under the real clock: each reading folds in the
// charge used since the last one.
void BM_GetSystemPowerStatusEx2_SimulatedDraining(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::real);
  auto battery = std::make_unique<power::SimulatedSource>();
  battery->set_drain(true);
  power::SourceScope source(std::move(battery));
  SYSTEM_POWER_STATUS_EX2 status;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSystemPowerStatusEx2(&status, sizeof status, TRUE));
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_GetSystemPowerStatusEx2_SimulatedDraining);

// One scan of this computer's power-supply folder (whatever it holds).
void BM_SysfsRead(benchmark::State& state) {
  power::SysfsSource source;
  for (auto _ : state) benchmark::DoNotOptimize(source.read());
}
BENCHMARK(BM_SysfsRead);

}  // namespace
