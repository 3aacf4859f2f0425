/*
 * Times the registry's C API on a registry file in a scratch folder: one value queried, a key
 * opened, read and closed, and a value set with and without a change. Each benchmark builds its
 * own Device before its timed loop, so loading the file, creating the key and the first sets stay
 * out of the figures. The Reg calls name no registry, so the fixture holds a RegistryScope around
 * them.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/registry.h"
#include "registry/registry.h"
#include "support/temp_folder.h"

namespace {

constexpr const wchar_t* kKey = L"Software\\Tarnwick\\Kestrune";

// A registry kept in a scratch device folder, with the program's key open
// and its fourteen values set.
class Device {
 public:
  Device() {
    scope_ = std::make_unique<registry::RegistryScope>(
        std::move(registry::Registry::load(folder_.file("registry.reg"))).value());
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    const wchar_t* names[] = {L"Position",      L"Style",          L"Threshold", L"LogSize",
                              L"SleepTimer",    L"WaitTime",       L"Enabled",   L"Reboot",
                              L"Log",           L"RefreshRate",    L"BattPower", L"Ok2Sleep",
                              L"StubbornCount", L"StubbornCounter"};
    // Each value starts at 7, which BM_SetUnchangedDword relies on when it sets Threshold to 7
    // again.
    for (const wchar_t* name : names) set(name, 7);
  }
  ~Device() {
    // The key is closed while the registry is still in scope; the folder, a member, goes last.
    RegCloseKey(key);
    scope_.reset();
  }
  LONG set(const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
  }

  HKEY key = nullptr;

 private:
  test_support::TempFolder folder_{"registry-bench"};
  std::unique_ptr<registry::RegistryScope> scope_;
};

void BM_QueryDword(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    // The query writes the size back through its pointer, so it is set afresh for each call.
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG result = RegQueryValueExW(device.key, L"StubbornCounter", nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_QueryDword);

// What the monitor does each cycle: open, read six values, close.
void BM_OpenQuerySixClose(benchmark::State& state) {
  Device device;
  const wchar_t* names[] = {L"Threshold", L"WaitTime",      L"SleepTimer",
                            L"Ok2Sleep",  L"StubbornCount", L"StubbornCounter"};
  for (auto _ : state) {
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, 0, &key);
    for (const wchar_t* name : names) {
      DWORD value = 0, size = sizeof value;
      RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      benchmark::DoNotOptimize(value);
    }
    RegCloseKey(key);
  }
}
BENCHMARK(BM_OpenQuerySixClose);

// Setting a value to what it holds writes nothing.
void BM_SetUnchangedDword(benchmark::State& state) {
  Device device;
  for (auto _ : state) benchmark::DoNotOptimize(device.set(L"Threshold", 7));
}
BENCHMARK(BM_SetUnchangedDword);

// A real change: the whole file is written, synced and renamed.
void BM_SetChangedDword(benchmark::State& state) {
  Device device;
  DWORD value = 0;
  // Counts 1, 2, 3 and so on over the initial 7, so each set differs from the value before it; the
  // seventh puts 7 over 6.
  for (auto _ : state) benchmark::DoNotOptimize(device.set(L"Threshold", ++value));
}
BENCHMARK(BM_SetChangedDword)->Unit(benchmark::kMicrosecond);

}  // namespace
