/*
 * Keeps a status record up to date from the UPower daemon's D-Bus signals, so that readers copy a
 * cached value and make no bus call. The constructor adds its signal matches, fetches the first
 * figures and only then starts the bus thread, whose callbacks change the figures from there on.
 * The figures have no lock of their own; publish turns them into the record under the mutex,
 * raises the generation and wakes waiters. While the daemon is absent, reads go to the sysfs
 * fallback if there is one.
 */
#include "power/upower_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "kernel/line_text.h"

namespace power {
namespace {

constexpr char kService[] = "org.freedesktop.UPower";
constexpr char kManagerPath[] = "/org/freedesktop/UPower";
constexpr char kManagerInterface[] = "org.freedesktop.UPower";
constexpr char kDeviceInterface[] = "org.freedesktop.UPower.Device";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// The daemon's device states and kinds that matter here.
constexpr int kCharging = 1, kDischarging = 2, kEmpty = 3, kPendingDischarge = 6;
// A display device of this kind is reported as no battery at all.
constexpr int kLinePower = 1;

// One variant's value as a number, when it is one (booleans as 0 or 1).
std::optional<double> read_number_variant(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  // Anything but a variant is left unread, with the message still standing in front of it.
  if (sd_bus_message_peek_type(m, &type, &contents) < 0 || type != 'v' || !contents) return {};
  if (sd_bus_message_enter_container(m, 'v', contents) < 0) return {};
  std::optional<double> value;
  union {
    double d;
    uint32_t u;
    int32_t i;
    int64_t x;
    uint64_t t;
    int b;
  } v{};
  // A one-letter signature is a basic type, or at least never an array or struct. A string passes
  // too: its pointer fits the union, is read to move past it, and then gives no value in the
  // switch.
  if (std::strlen(contents) == 1 && sd_bus_message_read_basic(m, contents[0], &v) >= 0) {
    switch (contents[0]) {
      case 'd':
        value = v.d;
        break;
      case 'u':
        value = v.u;
        break;
      case 'i':
        value = v.i;
        break;
      case 'x':
        value = static_cast<double>(v.x);
        break;
      case 't':
        value = static_cast<double>(v.t);
        break;
      case 'b':
        value = v.b ? 1 : 0;
        break;
      default:
        break;
    }
  } else {
    // The contents must be consumed even when unwanted, as sd-bus refuses to leave a container
    // that has unread data.
    sd_bus_message_skip(m, contents);
  }
  sd_bus_message_exit_container(m);
  // A NaN or an infinity would pass into the arithmetic and integer conversions in publish, so it
  // counts as no value.
  if (value && !std::isfinite(*value)) value.reset();
  return value;
}

// Reads an a{sv} into `into`, numbers only (other values are skipped).
bool read_properties(sd_bus_message* m, std::map<std::string, double>& into) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  // Entering gives 0 at the end of the array, which ends the loop.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0) return false;
    // Names that the message does not mention keep their values, which lets a partial change be
    // merged into the figures already held. A name that now carries something other than a number
    // is erased, so that its old value does not linger.
    if (auto value = read_number_variant(m))
      into[name] = *value;
    else
      into.erase(name);
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return sd_bus_message_exit_container(m) >= 0;
}

}  // namespace

// A default Figures means that the daemon is absent and everything is unknown; losing the daemon
// or the bus is handled by assigning one.
struct UpowerSource::Figures {
  bool owner = false;  // the daemon runs
  std::map<std::string, double> device;  // the display device's numbers
  std::optional<bool> on_battery;

  std::optional<double> get(const char* name) const {
    auto it = device.find(name);
    if (it == device.end()) return std::nullopt;
    return it->second;
  }
};

// Fails only when the bus cannot be reached or its thread cannot be made. A daemon that is not
// running is no failure: the source opens and waits for the name to appear.
kernel::Result<std::unique_ptr<UpowerSource>> UpowerSource::open(
    const std::string& bus_address, std::unique_ptr<SysfsSource> fallback) {
  kernel::Result<bus::Connection> connection = bus::open_system(bus_address);
  if (!connection) return connection.error().within("cannot reach the system bus");
  kernel::Result<std::unique_ptr<bus::BusThread>> thread =
      bus::BusThread::make(std::move(connection).value(), "UPower");
  if (!thread) return thread.error();
  return std::unique_ptr<UpowerSource>(
      new UpowerSource(std::move(thread).value(), std::move(fallback)));
}

// The matches come before the first fetch, so a change made while fetching is still delivered
// afterwards and not lost. The thread starts last because its callbacks use the figures without a
// lock.
UpowerSource::UpowerSource(std::unique_ptr<bus::BusThread> thread,
                           std::unique_ptr<SysfsSource> fallback)
    : thread_(std::move(thread)),
      figures_(std::make_unique<Figures>()),
      fallback_(std::move(fallback)),
      status_(unknown_status()) {
  status_.BackupBatteryVoltage = 0;
  // What the folder tells while it stands in is this source's to tell.
  if (fallback_) fallback_->set_notice_observer([this](const Notice& n) { notify(n); });
  sd_bus* b = thread_->bus();
  sd_bus_slot* slot = nullptr;
  // Matched by the daemon's name, so the bus delivers only its signals: no
  // other service's chatter wakes the thread.
  if (thread_->check(sd_bus_match_signal(b, &slot, kService, nullptr, kProperties,
                                         "PropertiesChanged", on_properties_changed, this),
                     "add match for PropertiesChanged") >= 0)
    properties_slot_.reset(slot);
  slot = nullptr;
  // Only the daemon's own name: every client that comes and goes on the
  // system bus changes an owner too.
  if (thread_->check(sd_bus_add_match(
                         b, &slot,
                         "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                         "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0='org.freedesktop.UPower'",
                         on_owner_changed, this),
                     "add match for NameOwnerChanged") >= 0)
    owner_slot_.reset(slot);
  if (bus::name_has_owner(b, kService)) fetch_all();
  // Needed even when the daemon is absent, so that running_ and the cached record agree with the
  // figures before anyone reads.
  publish();
  tell_running(figures_->owner);
  // The bus itself went away: nothing more will be heard.
  thread_->start("upower", [this](const kernel::Error& error) {
    *figures_ = Figures{};
    // Clears running_, so later reads go to the fallback, if there is one, and do not return the
    // last figures heard.
    publish();
    tell_running(false, error.within("lost the system bus").message());
  });
}

void UpowerSource::tell_running(bool running, const std::string& why_gone) {
  const bool start = !told_running_;
  // Repeating the state already told is silent, unless a reason comes with it: losing the bus is
  // told even if the daemon had already gone.
  if (told_running_ == running && why_gone.empty()) return;
  told_running_ = running;
  if (running) {
    // A daemon found running at the start is the normal case and is not announced.
    if (!start) notify({Notice::Kind::source, "UPower is back"});
    return;
  }
  // What stands in meanwhile, if anything.
  const std::string meanwhile = fallback_ ? "reading " + kernel::one_line(fallback_->root())
                                : !why_gone.empty() ? "the battery is unknown"
                                : start             ? "the battery is unknown until it runs"
                                                    : "the battery is unknown until it is back";
  const std::string what = !why_gone.empty() ? why_gone
                           : start           ? "UPower is not running"
                                             : "UPower went away";
  // With a fallback on /sys/class/power_supply, a daemon that stops gives "UPower went away;
  // reading /sys/class/power_supply".
  notify({Notice::Kind::source, what + "; " + meanwhile});
}

UpowerSource::~UpowerSource() {
  // The thread first: the slots' callbacks run on it.
  thread_.reset();
  properties_slot_.reset();
  owner_slot_.reset();
}

// Makes three blocking calls that fail independently: each one that gets no answer leaves its own
// part unknown and the others still count. Runs in the constructor before the thread starts, and
// on the bus thread after that.
void UpowerSource::fetch_all() {
  // Built aside and moved in whole at the end, so no property of an earlier daemon survives into
  // the new set.
  Figures fresh;
  fresh.owner = true;
  sd_bus* b = thread_->bus();
  // The daemon's display device lives at one fixed path; asking keeps us
  // right should that ever change.
  display_path_ = "/org/freedesktop/UPower/devices/DisplayDevice";
  {
    bus::CallError error;
    sd_bus_message* raw = nullptr;
    const char* path = nullptr;
    if (sd_bus_call_method(b, kService, kManagerPath, kManagerInterface, "GetDisplayDevice",
                           error.get(), &raw, "") >= 0) {
      bus::Message reply(raw);
      // The path points into the reply, so it is copied into display_path_ before the reply goes
      // out of scope.
      if (sd_bus_message_read(reply.get(), "o", &path) >= 0 && path) display_path_ = path;
    }
  }
  if (!display_path_.empty()) {
    bus::CallError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(b, kService, display_path_.c_str(), kProperties, "GetAll", error.get(),
                           &raw, "s", kDeviceInterface) >= 0) {
      bus::Message reply(raw);
      read_properties(reply.get(), fresh.device);
    }
  }
  {
    bus::CallError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(b, kService, kManagerPath, kProperties, "Get", error.get(), &raw, "ss",
                           kManagerInterface, "OnBattery") >= 0) {
      bus::Message reply(raw);
      // The reply is a single variant holding a boolean, which arrives here as 0 or 1.
      if (auto v = read_number_variant(reply.get())) fresh.on_battery = *v != 0;
    }
  }
  *figures_ = std::move(fresh);
}

// Either way the record is published before the notice, so an observer that reads on hearing it
// gets the new state.
void UpowerSource::set_owner(bool present) {
  if (present) {
    fetch_all();
  } else {
    *figures_ = Figures{};
  }
  publish();
  tell_running(present);
}

// The cache from the figures: the one place that turns the daemon's
// figures into a device's status record.
void UpowerSource::publish() {
  const Figures& f = *figures_;
  SYSTEM_POWER_STATUS_EX2 s = unknown_status();
  s.BackupBatteryVoltage = 0;
  std::optional<DWORD> capacity;
  if (f.owner) {
    const auto state = f.get("State");
    // 0 stands for a missing state as well as for a reported 0; neither says anything about the AC
    // line below.
    const int st = state ? static_cast<int>(*state) : 0;
    // The daemon's own OnBattery decides when it is known; the device state is only consulted
    // without it, and then any known state that does not drain means online.
    if (f.on_battery)
      s.ACLineStatus = *f.on_battery ? AC_LINE_OFFLINE : AC_LINE_ONLINE;
    else if (st == kDischarging || st == kEmpty || st == kPendingDischarge)
      s.ACLineStatus = AC_LINE_OFFLINE;
    else if (state && st != 0)
      s.ACLineStatus = AC_LINE_ONLINE;

    const auto present = f.get("IsPresent");
    const auto kind = f.get("Type");
    // Only a reported absence counts. When IsPresent and Type are both missing, the battery is
    // taken as there and its figures are shown as far as they are known.
    if ((present && *present == 0) || (kind && static_cast<int>(*kind) == kLinePower)) {
      s.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
    } else {
      if (auto percent = f.get("Percentage"); percent && *percent >= 0)
        s.BatteryLifePercent = clamp_to<BYTE>(std::min(*percent, 100.0));
      s.BatteryFlag = battery_flag(s.BatteryLifePercent, st == kCharging);
      // One voltage for the current and the capacity, whatever the pack's
      // voltage does as it drains: their ratio is the time left.
      const double volts = kNominalVolts;
      // The measured voltage is only shown, from V to mV: 11.4 becomes 11400. The current and the
      // capacity do not use it.
      if (auto v = f.get("Voltage"); v && *v > 0) s.BatteryVoltage = clamp_to<DWORD>(*v * 1000);
      // With no state at all, an offline AC line is taken to mean that the battery drains.
      const bool draining = st == kDischarging || st == kEmpty || st == kPendingDischarge ||
                            (!state && s.ACLineStatus == AC_LINE_OFFLINE);
      const auto rate = f.get("EnergyRate");  // W, a magnitude
      if (rate && *rate >= 0) {
        const double ma = *rate / volts * 1000;
        // The daemon gives a magnitude, so the sign comes from the state: positive while draining,
        // negative otherwise.
        s.BatteryCurrent = clamp_to<LONG>(draining ? ma : -ma);
      }
      const auto full = f.get("EnergyFull");
      // The rate is a divisor below, so 0 gives no life times.
      if (draining && rate && *rate > 0) {
        const auto to_empty = f.get("TimeToEmpty");
        const auto energy = f.get("Energy");
        // The daemon's own estimate comes first, and 0 counts as none. Otherwise 30 Wh at 15 W
        // gives 2 hours, or 7200 seconds.
        if (to_empty && *to_empty > 0)
          s.BatteryLifeTime = life_seconds(*to_empty);
        else if (energy && *energy >= 0)
          s.BatteryLifeTime = life_seconds(*energy / *rate * 3600);
        // Uses the present rate even when the time left came from the daemon, so the two need not
        // be in proportion to the charge.
        if (full && *full > 0) s.BatteryFullLifeTime = life_seconds(*full / *rate * 3600);
      }
      // Outside the draining branch, so the capacity is also known while charging.
      if (full && *full > 0) capacity = clamp_to<DWORD>(*full / volts * 1000);
    }
  }
  {
    // One lock covers all four, so a reader never sees the record of one publish with the running_
    // or capacity of another. The generation rises at each publish, even when no figure changed.
    std::lock_guard lock(mutex_);
    status_ = s;
    capacity_mah_ = capacity;
    running_ = f.owner;
    ++generation_;
  }
  // Woken after the lock is released, so that a waiter does not wake only to block on it.
  changed_.notify_all();
}

// The body holds an interface name, the changed properties and then the names of invalidated ones,
// and must be read in that order.
int UpowerSource::on_properties_changed(sd_bus_message* m, void* self_ptr, sd_bus_error*) {
  auto* self = static_cast<UpowerSource*>(self_ptr);
  const char* interface = nullptr;
  if (sd_bus_message_read(m, "s", &interface) < 0 || !interface) return 0;
  const char* path = sd_bus_message_get_path(m);
  // Between a restart and the fetch that follows there is no owner, and a change arriving then is
  // dropped; the fetch reads every property anyway.
  if (!path || !self->figures_->owner) return 0;
  Figures& f = *self->figures_;
  // Single batteries and peripherals send the same signal from other paths; only the display
  // device's path is taken.
  if (std::strcmp(interface, kDeviceInterface) == 0 && path == self->display_path_) {
    if (!read_properties(m, f.device)) return 0;
    // Invalidated: the daemon no longer vouches for them; unknown.
    if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
      const char* name = nullptr;
      while (sd_bus_message_read(m, "s", &name) > 0) f.device.erase(name);
    }
  } else if (std::strcmp(interface, kManagerInterface) == 0 &&
             std::strcmp(path, kManagerPath) == 0) {
    // Read into a map of its own, so the manager's properties do not mix with the device's.
    std::map<std::string, double> manager;
    if (!read_properties(m, manager)) return 0;
    // A change that does not mention OnBattery leaves the known value as it is.
    if (auto it = manager.find("OnBattery"); it != manager.end()) f.on_battery = it->second != 0;
  } else {
    return 0;
  }
  self->publish();
  return 0;
}

int UpowerSource::on_owner_changed(sd_bus_message* m, void* self_ptr, sd_bus_error*) {
  auto* self = static_cast<UpowerSource*>(self_ptr);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (!name || std::strcmp(name, kService) != 0) return 0;
  // Gone first, so that a restart is unknown until the new daemon answers;
  // the fetch is made after this callback, on the same thread.
  self->set_owner(false);
  // An empty new owner means that the name was released and nothing follows. The task holds a bare
  // self, which relies on the destructor ending the thread before the other members go.
  if (new_owner && *new_owner) self->thread_->post([self] { self->set_owner(true); });
  return 0;
}

SYSTEM_POWER_STATUS_EX2 UpowerSource::read() {
  {
    std::lock_guard lock(mutex_);
    // The test and the copy share one lock, so the record belongs to the state tested. With no
    // fallback, the unknown record published on losing the daemon is returned.
    if (running_ || !fallback_) return status_;
  }
  // Called without the lock, since it may read files and pass notices on through this source, and
  // has a mutex of its own.
  return fallback_->read();
}

std::optional<DWORD> UpowerSource::full_capacity_mah() {
  {
    std::lock_guard lock(mutex_);
    if (running_ || !fallback_) return capacity_mah_;
  }
  return fallback_->full_capacity_mah();
}

// Take this before reading and hand it to wait_past, so that a publish between the two ends the
// wait at once. Changes in the fallback's folder do not raise it.
uint64_t UpowerSource::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool UpowerSource::wait_past(uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping and after each wakeup, so neither an earlier publish
  // nor a spurious wakeup misleads it. False means that the limit passed with nothing new.
  return changed_.wait_for(lock, limit, [&] { return generation_ > seen; });
}

}  // namespace power
