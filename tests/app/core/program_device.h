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
#include "controls/controls.h"
#include "core/main_window.h"
#include "gdi/gdi.h"
#include "resources/embedded.h"
#include "resources/module.h"
#include "shell/shell.h"

namespace app_test {

struct Screen {
  int width, height, dpi, taskbar;
  const char* name;
};
inline constexpr Screen kSmallScreen = {240, 320, 96, 26, "qvga"};
inline constexpr Screen kLargeScreen = {480, 640, 192, 52, "vga"};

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
    clock().halt();
    while (clock().thread_count() > 0) std::this_thread::yield();
    if (program_) CloseHandle(program_);
    shell_.reset();
    resources_.reset();
    MonitorDevice::TearDown();
    gdi_.reset();
  }

  // The device's screen, controls, resources and shell, as the host makes
  // them before it starts the program.
  void StartDevice(const Screen& screen, bool with_shell = true) {
    gdi_.emplace(gdi::ScreenInfo{screen.width, screen.height, screen.dpi});
    windows_.emplace();
    windows_->get().set_screen(screen.width, screen.height, screen.taskbar);
    ASSERT_TRUE(controls::register_classes());
    auto loaded = resources::Module::load(resources::embedded("kestrune"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    resources_.emplace(std::move(loaded.value()));
    if (with_shell) shell_ = std::make_unique<shell::Shell>();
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

  user::WindowSystem& windows() { return windows_->get(); }
  shell::Shell& shell() { return *shell_; }

  // Moves device time on and lets every thread run to its next wait.
  void Advance(uint64_t ms) { ASSERT_TRUE(clock().advance(ms)); ASSERT_TRUE(clock().settle()); }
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

  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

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

  std::optional<gdi::GdiScope> gdi_;
  std::optional<resources::ModuleScope> resources_;
  std::unique_ptr<shell::Shell> shell_;
  HANDLE program_ = nullptr;
  void (*before_)() = nullptr;
  std::atomic<bool> done_{false};
  std::atomic<int> exit_code_{-1};
  std::atomic<bool> main_left_standing_{false};
};

}  // namespace app_test
