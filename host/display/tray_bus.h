// The tray display's side on the session bus: the indicator as a
// status-notifier item (tray_item.h) and the device's prompts as desktop
// notifications (tray_notifications.h), on one connection kept by a bus
// thread (bus/bus_thread.h).
//
// publish() hands the state to show to the bus thread, which alone touches
// the connection: it answers the panel's property reads from the last
// state published, emits the item's signals when a publish changes what
// they cover, raises a notification for each new prompt and closes it when
// the prompt goes, and raises the notices told. What the desktop asks of the device (a click on the
// icon, an action chosen in a notification) reaches the handlers on that
// thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bus/bus_thread.h"
#include "kernel/error.h"
#include "power/actions.h"
#include "tray_item.h"
#include "tray_notifications.h"
#include "tray_state.h"

namespace host {

class TrayBus {
 public:
  // Connects to the session bus, serves the item and listens for the
  // notifications' answers, then starts the thread. `name` is the
  // program's (the item's title and the notifications' application),
  // `menu` its Options menu for the item's. Fails with one line: no
  // session bus, or the step that failed on it.
  static kernel::Result<std::unique_ptr<TrayBus>> open(const std::string& name,
                                                       std::vector<ProgramMenuItem> menu,
                                                       TrayItem::Handlers item,
                                                       TrayNotifications::Handlers notifications);
  // Closes the notifications still open and stops the thread; the item
  // goes with the connection. No handler runs after this.
  ~TrayBus();
  TrayBus(const TrayBus&) = delete;
  TrayBus& operator=(const TrayBus&) = delete;

  // Any thread: the state to show from now on. Cheap when it is the same.
  void publish(TrayState state);
  // Any thread: what the latest attempt at a sleep or a reset came upon,
  // for the user (tray_notifications.h).
  void tell(power::Outcome outcome);

 private:
  TrayBus() = default;
  void show_wanted();

  std::unique_ptr<bus::BusThread> thread_;
  std::unique_ptr<TrayItem> item_;  // bus thread, once it runs
  std::unique_ptr<TrayNotifications> notifications_;  // bus thread, once it runs
  std::mutex mutex_;
  TrayState wanted_;  // guarded by mutex_
  bool pending_ = false;  // guarded by mutex_: a show of wanted_ is posted
  bool ending_ = false;  // guarded by mutex_: nothing new is shown
};

}  // namespace host
