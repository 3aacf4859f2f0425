// A simulated device for the program's tests: simulated clock, in-memory
// registry, a storage root in a fresh temporary folder, a simulated battery
// and simulated power actions, and (on request) a window system with a
// taskbar window. Both program records start at their process-start values.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/core/message_boxes.h"
#include "core/app_state.h"
#include "kernel/clock.h"
#include "power/actions.h"
#include "power/simulated_source.h"
#include "registry/registry.h"
#include "storage/storage.h"
#include "user/window_system.h"

namespace app_test {

namespace fs = std::filesystem;

inline const wchar_t kKeyPath[] = L"Software\\Tarnwick\\Kestrune";

class AppDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrune-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    clock_.emplace(kernel::Clock::Mode::simulated);
    registry_.emplace();
    std::string error;
    storage_ = storage::Storage::open({base_ / "root", base_ / "cards.txt", std::nullopt,
                                       std::nullopt},
                                      &error);
    ASSERT_TRUE(storage_) << error;
    storage_scope_.emplace(storage_);
    auto source = std::make_unique<power::SimulatedSource>();
    battery_ = source.get();
    source_.emplace(std::move(source));
    actions_.emplace(power::make_actions("sim"));
    ResetBoxes();
    ResetAppRecords();
  }

  void TearDown() override {
    // Device threads still standing (the monitor, open prompts) unwind
    // before anything they might use goes away.
    clock().halt();
    while (clock().thread_count() > 0) std::this_thread::yield();
    windows_.reset();
    actions_.reset();
    source_.reset();
    storage_scope_.reset();
    storage_.reset();
    registry_.reset();
    clock_.reset();
    ResetAppRecords();
    fs::remove_all(base_);
  }

  kernel::Clock& clock() { return clock_->get(); }
  power::SimulatedSource& battery() { return *battery_; }
  power::Actions& actions() { return actions_->get(); }
  registry::Registry& registry() { return registry_->get(); }

  // A window system with a "taskbar" of the given client size, which becomes
  // AppState.hwndTaskbar.
  HWND MakeTaskbar(int width, int height) {
    if (!windows_) windows_.emplace();
    HWND taskbar = CreateWindowExW(0, L"STATIC", L"", WS_VISIBLE, 0, 0, width, height, nullptr,
                                   nullptr, nullptr, nullptr);
    AppState.hwndTaskbar = taskbar;
    return taskbar;
  }

  // Registry values under the program's key, in the console's notation
  // ("dword:00000007"); "" when missing.
  std::string Value(const std::string& name) {
    registry::Reply reply = registry().get("HKCU\\Software\\Tarnwick\\Kestrune\\" + name);
    return reply.ok && !reply.lines.empty() ? reply.lines[0] : "";
  }
  void SetValue(const std::string& name, const std::string& value) {
    ASSERT_TRUE(registry().set("HKCU\\Software\\Tarnwick\\Kestrune\\" + name, value).ok);
  }
  static std::string Dword(uint32_t value) {
    char text[32];
    snprintf(text, sizeof text, "dword:%08x", value);
    return text;
  }

  fs::path Root() const { return base_ / "root"; }
  std::string ReadRootFile(const std::string& name) const {
    std::ifstream in(Root() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool RootFileExists(const std::string& name) const { return fs::exists(Root() / name); }
  void WriteRootFile(const std::string& name, const std::string& text) const {
    std::ofstream(Root() / name, std::ios::binary) << text;
  }

  fs::path base_;
  std::optional<kernel::ClockScope> clock_;
  std::optional<registry::RegistryScope> registry_;
  std::shared_ptr<storage::Storage> storage_;
  std::optional<storage::StorageScope> storage_scope_;
  power::SimulatedSource* battery_ = nullptr;
  std::optional<power::SourceScope> source_;
  std::optional<power::ActionsScope> actions_;
  std::optional<user::WindowSystemScope> windows_;
};

}  // namespace app_test
