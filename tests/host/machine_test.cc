// The machine every device is built on: its parts installed while it
// lives, taken apart in one order whatever order they came in, device
// threads first, and a registry write that fails at the end said as its
// result.
#include "machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "device/kernel.h"
#include "device/registry.h"
#include "power/simulated_source.h"
#include "support/temp_folder.h"

namespace host {
namespace {

// What is still installed, as a line: the witness of the order.
std::string installed_parts() {
  std::string parts = "threads " + std::to_string(kernel::clock().thread_count());
  if (user::installed()) parts += " windows";
  if (gdi::installed()) parts += " gdi";
  if (power::installed_actions()) parts += " actions";
  if (power::installed_source()) parts += " source";
  if (storage::installed()) parts += " storage";
  if (registry::installed()) parts += " registry";
  return parts;
}

// A battery that notes what stands as it goes.
class WitnessSource : public power::SimulatedSource {
 public:
  explicit WitnessSource(std::string* seen) : seen_(seen) {}
  ~WitnessSource() override { *seen_ = installed_parts(); }

 private:
  std::string* seen_;
};

DWORD WINAPI WaitForever(LPVOID) {
  Sleep(INFINITE);
  return 0;
}

using Part = std::function<void(Machine&)>;

TEST(Machine, PartsGoInOneOrderWhateverOrderTheyCameIn) {
  test_support::TempFolder folder;
  std::string seen;
  const Part registry = [](Machine& m) { m.add_registry(std::make_unique<registry::Registry>()); };
  const Part storage = [&](Machine& m) {
    auto opened = storage::Storage::open(
        {folder.path() + "/root", folder.path() + "/cards.txt", std::nullopt, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().message();
    m.add_storage(*opened);
  };
  const Part source = [&](Machine& m) {
    m.add_power_source(std::make_unique<WitnessSource>(&seen));
  };
  const Part actions = [](Machine& m) { m.add_actions(power::make_actions("sim")); };
  const Part screen = [](Machine& m) { m.add_screen({240, 320, 96, 26}); };
  const Part shell = [](Machine& m) {
    ASSERT_TRUE(m.add_controls());
    ASSERT_TRUE(m.add_shell());
  };
  // The executable's order, and its reverse but for the shell, which needs
  // a window system.
  for (const std::vector<Part>& order :
       {std::vector<Part>{registry, storage, source, actions, screen, shell},
        std::vector<Part>{screen, shell, actions, source, storage, registry}}) {
    seen.clear();
    Machine machine(kernel::Clock::Mode::simulated);
    for (const Part& add : order) add(machine);
    EXPECT_EQ(installed_parts(), "threads 1 windows gdi actions source storage registry")
        << "the shell's thread, and every part";
    HANDLE waiting = CreateThread(nullptr, 0, WaitForever, nullptr, 0, nullptr);
    ASSERT_NE(waiting, nullptr);
    CloseHandle(waiting);
    EXPECT_TRUE(machine.end());
    // The source went after every device thread, the window system, the
    // GDI and the actions, and before the storage and the registry.
    EXPECT_EQ(seen, "threads 0 storage registry");
    EXPECT_EQ(installed_parts(), "threads 0");
  }
}

TEST(Machine, ARegistryThatCannotBeWrittenAtTheEndIsItsResult) {
  test_support::TempFolder folder;
  const std::string dir = folder.path() + "/device";
  std::filesystem::create_directory(dir);
  auto loaded = registry::Registry::load(dir + "/registry.reg");
  ASSERT_TRUE(loaded) << loaded.error().message();
  Machine machine(kernel::Clock::Mode::simulated);
  machine.add_registry(std::move(loaded).value());
  // A change through a key still open is written when the key closes, or
  // at the end; by then the folder is gone.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD value = 7;
  ASSERT_EQ(RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value),
            ERROR_SUCCESS);
  std::filesystem::remove_all(dir);
  const kernel::Status ended = machine.end();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(),
            "cannot write " + dir + "/registry.reg: No such file or directory");
  EXPECT_EQ(ended.error().code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(registry::installed(), nullptr);
}

}  // namespace
}  // namespace host
