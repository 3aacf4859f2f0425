// The tray display's side on the session bus (sd-bus): the indicator as a
// status-notifier item (org.kde.StatusNotifierItem, registered with the
// panel's org.kde.StatusNotifierWatcher) and the device's prompts as
// desktop notifications (org.freedesktop.Notifications).
//
// The bus has a thread of its own, which alone touches the connection: it
// answers the panel's property reads from the last published state, emits
// NewIcon / NewToolTip / NewStatus when a publish changes what they cover,
// raises a notification for each new prompt and closes it when the prompt
// goes. What the desktop asks of the device (a click on the icon, an
// action chosen in a notification) reaches the handlers on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

// ARGB32 pixels in network byte order (A, R, G, B bytes), row by row.
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;
  bool operator==(const TrayPixmap&) const = default;
};

// A message box standing on the device.
struct TrayPrompt {
  uintptr_t box = 0;  // the box's window, as a number
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;  // labels, left to right
  bool operator==(const TrayPrompt&) const = default;
};

// Everything the desktop shows of the device.
struct TrayState {
  std::vector<TrayPixmap> icon;  // the indicator at its size and at twice it
  std::string tooltip_title;
  std::string tooltip_text;
  std::vector<TrayPrompt> prompts;  // NeedsAttention while any stands
  bool operator==(const TrayState&) const = default;
};

class TrayBus {
 public:
  // Called on the bus thread; each may be empty.
  struct Handlers {
    std::function<void()> activate;  // the icon clicked
    std::function<void()> context_menu;  // the icon's context request
    // `button` chosen in the notification of the prompt on `box`.
    std::function<void(uintptr_t box, const std::string& button)> action;
    // Whether a watcher has the item: false when none answered (at start,
    // or one went away), true once one registered it (again).
    std::function<void(bool)> watched;
  };

  // Connects to the session bus, claims the item's name and starts the
  // thread, which registers the item. `name` is the program's (title and
  // notifications' application), `icon` its icon for the notifications
  // (may be empty). Null with *error when there is no session bus.
  static std::unique_ptr<TrayBus> open(const std::string& name, TrayPixmap icon, Handlers handlers,
                                       std::string* error);
  // Closes the notifications still open and stops the thread; the item
  // goes with the connection.
  ~TrayBus();
  TrayBus(const TrayBus&) = delete;
  TrayBus& operator=(const TrayBus&) = delete;

  // Any thread: the state to show from now on. Cheap when it is the same.
  void publish(TrayState state);

  struct Bus;  // the connection and what it has shown (tray_bus.cc)

 private:
  TrayBus() = default;
  void run();

  std::unique_ptr<Bus> bus_;
  int wake_fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  TrayState wanted_;  // guarded by mutex_
  bool changed_ = false;  // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
};

}  // namespace host
