#include "device.h"

#include <cstdio>
#include <ctime>

#include "device/registry.h"
#include "power/logind_actions.h"
#include "power/sysfs_source.h"
#include "power/upower_source.h"

namespace host {
namespace {

// How many lines of earlier runs' history a device keeps: the action back
// end keeps as many of its own.
constexpr size_t kMaxCarriedEvents = power::Actions::kMaxEvents;

// The program's settings key and its battery capacity value (mAh).
constexpr WCHAR kProgramKey[] = L"Software\\Tarnwick\\Kestrune";
constexpr WCHAR kBatteryCapacityValue[] = L"BattPower";

// This computer's battery, as the options name it; fails when it cannot
// be read at all. --power auto is UPower with the power_supply folder
// standing in while the daemon does not run, or the folder alone when the
// system bus cannot be reached.
kernel::Result<std::unique_ptr<power::Source>> open_real_source(const DeviceOptions& options) {
  const auto folder = [&] {
    return std::make_unique<power::SysfsSource>(options.power_supply_root);
  };
  if (options.power == DeviceOptions::Power::sysfs) return folder();
  const bool automatic = options.power == DeviceOptions::Power::autodetect;
  auto source = power::UpowerSource::open({}, automatic ? folder() : nullptr);
  if (source) return std::move(source).value();
  if (automatic) return folder();
  return source.error().within("--power upower");
}

power::SleepKind sleep_kind(DeviceOptions::Sleep sleep) {
  switch (sleep) {
    case DeviceOptions::Sleep::suspend:
      break;
    case DeviceOptions::Sleep::hibernate:
      return power::SleepKind::hibernate;
    case DeviceOptions::Sleep::hybrid_sleep:
      return power::SleepKind::hybrid_sleep;
    case DeviceOptions::Sleep::suspend_then_hibernate:
      return power::SleepKind::suspend_then_hibernate;
  }
  return power::SleepKind::suspend;
}

// A device with a real battery comes with its own default for the
// program's battery capacity, as a handheld's ROM registry does: the
// battery's full charge. Only where no value is stored: a stored setting is
// the user's (or the program's) and stays.
void seed_battery_capacity(power::Source& source) {
  const std::optional<DWORD> mah = source.full_capacity_mah();
  if (!mah || *mah == 0) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kProgramKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kBatteryCapacityValue, nullptr, &type, nullptr, &size) ==
      ERROR_FILE_NOT_FOUND) {
    const DWORD value = *mah;
    RegSetValueExW(key, kBatteryCapacityValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  }
  RegCloseKey(key);
}

// Puts a battery back as a reset found it: capacity first, so that a
// percent set after it keeps its meaning.
void carry_battery(const CarriedBattery& b, power::SimulatedSource& battery) {
  battery.set_capacity(b.capacity);
  battery.set_ac(b.ac);
  battery.set_percent(b.percent);
  battery.set_current(b.current);
  battery.set_voltage(b.voltage);
  battery.set_backup_percent(b.backup_percent);
  battery.set_backup_voltage(b.backup_voltage);
}

}  // namespace

ScreenGeometry screen_geometry(DeviceOptions::Screen screen) {
  if (screen == DeviceOptions::Screen::vga) return {480, 640, 192, 52};
  return {240, 320, 96, 26};
}

DeviceFiles DeviceFiles::in(const std::string& folder, const std::string& console_option) {
  DeviceFiles files;
  files.folder = folder;
  files.registry = folder + "/registry.reg";
  files.root = folder + "/root";
  files.cards = folder + "/cards.txt";
  files.console = console_option.empty() ? folder + "/console.sock" : console_option;
  return files;
}

Device::Device(const DeviceOptions& options, const DeviceFiles& files)
    : options_(options), files_(files), screen_(screen_geometry(options.screen)) {}

kernel::Result<std::unique_ptr<Device>> Device::open(const DeviceOptions& options,
                                                     const DeviceFiles& files,
                                                     const CarriedState* carried) {
  // Read everything that can fail before installing anything.
  auto loaded = registry::Registry::load(files.registry);
  if (!loaded) return loaded.error();
  storage::Options storage_options;
  storage_options.root = files.root;
  storage_options.card_list = files.cards;
  if (options.storage == DeviceOptions::Storage::sim) {
    // A handheld's memory and store are what they were before its reset.
    storage_options.root_limit_bytes =
        carried && carried->root_limit_bytes ? *carried->root_limit_bytes : kSimulatedStoreBytes;
    storage_options.memory =
        carried && carried->memory
            ? *carried->memory
            : storage::MemoryFigures{kSimulatedMemoryBytes, kSimulatedFreeMemoryBytes};
  }
  auto opened_storage = storage::Storage::open(storage_options);
  if (!opened_storage) return opened_storage.error();
  std::shared_ptr<storage::Storage> storage = *opened_storage;
  std::unique_ptr<power::Source> real_source;
  if (options.power != DeviceOptions::Power::sim) {
    auto opened_source = open_real_source(options);
    if (!opened_source) return opened_source.error();
    real_source = std::move(opened_source).value();
  }
  std::unique_ptr<power::Actions> actions;
  kernel::Status sleep_check;
  if (options.actions == DeviceOptions::Actions::logind) {
    auto logind = std::make_unique<power::LogindActions>(std::string(), sleep_kind(options.sleep),
                                                         options.allow_reboot);
    sleep_check = logind->check_sleep();
    actions = std::move(logind);
  } else {
    actions = power::make_actions(to_string(options.actions));
  }
  if (!actions)
    return kernel::Error(ERROR_NOT_SUPPORTED, std::string("power actions '") +
                                                  to_string(options.actions) + "' unavailable");

  std::unique_ptr<Device> device(new Device(options, files));
  device->sleep_check_ = std::move(sleep_check);
  device->machine_ = std::make_unique<Machine>(options.clock == DeviceOptions::Clock::sim
                                                   ? kernel::Clock::Mode::simulated
                                                   : kernel::Clock::Mode::real);
  Machine& machine = *device->machine_;
  kernel::Clock& clock = machine.clock();
  if (carried) {
    // Simulated: device time goes on from where the reset left it (no
    // device thread runs yet, so the advance is a jump) and so does local
    // time. Real: ticks start again as after a reboot, and local time keeps
    // its offset from this computer's.
    if (clock.mode() == kernel::Clock::Mode::simulated) {
      clock.advance(carried->device_ms);
      clock.set_local_time(kernel::from_local_ms(carried->local_ms));
    } else {
      clock.set_local_time(kernel::from_local_ms(kernel::host_local_ms() + carried->local_ms));
    }
    const auto& events = carried->events;
    const size_t skip = events.size() > kMaxCarriedEvents ? events.size() - kMaxCarriedEvents : 0;
    device->earlier_events_.assign(events.begin() + static_cast<std::ptrdiff_t>(skip),
                                   events.end());
  }

  machine.add_registry(std::move(loaded).value());
  machine.add_storage(storage);

  const bool real_battery = real_source != nullptr;
  std::unique_ptr<power::Source> source = std::move(real_source);
  if (!source) {
    auto simulated = std::make_unique<power::SimulatedSource>();
    if (carried && carried->battery) carry_battery(*carried->battery, *simulated);
    device->simulated_power_ = simulated.get();
    source = std::move(simulated);
  }
  machine.add_power_source(std::move(source));

  Device* self = device.get();
  actions->set_restart_hook([self] {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(self->handlers_mutex_);
      handler = self->restart_handler_;
    }
    if (handler) handler();
  });
  // A failure or an inhibitor on a real computer is said, not only
  // recorded: the user wants to know why the laptop stayed up.
  if (options.actions == DeviceOptions::Actions::logind) {
    actions->set_notice_observer(
        [](const std::string& line) { std::fprintf(stderr, "kestrune: %s\n", line.c_str()); });
    actions->set_outcome_observer([self](const power::Outcome& outcome) {
      std::function<void(const power::Outcome&)> handler;
      {
        std::lock_guard<std::mutex> lock(self->handlers_mutex_);
        handler = self->outcome_handler_;
      }
      if (handler) handler(outcome);
    });
  }
  if (carried) actions->set_stubborn(carried->stubborn);
  machine.add_actions(std::move(actions));
  // What the battery's source tells is said, from how it started on: a
  // battery that cannot be read, UPower gone or back, figures it does not
  // believe. Where its figures come from is also a device event, recorded
  // before it is said, so that whoever reads the line finds the event.
  machine.power_source().set_notice_observer([self](const power::Notice& notice) {
    if (notice.kind == power::Notice::Kind::source) self->actions().record_power(notice.text);
    std::fprintf(stderr, "kestrune: %s\n", notice.text.c_str());
  });
  if (real_battery) seed_battery_capacity(machine.power_source());

  machine.add_screen(device->screen_);
  // The control classes before any window is made (the shell's included),
  // so that every STATIC is the full one.
  machine.add_controls();
  machine.add_shell();
  return device;
}

Device::~Device() {
  if (const kernel::Status ended = machine_->end(); !ended)
    std::fprintf(stderr, "kestrune: %s\n", ended.error().message().c_str());
}

void Device::set_restart_handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  restart_handler_ = std::move(handler);
}

void Device::set_outcome_handler(std::function<void(const power::Outcome&)> handler) {
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  outcome_handler_ = std::move(handler);
}

void Device::set_bring_forward_handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(bring_forward_mutex_);
  bring_forward_handler_ = std::move(handler);
}

void Device::bring_forward() {
  // Run under the lock: once set_bring_forward_handler() has taken the
  // handler away, no call of it is still running.
  std::lock_guard<std::mutex> lock(bring_forward_mutex_);
  if (bring_forward_handler_) bring_forward_handler_();
}

std::vector<std::string> Device::event_lines() const {
  std::vector<std::string> lines = earlier_events_;
  for (std::string& line : machine_->actions().event_lines()) lines.push_back(std::move(line));
  return lines;
}

CarriedState Device::carry() {
  CarriedState state;
  const int64_t local = kernel::to_local_ms(clock().local_time());
  if (clock().mode() == kernel::Clock::Mode::simulated) {
    state.device_ms = clock().now();
    state.local_ms = local;
  } else {
    state.local_ms = local - kernel::host_local_ms();
  }
  state.events = event_lines();
  if (simulated_power_) {
    const SYSTEM_POWER_STATUS_EX2 now = simulated_power_->read();
    state.battery = CarriedBattery{simulated_power_->capacity(), now.ACLineStatus,
                                   now.BatteryLifePercent,       now.BatteryCurrent,
                                   now.BatteryVoltage,           now.BackupBatteryLifePercent,
                                   now.BackupBatteryVoltage};
  }
  state.stubborn = actions().stubborn();
  state.memory = storage().memory_figures();
  state.root_limit_bytes = storage().root_limit();
  if (state.events.size() > kMaxCarriedEvents)
    state.events.erase(state.events.begin(),
                       state.events.end() - static_cast<std::ptrdiff_t>(kMaxCarriedEvents));
  return state;
}

}  // namespace host
