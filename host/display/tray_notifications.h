// The device's prompts and notices as desktop notifications
// (org.freedesktop.Notifications).
//
// - A prompt (a message box standing) is one notification with the box's
//   buttons as actions, closed when the box goes. Its body is the box's
//   text and, below it, what the indicator says (the percent and the
//   status line, as the tooltip: the figures the user decides on); its
//   image the panel's icon. When either changes while the box stands the
//   notification is sent again in place of the one shown (same id), so
//   that it never shows figures the panel no longer does; a change that
//   leaves both as they were sends nothing. A box that asks (more than one
//   button: the program goes ahead when nobody answers) is critical, one
//   that only tells is normal. It never expires.
// - A notice (a sleep blocked or refused, a reset refused) is a normal
//   notification without actions, its text as a sentence, raised once for
//   each cause: the device tries again every cycle, the user is told once,
//   and told again when the cause comes back after an attempt that did not
//   meet it (the inhibitor let go, the sleep went through).
// - Every notification names the program's desktop entry ("kestrune").
//
// Only the daemon answers: ActionInvoked and NotificationClosed count
// when they come from the unique name that owns
// org.freedesktop.Notifications now, on its object path, for an id it gave
// us. A daemon that appears (started late, restarted, replaced) gets every
// prompt still standing raised again; the previous daemon's ids mean
// nothing to it.
//
// Made on the thread that sets the bus up, before the bus thread starts;
// from then on everything here runs on the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bus/bus_thread.h"
#include "kernel/error.h"
#include "power/actions.h"
#include "tray_state.h"

namespace host {

class TrayNotifications {
 public:
  // Called on the bus thread; each may be empty.
  struct Handlers {
    // `button` chosen in the notification of the prompt on `box`.
    std::function<void(uintptr_t box, const std::string& button)> action;
  };

  // Listens on `thread`'s connection for the daemon's answers and for who
  // the daemon is. `program` is the notifications' application name.
  // Fails naming the step that failed.
  static kernel::Result<std::unique_ptr<TrayNotifications>> serve(bus::BusThread& thread,
                                                                  std::string program,
                                                                  Handlers handlers);
  TrayNotifications(const TrayNotifications&) = delete;
  TrayNotifications& operator=(const TrayNotifications&) = delete;

  // Raises a notification for each prompt of `state` not yet notified and
  // closes those of prompts that went.
  void show(const TrayState& state);
  // What the latest attempt at its action came upon: raises each notice
  // the attempt before it did not have too; the ones it no longer has are
  // forgotten, told again when they come back.
  void tell(const power::Outcome& outcome);
  // Closes every notification still open: the prompts end with the device
  // (its end, or a reset that starts the program again), and a daemon
  // keeps a notification its client left.
  void close_all();

 private:
  // A notification raised for a prompt or a notice: id 0 until the
  // daemon's reply.
  struct Note {
    TrayNotifications* owner = nullptr;
    uintptr_t box = 0;  // 0: a notice
    power::Outcome::Action action{};  // a notice's: the attempt it came of
    std::string text;  // a notice's
    // A prompt's: the body and icon of its last Notify, which the daemon
    // shows (or will once it replies).
    std::string body;
    std::vector<TrayPixmap> icon;
    uint32_t id = 0;
    std::string daemon;  // the unique name that gave the id
    bool replied = false;  // the daemon answered the Notify (or it could not be sent)
    bool gone = false;  // the prompt went before the reply came
    bool closed = false;  // the daemon closed it (dismissed, or answered)
  };

  TrayNotifications(bus::BusThread& thread, std::string program, Handlers handlers);
  kernel::Status listen();
  // Raises the notification of `prompt`, or (note.id set) sends it again
  // in place of the one shown.
  void notify(Note& note, const TrayPrompt& prompt);
  std::string body_of(const TrayPrompt& prompt) const;
  void notify(Note& note, const std::string& summary, const std::string& body, bool ask,
              const std::vector<std::string>& actions, int32_t expire_ms);
  void close_note(const Note& note);
  void forget(const Note& note);
  void daemon_is(std::string owner);
  // Whether a signal comes from the current daemon.
  bool from_daemon(sd_bus_message* m) const;
  Note* note_with_id(uint32_t id);

  static int on_action(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_closed(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_owner(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_owner_changed(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_notified(sd_bus_message* m, void* note, sd_bus_error* error);

  bus::BusThread& thread_;
  const std::string program_;
  const Handlers handlers_;
  TrayState shown_;  // the state last shown: its prompts, icon and words
  std::string daemon_;  // the unique name owning the daemon's name; empty: none
  std::list<Note> notes_;  // stable addresses: the replies' userdata
  // By action: the notices of its latest attempt, raised (or on their way).
  std::map<power::Outcome::Action, std::set<std::string>> told_;
  std::set<std::string> failures_said_;  // "prompt", "notice": the daemon refused one
};

}  // namespace host
