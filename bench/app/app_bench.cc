// The program's own costs on a simulated device: one monitor cycle (its
// registry reads and writes and the power poll, the wait itself excluded) and
// one event log line.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/app_state.h"
#include "log/event_log.h"
#include "monitor/monitor.h"
#include "power/simulated_source.h"
#include "registry/registry.h"
#include "support/device.h"

namespace {

// The program's device: clock, registry, storage, a battery at 50% and
// power actions that only record, with the monitor's settings stored.
struct BenchDevice {
  BenchDevice() : device({.registry = true, .storage = true, .battery = true, .actions = "none"}) {
    device.battery().set_percent(50);
    ResetAppRecords();
    // An in-memory registry cannot fail a set.
    if (!device.registry().set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:00000007") ||
        !device.registry().set("HKCU\\Software\\Tarnwick\\Kestrune\\WaitTime", "dword:00004e20"))
      std::abort();
  }
  ~BenchDevice() {
    device.stop_threads();
    ResetAppRecords();
  }
  kernel::Clock& clock() { return device.clock(); }

  test_support::Device device;
};

// Each iteration moves the clock over one wait, so the monitor runs exactly
// one cycle on batteries above the threshold: registry read, Ok2Sleep write,
// power poll (and two log lines when logging is on). The CPU column is the
// whole process's: the work is on the monitor's thread, and the clock's
// hand-over to it is counted too.
void BM_MonitorCycle(benchmark::State& state) {
  BenchDevice device;
  Settings.Log = static_cast<LONG>(state.range(0));
  HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
  device.clock().settle();
  for (auto _ : state) device.clock().advance(20000);
  CloseHandle(monitor);
}
BENCHMARK(BM_MonitorCycle)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_LogEvent(benchmark::State& state) {
  BenchDevice device;
  for (auto _ : state) LogEvent("Device on batteries\n");
}
BENCHMARK(BM_LogEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
