/*
 * Installs a device's parts by building one scope object for each, and takes them out by resetting
 * those scopes in a fixed order. A part's member stays null until its add call, which is what the
 * has_ queries test. Adding a screen also brings a window system, while the controls and the shell
 * are refused until there is one. end() stops the device threads before it resets a part, and the
 * destructor falls back on it.
 */
#include "machine.h"

#include "controls/controls.h"
#include "device/user.h"

namespace host {

Machine::Machine(kernel::Clock::Mode clock) : clock_(clock) {}

Machine::~Machine() {
  if (!ended_) static_cast<void>(end());
}

void Machine::add_registry(std::unique_ptr<registry::Registry> registry) {
  registry_ = std::make_unique<registry::RegistryScope>(std::move(registry));
}

void Machine::add_storage(std::shared_ptr<storage::Storage> storage) {
  storage_ = std::move(storage);
  // Passed without a move, so storage_ still points at the object for storage().
  storage_scope_ = std::make_unique<storage::StorageScope>(storage_);
}

void Machine::add_power_source(std::unique_ptr<power::Source> source) {
  power_ = std::make_unique<power::SourceScope>(std::move(source));
}

void Machine::add_actions(std::unique_ptr<power::Actions> actions) {
  actions_ = std::make_unique<power::ActionsScope>(std::move(actions));
}

void Machine::add_screen(const ScreenGeometry& screen) {
  gdi_ = std::make_unique<gdi::GdiScope>(gdi::ScreenInfo{screen.width, screen.height, screen.dpi});
  // A window system made earlier by add_windows() is kept and only told its screen.
  if (!windows_) add_windows();
  windows().set_screen(screen.width, screen.height, screen.taskbar_height);
}

void Machine::add_windows() {
  windows_ = std::make_unique<user::WindowSystemScope>();
  // keybd_event keys other than the power-off key reach the windows as the
  // hardware keys would.
  power::set_key_hook([](BYTE vk, BYTE, DWORD flags, DWORD_PTR) {
    // Looked up at each key rather than captured: a key that comes with no window system installed
    // is dropped.
    if (user::WindowSystem* windows = user::installed()) {
      if (flags & KEYEVENTF_KEYUP)
        windows->key_up(vk);
      else
        windows->key_down(vk);
    }
  });
}

bool Machine::add_controls() { return windows_ && controls::register_classes(); }

void Machine::add_resources(std::unique_ptr<resources::Module> module) {
  resources_ = std::make_unique<resources::ModuleScope>(std::move(module));
}

bool Machine::add_shell(std::optional<COLORREF> taskbar_colour) {
  if (!windows_) return false;
  shell_ = taskbar_colour ? std::make_unique<shell::Shell>(*taskbar_colour)
                          : std::make_unique<shell::Shell>();
  return true;
}

void Machine::remove_registry() { registry_.reset(); }
void Machine::remove_shell() { shell_.reset(); }

void Machine::end_threads() { clock().end_threads(); }

kernel::Status Machine::end() {
  // Set first, so that the destructor does not take the device apart again.
  ended_ = true;
  end_threads();
  // The hook calls into the window system, so it is cleared before windows_ goes.
  power::set_key_hook({});
  shell_.reset();
  resources_.reset();
  // The window system draws through the GDI: it goes first.
  windows_.reset();
  gdi_.reset();
  // The source's notices may go to the actions' history: stopped first.
  if (power_) power_->get().set_notice_observer({});
  actions_.reset();
  power_.reset();
  storage_scope_.reset();
  storage_.reset();
  // Stays a success when there is no registry to flush.
  kernel::Status written;
  // Changes still waiting for their key handle to close are written now.
  if (registry_) written = registry_->get().flush();
  registry_.reset();
  return written;
}

}  // namespace host
