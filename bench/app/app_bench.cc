// The program's own costs on a simulated device: one monitor cycle (its
// registry reads and writes and the power poll, the wait itself excluded) and
// one event log line.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "kernel/clock.h"
#include "log/event_log.h"
#include "monitor/monitor.h"
#include "power/actions.h"
#include "power/simulated_source.h"
#include "registry/registry.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;

struct BenchDevice {
  BenchDevice() : clock(kernel::Clock::Mode::simulated) {
    std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    std::string error;
    storage_scope.emplace(
        storage::Storage::open({base / "root", base / "cards.txt", std::nullopt, std::nullopt},
                               &error));
    auto battery = std::make_unique<power::SimulatedSource>();
    battery->set_percent(50);
    source.emplace(std::move(battery));
    actions.emplace(power::make_actions("none"));
    ResetAppRecords();
    registry.get().set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:00000007");
    registry.get().set("HKCU\\Software\\Tarnwick\\Kestrune\\WaitTime", "dword:00004e20");
  }
  ~BenchDevice() {
    clock.get().halt();
    while (clock.get().thread_count() > 0) {
    }
    actions.reset();
    source.reset();
    storage_scope.reset();
    ResetAppRecords();
    fs::remove_all(base);
  }

  fs::path base;
  kernel::ClockScope clock;
  registry::RegistryScope registry;
  std::optional<storage::StorageScope> storage_scope;
  std::optional<power::SourceScope> source;
  std::optional<power::ActionsScope> actions;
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
  device.clock.get().settle();
  for (auto _ : state) device.clock.get().advance(20000);
  CloseHandle(monitor);
}
BENCHMARK(BM_MonitorCycle)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_LogEvent(benchmark::State& state) {
  BenchDevice device;
  for (auto _ : state) LogEvent("Device on batteries\n");
}
BENCHMARK(BM_LogEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
