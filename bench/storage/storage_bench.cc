#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "device/storage.h"
#include "storage/storage.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A device folder with three cards, two plain folders and a few files in
// the root, installed for the benchmark's lifetime.
class Device {
 public:
  Device() {
    auto opened =
        storage::Storage::open({base_ / "root", base_ / "cards.txt", std::nullopt, std::nullopt});
    if (!opened) return;
    storage_ = *opened;
    for (const char* card : {"Storage Card", "SD", "Backup"})
      if (!storage_->add_card(card, 2048, 1024)) return;
    fs::create_directories(base_ / "root" / "My Documents");
    fs::create_directories(base_ / "root" / "Windows");
    for (const char* file : {"kestrune.txt", "kestrune.prev.txt", "notes.txt"})
      std::ofstream(base_ / "root" / file) << "x\n";
    scope_.emplace(storage_);
  }
  ~Device() {
    scope_.reset();
    storage_.reset();
  }
  bool ok() const { return scope_.has_value(); }
  void truncate_log() { std::ofstream(base_ / "root" / "kestrune.txt", std::ios::trunc); }

 private:
  test_support::TempFolder folder_{"kestrune-bench"};
  fs::path base_ = folder_.path();
  std::shared_ptr<storage::Storage> storage_;
  std::optional<storage::StorageScope> scope_;
};

// The survey's card scan: the root's entries, of which three are cards.
void BM_FindRootWithThreeCards(benchmark::State& state) {
  Device device;
  if (!device.ok()) return state.SkipWithError("no device folder");
  for (auto _ : state) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(L"*", &data);
    int cards = 0;
    do {
      constexpr DWORD kCard = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
      if ((data.dwFileAttributes & kCard) == kCard) ++cards;
    } while (FindNextFileW(search, &data));
    FindClose(search);
    if (cards != 3) state.SkipWithError("cards missing");
  }
}
BENCHMARK(BM_FindRootWithThreeCards);

// One log line as the event log appends it: fopen "a", fprintf, fclose.
void BM_AppendOneLogLine(benchmark::State& state) {
  Device device;
  if (!device.ok()) return state.SkipWithError("no device folder");
  int64_t lines = 0;
  for (auto _ : state) {
    FILE* log = fopen("kestrune.txt", "a");
    fprintf(log, "%d/%d/%d %d:%d:%d > %s", 1, 27, 2024, 14, 5, 9, "Device on batteries\n");
    if (fclose(log) != 0) state.SkipWithError("fclose failed");
    if (++lines % 10000 == 0) {
      state.PauseTiming();
      device.truncate_log();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_AppendOneLogLine);

}  // namespace
