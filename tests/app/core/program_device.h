// The whole program on a simulated device: screen, GDI, window system with
// the built-in controls, the program's resources and (unless told not to)
// the shell with its taskbar, on top of the monitor tests' device (clock,
// registry, storage, battery, power actions with a restart hook, recorded
// message boxes). WinMain runs on a device thread of its own, as the
// program's user-interface thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/monitor/monitor_device.h"
#include "core/main_window.h"
#include "shell/shell.h"
#include "support/device.h"
#include "user/window_system.h"

namespace app_test {

using test_support::kLargeScreen;
using test_support::kSmallScreen;
using test_support::Screen;

class ProgramDevice : public MonitorDevice {
 protected:
  // The records as at process start (the monitor tests switch the log on);
  // a test asks for logging through the registry, as a user would have.
  void SetUp() override {
    MonitorDevice::SetUp();
    Settings.Log = 0;
  }

  void TearDown() override {
    // The program's threads and the shell's unwind first; then the device
    // parts go, the window system before the GDI it draws with.
    device().stop_threads();
    if (program_) CloseHandle(program_);
    MonitorDevice::TearDown();
  }

  // The device's screen, controls, resources and shell, as the host makes
  // them before it starts the program.
  void StartDevice(const Screen& screen, bool with_shell = true) {
    device().add(
        {.screen = screen, .controls = true, .resources = "kestrune", .shell = with_shell});
    ASSERT_TRUE(device().ok()) << device().error();
  }

  // Starts WinMain on the program's own thread and returns once the device
  // is idle again. `before`, when given, runs on that thread first.
  void StartProgram(void (*before)() = nullptr) {
    before_ = before;
    done_ = false;
    program_ = CreateThread(nullptr, 0, &ProgramDevice::RunProgram, this, 0, nullptr);
    ASSERT_NE(program_, nullptr);
    ASSERT_TRUE(clock().settle());
  }

  bool ProgramEnded() const { return done_; }
  int ExitCode() const { return exit_code_; }
  // Whether the main window still stood when WinMain returned.
  bool MainLeftStanding() const { return main_left_standing_; }

  user::WindowSystem& windows() { return device().windows(); }
  shell::Shell& shell() { return device().shell(); }

  // Moves device time on and lets every thread run to its next wait.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(clock().advance(ms));
    ASSERT_TRUE(clock().settle());
  }
  void Settle() { ASSERT_TRUE(clock().settle()); }

  void TapAt(int x, int y) {
    windows().tap_down(x, y);
    windows().tap_up(x, y);
    Settle();
  }
  void Tap(HWND window) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  void Key(int virtual_key) {
    windows().key_down(virtual_key);
    windows().key_up(virtual_key);
    Settle();
  }
  void CtrlKey(int virtual_key) {
    windows().key_down(VK_CONTROL);
    Key(virtual_key);
    windows().key_up(VK_CONTROL);
    Settle();
  }

  // Runs a command of the indicator's "Options" menu as the user does:
  // hold the indicator, step down to the item, press Return. `steps` counts
  // the items from the top (Configuration 1, TurnOff 2, Status 3, ...).
  void IndicatorMenu(int steps) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(AppState.hwndIndicator, &r));
    shell().hold((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Settle();
    for (int i = 0; i < steps; ++i) Key(VK_DOWN);
    Key(VK_RETURN);
  }
  void ShowPanel() {
    IndicatorMenu(3);
    ASSERT_TRUE(IsWindowVisible(AppState.hwndMain));
  }

  // A command as the menu bar or an accelerator sends it.
  void Command(WORD id, LPARAM control = 0) {
    ASSERT_TRUE(PostMessageW(AppState.hwndMain, WM_COMMAND, MAKEWPARAM(id, 0), control));
    Settle();
  }

  static std::string ReadFile(const fs::path& path) { return test_support::read_file(path); }

  static std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
  }

 private:
  static DWORD WINAPI RunProgram(LPVOID self) {
    auto* device = static_cast<ProgramDevice*>(self);
    if (device->before_) device->before_();
    device->exit_code_ = WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW);
    // Before the thread's end takes its windows with it.
    device->main_left_standing_ = IsWindow(AppState.hwndMain) != FALSE;
    device->done_ = true;
    return 0;
  }

  HANDLE program_ = nullptr;
  void (*before_)() = nullptr;
  std::atomic<bool> done_{false};
  std::atomic<int> exit_code_{-1};
  std::atomic<bool> main_left_standing_{false};
};

}  // namespace app_test
