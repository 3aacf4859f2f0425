#include "support/device.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "controls/controls.h"
#include "device/kernel.h"
#include "gdi/gdi.h"
#include "power/actions.h"
#include "power/simulated_source.h"
#include "registry/registry.h"
#include "resources/embedded.h"
#include "resources/module.h"
#include "shell/shell.h"
#include "user/window_system.h"

namespace test_support {

Device::Device(const DeviceParts& parts) { add(parts); }

Device::~Device() {
  stop_threads();
  shell_.reset();
  resources_.reset();
  windows_.reset();
  actions_.reset();
  source_.reset();
  storage_scope_.reset();
  storage_.reset();
  registry_.reset();
  gdi_.reset();
}

bool Device::fail(std::string error) {
  if (error_.empty()) error_ = std::move(error);
  return false;
}

void Device::add(const DeviceParts& parts) {
  if (!ok()) return;
  if (parts.screen && !gdi_) {
    const Screen& s = *parts.screen;
    gdi_ = std::make_unique<gdi::GdiScope>(gdi::ScreenInfo{s.width, s.height, s.dpi});
    if (!windows_) windows_ = std::make_unique<user::WindowSystemScope>();
    windows_->get().set_screen(s.width, s.height, s.taskbar);
  }
  if (parts.windows && !windows_) windows_ = std::make_unique<user::WindowSystemScope>();
  if (parts.registry && !registry_) registry_ = std::make_unique<registry::RegistryScope>();
  if (parts.storage && !storage_) {
    auto opened =
        storage::Storage::open({root(), folder() / "cards.txt", parts.root_bytes, parts.memory});
    if (!opened) return void(fail("storage: " + opened.error().message()));
    storage_ = *opened;
    storage_scope_ = std::make_unique<storage::StorageScope>(storage_);
  }
  if (parts.battery && !source_) {
    auto source = std::make_unique<power::SimulatedSource>();
    battery_ = source.get();
    source_ = std::make_unique<power::SourceScope>(std::move(source));
  }
  if (parts.actions && !actions_) {
    std::unique_ptr<power::Actions> actions = power::make_actions(parts.actions);
    if (!actions) return void(fail(std::string("no power actions named ") + parts.actions));
    actions_ = std::make_unique<power::ActionsScope>(std::move(actions));
  }
  if (parts.controls && !controls::register_classes())
    return void(fail("the built-in control classes did not register"));
  if (parts.resources && !resources_) {
    auto loaded = resources::Module::load(resources::embedded(parts.resources));
    if (!loaded.ok())
      return void(
          fail(std::string("resources ") + parts.resources + ": " + loaded.error().message()));
    resources_ = std::make_unique<resources::ModuleScope>(std::move(loaded.value()));
  }
  if (parts.shell && !shell_) {
    if (!windows_) return void(fail("a shell needs a window system"));
    shell_ = parts.taskbar_colour ? std::make_unique<shell::Shell>(*parts.taskbar_colour)
                                  : std::make_unique<shell::Shell>();
  }
}

void Device::load_registry(const std::filesystem::path& file) {
  registry_.reset();
  auto loaded = registry::Registry::load(file.string());
  if (!loaded.registry) return void(fail("registry " + file.string() + ": " + loaded.error));
  registry_ = std::make_unique<registry::RegistryScope>(std::move(loaded.registry));
}

void Device::remove_registry() { registry_.reset(); }
void Device::remove_shell() { shell_.reset(); }

void Device::stop_threads() {
  clock().halt();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (clock().thread_count() > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "device threads did not end within 10 s of the halt\n");
      std::abort();
    }
    std::this_thread::yield();
  }
}

bool thread_ended(HANDLE thread) {
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return true;
  kernel::clock().settle();
  return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

user::WindowSystem& Device::windows() { return windows_->get(); }
registry::Registry& Device::registry() { return registry_->get(); }
power::Actions& Device::actions() { return actions_->get(); }

}  // namespace test_support
