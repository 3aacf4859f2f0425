// A device assembled from its options: clock, registry, storage, power
// source, action back end, GDI, window system with the built-in controls,
// and the shell, installed for the program and the console. Its parts are
// a Machine's (machine.h), put together and taken apart in the Machine's
// one order, which the tests' devices share.
//
// One Device at a time: it installs its parts as the process-wide ones
// for its lifetime. Tests make one in-process on a temporary folder; the
// `kestrune` executable makes one in main().
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "carried_state.h"
#include "machine.h"
#include "options.h"
#include "power/actions.h"
#include "power/simulated_source.h"

namespace host {

// What a simulated handheld (--storage sim) has at start: 64 MB of memory,
// 40 of them free, and a 64 MB store whose free space is what the files
// under its root leave.
constexpr uint64_t kSimulatedMemoryBytes = 64ull << 20;
constexpr uint64_t kSimulatedFreeMemoryBytes = 40ull << 20;
constexpr uint64_t kSimulatedStoreBytes = 64ull << 20;

// The files of a device folder.
struct DeviceFiles {
  std::string folder;
  std::string registry;  // FOLDER/registry.reg
  std::string root;  // FOLDER/root, the device file system
  std::string cards;  // FOLDER/cards.txt, the storage card list
  std::string console;  // the console socket: --console, else FOLDER/console.sock

  static DeviceFiles in(const std::string& folder, const std::string& console_option);
};

// The screen a --screen choice gives.
ScreenGeometry screen_geometry(DeviceOptions::Screen screen);

class Device {
 public:
  // Opens the device on an existing folder (make_device_folder first), with
  // the built-in controls registered and the shell running. With a real
  // battery, a registry without the program's battery capacity gets the
  // battery's own (the device's default). A registry file that does not
  // parse or a card list that cannot be read fails with one line naming
  // the problem, leaving the files as they are. `carried` continues a
  // device that was reset: its clock and action history go on from where
  // they were.
  static kernel::Result<std::unique_ptr<Device>> open(const DeviceOptions& options,
                                                      const DeviceFiles& files,
                                                      const CarriedState* carried = nullptr);

  // Takes the machine apart (Machine::end: device threads end first);
  // registry changes still waiting for their key handle to close are
  // written on the way, and a failed write is said on stderr.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceOptions& options() const { return options_; }
  const DeviceFiles& files() const { return files_; }
  kernel::Clock& clock() { return machine_->clock(); }
  registry::Registry& registry() { return machine_->registry(); }
  storage::Storage& storage() { return machine_->storage(); }
  power::Source& power_source() { return machine_->power_source(); }
  // The simulated battery, or null when the source is this computer's.
  power::SimulatedSource* simulated_power() { return simulated_power_; }
  power::Actions& actions() { return machine_->actions(); }
  user::WindowSystem& windows() { return machine_->windows(); }
  shell::Shell& shell() { return machine_->shell(); }
  const ScreenGeometry& screen() const { return screen_; }
  // What the logind actions found of the chosen sleep at the start (a
  // failure is a warning to tell the user; the device runs all the same).
  const kernel::Status& sleep_check() const { return sleep_check_; }

  // What the reset hook calls once the action back end has recorded a
  // reset (on the resetting thread; it must not wait for the device).
  void set_restart_handler(std::function<void()> handler);
  // What hears the outcome of each sleep and reset the logind back end
  // attempts, its refusals, failures and inhibitors said on stderr as they
  // came (on the attempting thread, a device thread; it must not wait for
  // the device): the tray tells the user.
  void set_outcome_handler(std::function<void(const power::Outcome&)> handler);

  // What shows the device to the user when a second start of the program
  // brought it forward (the console's guest foreground): the display sets
  // it while it runs. bring_forward() runs it on the caller's thread (the
  // console's), under a lock that set_bring_forward_handler() also takes,
  // so it must only queue its work and never wait for the device.
  void set_bring_forward_handler(std::function<void()> handler);
  void bring_forward();

  // The action history: what the runs before the last reset recorded, then
  // this run's, oldest first.
  std::vector<std::string> event_lines() const;

  // The clock and history to carry across a reset (sockets not filled in).
  CarriedState carry();

 private:
  Device(const DeviceOptions& options, const DeviceFiles& files);

  const DeviceOptions options_;
  const DeviceFiles files_;
  const ScreenGeometry screen_;
  std::unique_ptr<Machine> machine_;
  kernel::Status sleep_check_;
  power::SimulatedSource* simulated_power_ = nullptr;  // the machine's, when simulated
  std::vector<std::string> earlier_events_;
  std::mutex handlers_mutex_;
  std::function<void()> restart_handler_;  // guarded by handlers_mutex_
  std::function<void(const power::Outcome&)> outcome_handler_;  // guarded by handlers_mutex_
  std::mutex bring_forward_mutex_;
  std::function<void()> bring_forward_handler_;  // guarded by bring_forward_mutex_
};

}  // namespace host
