// A simulated device for the tests and benchmarks, made of the parts a test
// asks for: always a simulated clock; then, on request, a GDI and window
// system on a screen, an in-memory registry, storage in a fresh temporary
// folder, a simulated battery, power actions, the built-in controls, an
// embedded resource script and the shell. Parts can be added later (add()).
// They are a host::Machine's, as the executable's device is: they go in the
// Machine's one order whatever order they came in (device threads end
// first), then the folder.
//
// Free of GoogleTest: a part that cannot be made leaves ok() false and
// error() saying why; later parts are not made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "device/types.h"
#include "kernel/clock.h"
#include "machine.h"
#include "storage/storage.h"
#include "support/temp_folder.h"

namespace power {
class SimulatedSource;
}

namespace test_support {

struct Screen {
  int width, height, dpi, taskbar;
  const char* name;  // in golden image names
};
inline constexpr Screen kSmallScreen = {240, 320, 96, 26, "qvga"};
inline constexpr Screen kLargeScreen = {480, 640, 192, 52, "vga"};

struct DeviceParts {
  std::optional<Screen> screen = std::nullopt;  // a GDI and a window system on this screen
  bool windows = false;  // a window system without a GDI of its own
  bool registry = false;  // in memory
  bool storage = false;  // root and card list in the device's folder
  std::optional<uint64_t> root_bytes = std::nullopt;  // storage root size; none: the host's
  std::optional<storage::MemoryFigures> memory = std::nullopt;  // none: the host's
  bool battery = false;  // a power::SimulatedSource
  const char* actions = nullptr;  // power::make_actions name ("sim", "none")
  bool controls = false;  // the built-in control classes
  const char* resources = nullptr;  // an embedded script's name
  bool shell = false;  // needs a window system
  std::optional<COLORREF> taskbar_colour = std::nullopt;  // the shell's; none: its default
};

class Device {
 public:
  explicit Device(const DeviceParts& parts = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Makes the parts of `parts` the device does not have yet.
  void add(const DeviceParts& parts);
  // Replaces the registry with one kept in `file` (loaded when it exists).
  void load_registry(const std::filesystem::path& file);
  // Takes the registry away: the calls then fail as on a device without one.
  void remove_registry();
  // Ends the shell, for a test that starts shells of its own.
  void remove_shell();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Halts the clock and returns once every device thread has ended
  // (kernel::Clock::end_threads: a thread still running after 30 s aborts,
  // for a test must fail rather than hang).
  void stop_threads() { machine_.end_threads(); }

  kernel::Clock& clock() { return machine_.clock(); }
  user::WindowSystem& windows() { return machine_.windows(); }
  registry::Registry& registry() { return machine_.registry(); }
  storage::Storage& storage() { return machine_.storage(); }
  power::SimulatedSource& battery() { return *battery_; }
  power::Actions& actions() { return machine_.actions(); }
  shell::Shell& shell() { return machine_.shell(); }

  // The device's temporary folder, and the storage root inside it.
  std::filesystem::path folder() const { return folder_.path(); }
  std::filesystem::path root() const { return folder_ / "root"; }

 private:
  bool fail(std::string error);

  TempFolder folder_{"kestrune-device"};  // outlives the machine, whose storage is in it
  host::Machine machine_{kernel::Clock::Mode::simulated};
  power::SimulatedSource* battery_ = nullptr;  // the machine's power source
  std::string error_;
};

// Whether a device thread of the installed clock has ended once the device
// has settled (every device thread blocked or ended). The tests' stand-in
// for WaitForSingleObject(thread, INFINITE): a thread still standing when
// nothing else can run would never end by itself, so the answer is false
// instead of a wait that never returns.
bool thread_ended(HANDLE thread);

}  // namespace test_support
