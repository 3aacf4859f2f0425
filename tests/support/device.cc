/*
 * Builds a simulated device by handing each requested part to machine_, which owns it. The
 * constructor goes through the same add() that tests call later, so both follow one order and skip
 * parts already present. The first failure ends the pass and stays in error_, which turns later
 * add() calls into no-ops.
 */
#include "support/device.h"

#include "device/kernel.h"
#include "power/simulated_source.h"
#include "resources/embedded.h"

namespace test_support {

Device::Device(const DeviceParts& parts) { add(parts); }

Device::~Device() = default;

bool Device::fail(std::string error) {
  // Keeps the first error, so a follow-on failure cannot hide the cause.
  if (error_.empty()) error_ = std::move(error);
  return false;
}

void Device::add(const DeviceParts& parts) {
  if (!ok()) return;
  if (parts.screen && !machine_.has_gdi()) {
    const Screen& s = *parts.screen;
    machine_.add_screen({s.width, s.height, s.dpi, s.taskbar});
  }
  // Comes after the screen, which brings its own window system; asking for both therefore makes
  // just one.
  if (parts.windows && !machine_.has_windows()) machine_.add_windows();
  if (parts.registry && !machine_.has_registry())
    machine_.add_registry(std::make_unique<registry::Registry>());
  if (parts.storage && !machine_.has_storage()) {
    auto opened =
        storage::Storage::open({root(), folder() / "cards.txt", parts.root_bytes, parts.memory});
    if (!opened) return void(fail("storage: " + opened.error().message()));
    machine_.add_storage(*opened);
  }
  if (parts.battery && !machine_.has_power_source()) {
    auto source = std::make_unique<power::SimulatedSource>();
    // Taken before the move empties source; battery() dereferences this pointer, so it needs a
    // device given a battery.
    battery_ = source.get();
    machine_.add_power_source(std::move(source));
  }
  if (parts.actions && !machine_.has_actions()) {
    std::unique_ptr<power::Actions> actions = power::make_actions(parts.actions);
    if (!actions) return void(fail(std::string("no power actions named ") + parts.actions));
    machine_.add_actions(std::move(actions));
  }
  if (parts.controls && !machine_.add_controls())
    return void(fail("the built-in control classes did not register"));
  if (parts.resources && !machine_.has_resources()) {
    auto loaded = resources::Module::load(resources::embedded(parts.resources));
    if (!loaded)
      return void(
          fail(std::string("resources ") + parts.resources + ": " + loaded.error().message()));
    machine_.add_resources(std::move(loaded).value());
  }
  if (parts.shell && !machine_.has_shell() && !machine_.add_shell(parts.taskbar_colour))
    return void(fail("a shell needs a window system"));
}

void Device::load_registry(const std::filesystem::path& file) {
  // The old registry goes before loading, so a failed load leaves the device with none.
  machine_.remove_registry();
  auto loaded = registry::Registry::load(file.string());
  if (!loaded) return void(fail("registry " + file.string() + ": " + loaded.error().message()));
  machine_.add_registry(std::move(loaded).value());
}

void Device::remove_registry() { machine_.remove_registry(); }
void Device::remove_shell() { machine_.remove_shell(); }

bool thread_ended(HANDLE thread) {
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return true;
  // The zero timeouts only poll; settling between them lets a runnable thread finish before the
  // second answer.
  kernel::clock().settle();
  return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

}  // namespace test_support
