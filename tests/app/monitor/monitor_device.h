// The simulated device of the monitor tests, with readers that print what
// happened as short strings: log lines with the second of device time they
// were stamped at, boxes, and power actions.
#pragma once

#include <string>

#include "app/core/app_device.h"
#include "core/app_state.h"

namespace app_test {

class MonitorDevice : public AppDevice {
 protected:
  void SetUp() override {
    AppDevice::SetUp();
    // A hook lets the simulated device carry out a reset: the resetting
    // thread unwinds and the reset is recorded.
    restarts_ = 0;
    actions().set_restart_hook([this] { ++restarts_; });
    Settings.Log = 1;
  }

  // The monitor's settings in the registry: the threshold, the decision
  // wait and the stubborn count, with no stubborn try counted yet.
  void SetMonitorValues(DWORD threshold, DWORD wait_ms, DWORD stubborn_count) {
    SetValue("Threshold", Dword(threshold));
    SetValue("WaitTime", Dword(wait_ms));
    SetValue("StubbornCount", Dword(stubborn_count));
    SetValue("StubbornCounter", Dword(0));
  }

  // "SECONDS MESSAGE" a line; the local clock starts at midnight.
  std::string LogText() {
    std::string all = ReadRootFile("kestrune.txt"), out;
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = all.substr(start, end - start);
      int month, day, year, hour, minute, second, used = 0;
      if (sscanf(line.c_str(), "%d/%d/%d %d:%d:%d > %n", &month, &day, &year, &hour, &minute,
                 &second, &used) != 6 ||
          used == 0)
        return out + "unstamped: " + line + "\n";
      out += std::to_string(hour * 3600 + minute * 60 + second) + " " + line.substr(used) + "\n";
    }
    return out;
  }

  // "SECONDS CAPTION: TEXT (FLAGS) -> RESULT" a box; RESULT 0 while open.
  std::string BoxText() {
    std::string out;
    for (const ShownBox& box : Boxes()) {
      char flags[16];
      snprintf(flags, sizeof flags, "%05x", box.type);
      out += std::to_string(box.shown_at / 1000) + " " + Narrow(box.caption) + ": " +
             Narrow(box.text) + " (" + flags + ") -> " + std::to_string(box.result) + "\n";
    }
    return out;
  }

  // "SECONDS KIND" a power action.
  std::string ActionText() {
    std::string out;
    for (const power::Event& event : actions().events())
      out += std::to_string(event.tick / 1000) + " " + std::string(power::kind_name(event.kind)) +
             "\n";
    return out;
  }

  static std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
  }

  int restarts_ = 0;
};

}  // namespace app_test
