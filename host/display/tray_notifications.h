// The device's prompts as desktop notifications
// (org.freedesktop.Notifications): one for each message box standing, with
// the box's buttons as actions, closed when the box goes. An action chosen
// in a notification reaches the handler with the box and the button.
//
// Made on the thread that sets the bus up, before the bus thread starts;
// from then on everything here runs on the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bus/bus_thread.h"
#include "kernel/error.h"
#include "tray_state.h"

namespace host {

class TrayNotifications {
 public:
  // Called on the bus thread; each may be empty.
  struct Handlers {
    // `button` chosen in the notification of the prompt on `box`.
    std::function<void(uintptr_t box, const std::string& button)> action;
  };

  // Listens on `thread`'s connection for the daemon's ActionInvoked and
  // NotificationClosed. `program` is the notifications' application name,
  // `icon` their image (may be empty). Fails naming the step that failed.
  static kernel::Result<std::unique_ptr<TrayNotifications>> serve(bus::BusThread& thread,
                                                                  std::string program,
                                                                  TrayPixmap icon,
                                                                  Handlers handlers);
  TrayNotifications(const TrayNotifications&) = delete;
  TrayNotifications& operator=(const TrayNotifications&) = delete;

  // Raises a notification for each prompt not yet notified and closes
  // those of prompts that went.
  void show(const std::vector<TrayPrompt>& prompts);
  // Closes every notification still open: the prompts end with the device
  // (its end, or a reset that starts the program again), and a daemon
  // keeps a notification its client left.
  void close_all();

 private:
  // A notification raised for a prompt: id 0 until the daemon's reply.
  struct Note {
    TrayNotifications* owner = nullptr;
    uintptr_t box = 0;
    uint32_t id = 0;
    bool gone = false;  // the prompt went before the reply came
    bool closed = false;  // the daemon closed it (dismissed, or answered)
  };

  TrayNotifications(bus::BusThread& thread, std::string program, TrayPixmap icon,
                    Handlers handlers);
  kernel::Status listen();
  void notify(const TrayPrompt& prompt);
  void close_note(const Note& note);
  Note* note_with_id(uint32_t id);

  static int on_action(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_closed(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_notified(sd_bus_message* m, void* note, sd_bus_error* error);

  bus::BusThread& thread_;
  const std::string program_;
  const TrayPixmap icon_;
  const Handlers handlers_;
  std::list<Note> notes_;  // stable addresses: the replies' userdata
  bool told_notify_failed_ = false;
};

}  // namespace host
