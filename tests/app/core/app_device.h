// A simulated device for the program's tests (tests/support/device.h):
// simulated clock, in-memory registry, a storage root in a fresh temporary
// folder, a simulated battery and simulated power actions, and (on request)
// a window system with a taskbar window. Both program records start at their process-start values.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/message_boxes.h"
#include "core/app_state.h"
#include "power/actions.h"
#include "power/simulated_source.h"
#include "registry/registry.h"
#include "support/device.h"

namespace app_test {

namespace fs = std::filesystem;

inline const wchar_t kKeyPath[] = L"Software\\Tarnwick\\Kestrune";

class AppDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.emplace(test_support::DeviceParts{
        .registry = true, .storage = true, .battery = true, .actions = "sim"});
    ASSERT_TRUE(device_->ok()) << device_->error();
    ResetBoxes();
    ResetAppRecords();
  }

  void TearDown() override {
    // Device threads still standing (the monitor, open prompts) unwind
    // before anything they might use goes away.
    device_.reset();
    ResetAppRecords();
  }

  test_support::Device& device() { return *device_; }
  kernel::Clock& clock() { return device_->clock(); }
  power::SimulatedSource& battery() { return device_->battery(); }
  power::Actions& actions() { return device_->actions(); }
  registry::Registry& registry() { return device_->registry(); }

  // A window system with a "taskbar" of the given client size, which becomes
  // AppState.hwndTaskbar.
  HWND MakeTaskbar(int width, int height) {
    device_->add({.windows = true});
    HWND taskbar = CreateWindowExW(0, L"STATIC", L"", WS_VISIBLE, 0, 0, width, height, nullptr,
                                   nullptr, nullptr, nullptr);
    AppState.hwndTaskbar = taskbar;
    return taskbar;
  }

  // Registry values under the program's key, in the console's notation
  // ("dword:00000007"); "" when missing.
  std::string Value(const std::string& name) {
    kernel::Result<std::string> value =
        registry().get("HKCU\\Software\\Tarnwick\\Kestrune\\" + name);
    return value ? *value : "";
  }
  void SetValue(const std::string& name, const std::string& value) {
    ASSERT_TRUE(registry().set("HKCU\\Software\\Tarnwick\\Kestrune\\" + name, value).ok());
  }
  static std::string Dword(uint32_t value) {
    char text[32];
    snprintf(text, sizeof text, "dword:%08x", value);
    return text;
  }

  fs::path Root() const { return device_->root(); }
  std::string ReadRootFile(const std::string& name) const {
    return test_support::read_file(Root() / name);
  }
  bool RootFileExists(const std::string& name) const { return fs::exists(Root() / name); }
  void WriteRootFile(const std::string& name, const std::string& text) const {
    test_support::write_file(Root() / name, text);
  }

  std::optional<test_support::Device> device_;
};

}  // namespace app_test
