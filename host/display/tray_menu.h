// The status-notifier item's own menu (com.canonical.dbusmenu): a few
// entries the panel draws itself. Hosts whose right click shows an item's
// menu, and never asks it for ContextMenu (xfce4-panel's tray, for one),
// reach the device's Options menu through it.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

struct TrayMenuEntry {
  std::string label;
  std::function<void()> chosen;  // on the bus thread
};

// Serves `entries` (ids 1, 2, ... in order, under the root 0) at `path` on
// `bus`. `entries` must stay as they are while the bus lives. A negative
// errno on failure.
int add_tray_menu(sd_bus* bus, const char* path, const std::vector<TrayMenuEntry>* entries);

}  // namespace host
