// Fixture trees of the power-supply folder for the sysfs source's tests:
// files written in place, as the kernel changes an attribute; the fields a
// source decides in one line; the notices it gives, as lines.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "power/sysfs_source.h"

namespace sysfs_testing {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;  // "supply/attribute", text

// Writes each file in place (same inode, as sysfs keeps), making folders.
inline void Write(const fs::path& root, const Files& files) {
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  }
}

// The same figures as the kernel's uevent files give them: for each
// supply one `uevent` of POWER_SUPPLY_NAME and a POWER_SUPPLY_KEY=value
// line for each of its attributes, and no attribute files.
inline void WriteAsUevent(const fs::path& root, const Files& files) {
  std::vector<std::pair<std::string, std::string>> uevents;  // supply, text
  for (const auto& [name, text] : files) {
    const std::string supply = name.substr(0, name.find('/'));
    std::string key = name.substr(name.find('/') + 1);
    for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    auto it = std::find_if(uevents.begin(), uevents.end(),
                           [&](const auto& u) { return u.first == supply; });
    if (it == uevents.end())
      it = uevents.insert(uevents.end(), {supply, "POWER_SUPPLY_NAME=" + supply + "\n"});
    std::string value = text;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    it->second += "POWER_SUPPLY_" + key + "=" + value + "\n";
  }
  Files as_uevent;
  for (const auto& [supply, text] : uevents) as_uevent.push_back({supply + "/uevent", text});
  Write(root, as_uevent);
}

// The fields a source decides, in one line; unknown life times print as -1.
inline std::string Summary(const SYSTEM_POWER_STATUS_EX2& s) {
  return "ac=" + std::to_string(s.ACLineStatus) + " flag=" + std::to_string(s.BatteryFlag) +
         " pct=" + std::to_string(s.BatteryLifePercent) +
         " life=" + std::to_string(static_cast<int64_t>(static_cast<int32_t>(s.BatteryLifeTime))) +
         " full=" +
         std::to_string(static_cast<int64_t>(static_cast<int32_t>(s.BatteryFullLifeTime))) +
         " mV=" + std::to_string(s.BatteryVoltage) + " mA=" + std::to_string(s.BatteryCurrent) +
         " temp=" + std::to_string(s.BatteryTemperature) +
         " chem=" + std::to_string(s.BatteryChemistry);
}

// The host clock a source reads, moved by hand: readings within the reuse
// window come from one scan until the test says time has passed.
class HostClock {
 public:
  power::SysfsSource::HostClock get() {
    return [this] { return now_; };
  }
  void pass(std::chrono::milliseconds ms) { now_ += ms; }
  // Past the window: the next call reads the folder again.
  void pass_window() { pass(power::SysfsSource::kReuseWindow); }

 private:
  std::chrono::steady_clock::time_point now_{};
};

// A source's notices, each "source: TEXT" or "reading: TEXT" with the
// folder's path shown as ROOT. Notices may come from a thread of the
// source's own (UPower's): take_when waits for them, bounded.
class Notices {
 public:
  explicit Notices(power::Source& source, std::string root = "ROOT") : root_(std::move(root)) {
    source.set_notice_observer([this](const power::Notice& notice) {
      std::string text = notice.text;
      for (size_t at; (at = text.find(root_)) != std::string::npos;)
        text.replace(at, root_.size(), "ROOT");
      std::lock_guard lock(mutex_);
      lines_.push_back((notice.kind == power::Notice::Kind::source ? "source: " : "reading: ") +
                       text);
      came_.notify_all();
    });
  }
  // The notices since the last call.
  std::vector<std::string> take() { return take_when(0); }
  // The same once there are at least `count` (or after `limit`).
  std::vector<std::string> take_when(size_t count,
                                     std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    came_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    return std::exchange(lines_, {});
  }

 private:
  const std::string root_;
  std::mutex mutex_;
  std::condition_variable came_;
  std::vector<std::string> lines_;
};

}  // namespace sysfs_testing
