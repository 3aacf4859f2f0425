// Registry calls from many threads at once: each call is atomic.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "device/registry.h"
#include "registry/registry.h"
#include "registry_test_util.h"

namespace {

using registry_test::get_dword;
using registry_test::set_dword;
using registry_test::TempFolder;

// Sets a group of threads on one key, first in a default registry scope and then in one loaded
// from a path, and checks the values left once they stop. The key is created before the threads
// start, since a worker only opens it and gives up if that fails. Workers report through one
// shared atomic counter, checked after the join.
constexpr const wchar_t* kKey = L"Software\\Tarnwick\\Kestrune";

// Each thread opens the key, writes its own value and the shared one, and
// reads both back; a reader of the shared value only ever sees whole words
// that some thread wrote.
void hammer(int thread, int rounds, std::atomic<int>* failures) {
  const std::wstring own = L"Thread" + std::to_wstring(thread);
  for (int i = 1; i <= rounds; ++i) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, 0, &key) != ERROR_SUCCESS) {
      ++*failures;
      return;
    }
    // Thread number in the high word, round in the low: thread 3 in round 5 writes 0x00030005.
    // Rounds must stay below 65536 to fit.
    const DWORD mine = static_cast<DWORD>(thread) << 16 | static_cast<DWORD>(i);
    if (set_dword(key, own.c_str(), mine) != ERROR_SUCCESS) ++*failures;
    if (set_dword(key, L"Shared", mine) != ERROR_SUCCESS) ++*failures;
    if (get_dword(key, own.c_str()) != mine) ++*failures;
    const DWORD shared = get_dword(key, L"Shared");
    // Rounds start at 1, so no thread writes a zero low word. A failed read also counts: the
    // fallback 0xDEADBEEF has 0xDEAD on top, far above 7.
    if ((shared >> 16) >= 8 || (shared & 0xFFFF) == 0 ||
        (shared & 0xFFFF) > static_cast<DWORD>(rounds))
      ++*failures;
    if (RegCloseKey(key) != ERROR_SUCCESS) ++*failures;
  }
}

void run_threads(int count, int rounds) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(hammer, t, rounds, &failures);
  // The threads hold a pointer to the local counter, so they must end before it goes.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(RegistryThreads, ConcurrentCallsInMemory) {
  registry::RegistryScope scope;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  run_threads(8, 2000);
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(get_dword(key, (L"Thread" + std::to_wstring(t)).c_str()),
              static_cast<DWORD>(t) << 16 | 2000);
  RegCloseKey(key);
}

TEST(RegistryThreads, ConcurrentWritesLeaveTheFileAsTheLastState) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  {
    registry::RegistryScope scope(std::move(registry::Registry::load(path)).value());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    run_threads(4, 20);
    RegCloseKey(key);
    const std::vector<std::string> before = scope.get().dump();
    // Loaded while the first registry is still alive, so the writes must already be in the file,
    // not left for its destruction.
    registry::RegistryScope reloaded(std::move(registry::Registry::load(path)).value());
    EXPECT_EQ(reloaded.get().dump(), before);
  }
}

}  // namespace
