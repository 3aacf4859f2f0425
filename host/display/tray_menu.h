// The status-notifier item's own menu (com.canonical.dbusmenu), which the
// panel draws itself: the program's Options menu as its resource has it,
// then the device window's entry. Hosts whose right click shows an item's
// menu, and never asks it for ContextMenu (xfce4-panel's and waybar's
// trays), reach the program's commands through it.
#pragma once


#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bus/bus_thread.h"
#include "kernel/error.h"

namespace host {

struct TrayMenuEntry {
  std::string label;  // as dbusmenu writes it: '_' before a mnemonic
  bool separator = false;
  bool enabled = true;
  bool checked = false;  // a check mark beside it
  std::function<void()> chosen;  // on the bus thread; none for a separator
};

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;  // ids 1, 2, ... in order, under the root 0
  uint32_t revision = 1;  // moves on with every change of the entries
};

// A label from the program's: its mnemonic marks ("&Quit") in dbusmenu's
// form ("_Quit"), and an underscore of its own doubled.
std::string tray_menu_label(const std::wstring& text);

// Serves `menu` at `path` on `thread`'s connection, while it sets the bus
// up; fails naming the step ("failed to add the item's menu: ..."). `menu`
// must stay while the bus lives.
kernel::Status add_tray_menu(bus::BusThread& thread, const char* path, const TrayMenu* menu);
// After a change of `menu`, tells the panel; a failure is said by
// `thread` (BusThread::check). On the bus thread.
void menu_changed(bus::BusThread& thread, const char* path, const TrayMenu& menu);

}  // namespace host
