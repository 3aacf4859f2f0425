// The menus module's model and its host/test-facing control API.
//
// Menus live in one process-wide table guarded by its own mutex (menus are
// built and read by any thread, outside the kernel lock). Handle values are
// never reused, so a stale HMENU stays invalid. Pop-up menus are owned by
// the item that holds them: destroying a menu takes its pop-ups with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/menus.h"

namespace menus {

struct Menu;

struct Item {
  UINT flags = 0;  // MF_* as given, MF_POPUP / MF_SEPARATOR included
  UINT id = 0;  // the command; 0 for separators and pop-ups
  std::wstring text;
  std::shared_ptr<Menu> popup;  // the held menu of a pop-up item

  bool separator() const { return (flags & MF_SEPARATOR) != 0; }
  bool is_popup() const { return popup != nullptr; }
  bool selectable() const { return !separator() && !(flags & (MF_GRAYED | MF_DISABLED)); }
};

struct Menu {
  HMENU handle = nullptr;
  bool held = false;  // another menu's pop-up item holds it
  std::vector<Item> items;
};

// A snapshot of a menu's items, pop-ups copied whole, for tracking: taken
// once so that the menu may change (or go) while it is shown.
struct ItemView {
  UINT flags = 0;
  UINT id = 0;
  std::wstring text;
  std::vector<ItemView> popup;  // empty for commands and separators
  bool is_popup = false;
  bool separator() const { return (flags & MF_SEPARATOR) != 0; }
  bool selectable() const { return !separator() && !(flags & (MF_GRAYED | MF_DISABLED)); }
};

// The items of `menu`, or empty when it is not a menu.
std::optional<std::vector<ItemView>> snapshot(HMENU menu);

// The window classes of a tracked pop-up and its items.
inline constexpr wchar_t kPopupClass[] = L"PopupMenu";
inline constexpr wchar_t kItemClass[] = L"MenuItem";

// Tracks a pop-up of `items` with its top-left corner (or with `bottom`
// its bottom-left corner) at screen point (x, y); returns the chosen
// command or 0. The caller has checked `owner`.
UINT track(const std::vector<ItemView>& items, int x, int y, bool bottom, HWND owner);

// Chooses the item whose command is `command` in the pop-up menu standing
// (the innermost one a TrackPopupMenuEx call tracks), as a tap on it
// would: the menu ends and its call returns (or sends) that command, on
// the menu's own thread. Any thread; false when no menu stands or it has
// no item of that command that can be chosen (grayed, a separator), and
// then nothing happens.
bool choose_standing(UINT command);

}  // namespace menus
