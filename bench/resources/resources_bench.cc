/*
 * Times three uses of the embedded test resources: parsing them into a module, loading one string,
 * and finding and decoding a dialog. The last two install the module through a ModuleScope first,
 * because their API calls pass a null instance handle and name no module themselves.
 */
#include <benchmark/benchmark.h>

#include "device/resources.h"
#include "resources/dialog.h"
#include "resources/embedded.h"
#include "resources/module.h"

namespace {

// Parsing the test script's .res into a module (copy, directory, string
// tables), as the host does once at start.
void BM_LoadModule(benchmark::State& state) {
  auto res = resources::embedded("test");
  for (auto _ : state) {
    auto module = resources::Module::load(res);
    if (!module) state.SkipWithError(module.error().message().c_str());
    benchmark::DoNotOptimize(module);
  }
  // Each iteration parses the whole of res, so this adds a bytes-per-second figure to the time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(res.size()));
}
BENCHMARK(BM_LoadModule);

void BM_LoadString(benchmark::State& state) {
  resources::ModuleScope scope(
      std::move(resources::Module::load(resources::embedded("test")).value()));
  // LoadStringW takes the buffer's length in characters, not bytes.
  wchar_t buffer[64];
  for (auto _ : state) benchmark::DoNotOptimize(LoadStringW(nullptr, 40, buffer, 64));
}
BENCHMARK(BM_LoadString);

void BM_FindAndDecodeDialog(benchmark::State& state) {
  resources::ModuleScope scope(
      std::move(resources::Module::load(resources::embedded("test")).value()));
  for (auto _ : state) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(106), RT_DIALOG);
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    // The size comes from the same resource handle as the pointer, since the locked data carries
    // no length.
    auto dialog = resources::decode_dialog({data, SizeofResource(nullptr, found)});
    benchmark::DoNotOptimize(dialog);
  }
}
BENCHMARK(BM_FindAndDecodeDialog);

}  // namespace
