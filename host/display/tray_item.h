// The indicator on the session bus: a status-notifier item
// (org.kde.StatusNotifierItem at /StatusNotifierItem) with its own menu at
// /MenuBar (tray_menu.h: the program's Options menu, a separator, and
// "Show the device" or "Hide the device"), registered with the panel's
// org.kde.StatusNotifierWatcher, and again whenever a watcher appears. Its
// properties answer from the last state shown; show() emits NewIcon,
// NewToolTip and NewStatus for what changed.
//
// Made on the thread that sets the bus up, before the bus thread starts;
// from then on everything here runs on the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus/bus_thread.h"
#include "kernel/error.h"
#include "program_identity.h"
#include "tray_menu.h"
#include "tray_state.h"

namespace host {

class TrayItem {
 public:
  // Called on the bus thread; each may be empty.
  struct Handlers {
    std::function<void()> activate;  // the icon clicked
    std::function<void()> context_menu;  // the icon's context request
    std::function<void(unsigned command)> command;  // an item of the program's menu chosen
    std::function<void(bool shown)> show_device;  // the device window's entry chosen
    // Whether a watcher has the item: false when none answered (at start,
    // or one went away) or the one there refused it (then `refusal` is its
    // error message, as it sent it), true once one registered it (again).
    std::function<void(bool watched, const std::string& refusal)> watched;
  };

  // Serves the item on `thread`'s connection, claims its name
  // (org.kde.StatusNotifierItem-PID-1) and asks the watcher to register
  // it. `program` is its title, `menu` the program's Options menu (its
  // own pop-ups left out). Fails naming the step that failed.
  static kernel::Result<std::unique_ptr<TrayItem>> serve(bus::BusThread& thread,
                                                         std::string program,
                                                         const std::vector<ProgramMenuItem>& menu,
                                                         Handlers handlers);
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // Shows `next` from now on.
  void show(const TrayState& next);
  // The bus went away, and the watcher with it.
  void lost();

 private:
  TrayItem(bus::BusThread& thread, std::string program, const std::vector<ProgramMenuItem>& menu,
           Handlers handlers);
  static std::string device_label(bool shown);
  kernel::Status serve_objects();
  void register_item();
  void emit(const char* signal);
  const char* status() const { return shown_.prompts.empty() ? "Active" : "NeedsAttention"; }

  static int get_property(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply, void* self,
                          sd_bus_error* error);
  static int on_activate(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_context_menu(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_registered(sd_bus_message* m, void* self, sd_bus_error* error);
  static int on_watcher_owner(sd_bus_message* m, void* self, sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  bus::BusThread& thread_;
  const std::string program_;
  const std::string name_;  // org.kde.StatusNotifierItem-PID-1
  const Handlers handlers_;
  TrayMenu menu_;
  TrayState shown_;
};

}  // namespace host
