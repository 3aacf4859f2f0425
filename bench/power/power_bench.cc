#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "device/power.h"
#include "kernel/clock.h"
#include "platform/power/mock_bus.h"
#include "power/simulated_source.h"
#include "power/sysfs_source.h"
#include "power/upower_source.h"

namespace {

// The program's reading, through the C API, from whatever source is installed.
void ReadStatus(benchmark::State& state) {
  SYSTEM_POWER_STATUS_EX2 status;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetSystemPowerStatusEx2(&status, sizeof status, TRUE));
    benchmark::DoNotOptimize(status);
  }
}

// The program's refresh tick and monitor read the extended record; from the
// simulated battery it should cost well under a microsecond.
void BM_GetSystemPowerStatusEx2_Simulated(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::SourceScope source(std::make_unique<power::SimulatedSource>());
  ReadStatus(state);
}
BENCHMARK(BM_GetSystemPowerStatusEx2_Simulated);

// The same with drain on under the real clock: each reading folds in the
// charge used since the last one.
void BM_GetSystemPowerStatusEx2_SimulatedDraining(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::real);
  auto battery = std::make_unique<power::SimulatedSource>();
  battery->set_drain(true);
  power::SourceScope source(std::move(battery));
  ReadStatus(state);
}
BENCHMARK(BM_GetSystemPowerStatusEx2_SimulatedDraining);

// The same from UPower (python3-dbusmock's template on a private bus): the
// reading is the cache the bus thread keeps, so it should cost what the
// simulated battery's does, with no bus round trip.
void BM_GetSystemPowerStatusEx2_Upower(benchmark::State& state) {
  power_testing::PrivateBus bus;
  if (bus.address().empty()) return state.SkipWithError("no dbus-daemon");
  power_testing::MockService upower(bus, power_testing::kUpowerName, power_testing::kUpowerPath,
                                    "upower");
  if (!upower.running()) return state.SkipWithError("no python3-dbusmock");
  upower.mock("SetupDisplayDevice", "uuddddxxbsu", 2u, 2u, 18.0, 18.0, 100.0, 10.0, int64_t{6480},
              int64_t{0}, 1, "", 1u);
  auto upower_source = power::UpowerSource::open(bus.address());
  if (!upower_source) return state.SkipWithError(upower_source.error().message().c_str());
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  power::SourceScope source(std::move(upower_source).value());
  ReadStatus(state);
}
BENCHMARK(BM_GetSystemPowerStatusEx2_Upower);

// A host clock that passes the reuse window at every call: each reading
// reads the folder.
power::SysfsSource::HostClock EveryCallAfresh() {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now] { return *now += power::SysfsSource::kReuseWindow; };
}

// One reading of a laptop's power-supply folder: mains and two batteries,
// its files kept open from the reading before. With `uevent`, each supply
// also has the kernel's uevent, which says every figure in one read.
void SysfsReadTwoBatteries(benchmark::State& state, bool uevent) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "kestrune-bench-power-supply";
  fs::remove_all(root);
  std::map<std::string, std::string> uevents;
  auto write = [&](const std::string& supply, const std::string& name, const char* text) {
    fs::create_directories(root / supply);
    std::ofstream(root / supply / name) << text << "\n";
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uevents[supply] += "POWER_SUPPLY_" + key + "=" + text + "\n";
  };
  write("AC", "type", "Mains");
  write("AC", "online", "0");
  for (const char* battery : {"BAT0", "BAT1"}) {
    write(battery, "type", "Battery");
    write(battery, "status", "Discharging");
    write(battery, "voltage_now", "11400000");
    write(battery, "energy_full", "40000000");
    write(battery, "energy_now", "20000000");
    write(battery, "power_now", "5000000");
    write(battery, "capacity", "50");
  }
  if (uevent)
    for (const auto& [supply, text] : uevents) std::ofstream(root / supply / "uevent") << text;
  power::SysfsSource source(root.string(), EveryCallAfresh());
  for (auto _ : state) benchmark::DoNotOptimize(source.read());
  fs::remove_all(root);
}
void BM_SysfsReadTwoBatteries(benchmark::State& state) { SysfsReadTwoBatteries(state, false); }
BENCHMARK(BM_SysfsReadTwoBatteries);
void BM_SysfsReadTwoBatteriesUevent(benchmark::State& state) { SysfsReadTwoBatteries(state, true); }
BENCHMARK(BM_SysfsReadTwoBatteriesUevent);

// One reading of this computer's power-supply folder (whatever it holds).
void BM_SysfsRead(benchmark::State& state) {
  power::SysfsSource source("/sys/class/power_supply", EveryCallAfresh());
  for (auto _ : state) benchmark::DoNotOptimize(source.read());
}
BENCHMARK(BM_SysfsRead);

}  // namespace
