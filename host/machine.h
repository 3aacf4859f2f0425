// A device's parts put together, and taken apart in one order: what the
// executable's Device (device.h, from its options) and the tests'
// test_support::Device (from the parts a test asks for) are both built on,
// so that the tests run the order the program runs in.
//
// While the Machine lives, each part it has is the process-wide one: the
// kernel clock (from the start), then on request a registry, storage, a
// power source and power actions, a GDI, a window system (with the key
// hook that brings keybd_event's keys to it), the built-in controls,
// resources and the shell. Parts may come in any order, each once; they
// go in one order whatever order they came in (end()).
//
// One Machine at a time; its owner's thread only.
#pragma once

#include <memory>
#include <optional>

#include "device/types.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "kernel/error.h"
#include "power/actions.h"
#include "power/source.h"
#include "registry/registry.h"
#include "resources/module.h"
#include "shell/shell.h"
#include "storage/storage.h"
#include "user/window_system.h"

namespace host {

// The screen a device draws on: pixels, dots per inch and the height of
// the taskbar along its top.
struct ScreenGeometry {
  int width;
  int height;
  int dpi;
  int taskbar_height;
};

class Machine {
 public:
  explicit Machine(kernel::Clock::Mode clock);
  // end(), if it was not called; a failed registry write then goes unsaid.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The parts. A window system comes with a screen (and a GDI on it) or
  // without; the controls and the shell need one (false without it, or
  // when the controls do not register).
  void add_registry(std::unique_ptr<registry::Registry> registry);
  void add_storage(std::shared_ptr<storage::Storage> storage);
  void add_power_source(std::unique_ptr<power::Source> source);
  void add_actions(std::unique_ptr<power::Actions> actions);
  void add_screen(const ScreenGeometry& screen);
  void add_windows();
  bool add_controls();
  void add_resources(std::unique_ptr<resources::Module> module);
  bool add_shell(std::optional<COLORREF> taskbar_colour = std::nullopt);
  // Takes a part away early: the calls then fail as on a device without it.
  void remove_registry();
  void remove_shell();

  // Halts the clock and returns once every device thread has ended (see
  // kernel::Clock::end_threads): a thread may be inside any part.
  void end_threads();

  // Takes the device apart: device threads end first (end_threads), then
  // the shell, resources, window system, GDI, actions, power source,
  // storage and registry, whose changes still waiting for their key handle
  // to close are written on the way (a failed write is the result, "cannot
  // write FILE: ..."); the clock goes with the Machine. Once.
  kernel::Status end();

  kernel::Clock& clock() { return clock_.get(); }
  registry::Registry& registry() { return registry_->get(); }
  storage::Storage& storage() { return *storage_; }
  power::Source& power_source() { return power_->get(); }
  power::Actions& actions() { return actions_->get(); }
  user::WindowSystem& windows() { return windows_->get(); }
  shell::Shell& shell() { return *shell_; }
  bool has_registry() const { return registry_ != nullptr; }
  bool has_storage() const { return storage_ != nullptr; }
  bool has_power_source() const { return power_ != nullptr; }
  bool has_actions() const { return actions_ != nullptr; }
  bool has_gdi() const { return gdi_ != nullptr; }
  bool has_windows() const { return windows_ != nullptr; }
  bool has_resources() const { return resources_ != nullptr; }
  bool has_shell() const { return shell_ != nullptr; }

 private:
  kernel::ClockScope clock_;
  std::unique_ptr<registry::RegistryScope> registry_;
  std::shared_ptr<storage::Storage> storage_;
  std::unique_ptr<storage::StorageScope> storage_scope_;
  std::unique_ptr<power::SourceScope> power_;
  std::unique_ptr<power::ActionsScope> actions_;
  std::unique_ptr<gdi::GdiScope> gdi_;
  std::unique_ptr<user::WindowSystemScope> windows_;
  std::unique_ptr<resources::ModuleScope> resources_;
  std::unique_ptr<shell::Shell> shell_;
  bool ended_ = false;
};

}  // namespace host
