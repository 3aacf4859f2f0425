// The menu table and the menu calls of device/menus.h.
#include "menus/menu.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "device/kernel.h"
#include "device/resources.h"
#include "resources/menu.h"

namespace menus {
namespace {

// Every menu has its own entry here, pop-ups included. The mutex guards the map, `next` and the
// contents of the menus; helpers ending in _locked expect the caller to hold it.
struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<Menu>> menus;
  // Multiples of 4 from a base of our own, so that menu handles never look
  // like windows or kernel handles in a trace.
  uintptr_t next = 0x40000;
};

Table& table() {
  static Table* t = new Table;  // lives through static destruction
  return *t;
}

template <class T>
T fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

std::shared_ptr<Menu> add_locked(Table& t) {
  auto menu = std::make_shared<Menu>();
  menu->handle = reinterpret_cast<HMENU>(t.next);
  t.next += 4;
  t.menus.emplace(reinterpret_cast<uintptr_t>(menu->handle), menu);
  return menu;
}

// A null handle is simply not found, since values start at 0x40000.
std::shared_ptr<Menu> find_locked(Table& t, HMENU handle) {
  auto it = t.menus.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.menus.end() ? nullptr : it->second;
}

// The erase drops the table's reference while `menu` is still being read, so someone else must
// hold one: DestroyMenu's local pointer for the root, the parent's item for each pop-up.
void remove_tree_locked(Table& t, const Menu& menu) {
  t.menus.erase(reinterpret_cast<uintptr_t>(menu.handle));
  for (const Item& item : menu.items)
    if (item.popup) remove_tree_locked(t, *item.popup);
}

// Searches depth first and counts a menu as holding itself, which is how AppendMenuW catches a
// menu appended to itself.
bool holds_locked(const Menu& menu, const Menu& candidate) {
  if (&menu == &candidate) return true;
  for (const Item& item : menu.items)
    if (item.popup && holds_locked(*item.popup, candidate)) return true;
  return false;
}

// Recurses into pop-ups, giving each a table entry and handle so that GetSubMenu can return it.
// They are marked held, so DestroyMenu refuses them on their own.
void build_locked(Table& t, Menu& menu, const std::vector<resources::MenuItem>& items) {
  for (const resources::MenuItem& source : items) {
    Item item;
    item.text = source.text;
    if (source.separator()) {
      item.flags = MF_SEPARATOR;
    } else {
      // Only the state flags are taken from the resource; MF_POPUP is set again from the item's
      // kind, and a pop-up's id stays 0.
      item.flags = source.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
      if (source.popup()) {
        item.flags |= MF_POPUP;
        item.popup = add_locked(t);
        item.popup->held = true;
        build_locked(t, *item.popup, source.items);
      } else {
        item.id = source.id;
      }
    }
    menu.items.push_back(std::move(item));
  }
}

// Copies text and nested items by value, so the view shares nothing with the live menu. The
// recursion ends because AppendMenuW refuses cycles.
ItemView view_of(const Item& item) {
  ItemView view{item.flags, item.id, item.text, {}, item.is_popup()};
  if (item.popup)
    for (const Item& inner : item.popup->items) view.popup.push_back(view_of(inner));
  return view;
}

}  // namespace

std::optional<std::vector<ItemView>> snapshot(HMENU handle) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = find_locked(t, handle);
  // An unknown handle gives nullopt, while a menu without items gives an empty vector.
  if (!menu) return std::nullopt;
  std::vector<ItemView> out;
  for (const Item& item : menu->items) out.push_back(view_of(item));
  return out;
}

}  // namespace menus

using menus::fail;
using menus::table;

HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_MENU);
  if (!found) return nullptr;  // FindResourceW set the error
  HGLOBAL loaded = LoadResource(instance, found);
  const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
  const DWORD size = SizeofResource(instance, found);
  if (!data) return nullptr;
  auto decoded = resources::decode_menu({data, size});
  if (!decoded) return fail(decoded.error().code(), HMENU{});
  auto& t = table();
  // One lock covers the whole build, so no other thread can see a half-filled menu.
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = menus::add_locked(t);
  menus::build_locked(t, *menu, decoded.value());
  return menu->handle;
}

HMENU WINAPI CreatePopupMenu(void) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return menus::add_locked(t)->handle;
}

BOOL WINAPI AppendMenuW(HMENU handle, UINT flags, UINT_PTR id_or_popup, LPCWSTR text) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = menus::find_locked(t, handle);
  if (!menu) return fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  menus::Item item;
  // MF_SEPARATOR wins over the other flags: the text, the id and even MF_POPUP are ignored.
  if (flags & MF_SEPARATOR) {
    item.flags = MF_SEPARATOR;
  } else {
    if (!text) return fail(ERROR_INVALID_PARAMETER, FALSE);
    item.text = text;
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP);
    if (flags & MF_POPUP) {
      auto popup = menus::find_locked(t, reinterpret_cast<HMENU>(id_or_popup));
      if (!popup) return fail(ERROR_INVALID_MENU_HANDLE, FALSE);
      // A menu held twice, or inside itself, would be destroyed twice or
      // shown without end.
      if (popup->held || menus::holds_locked(*popup, *menu))
        return fail(ERROR_INVALID_PARAMETER, FALSE);
      // Marked only after every check has passed, so a refused append leaves the pop-up free to be
      // used elsewhere. If menu 0x40000 holds 0x40004, appending 0x40000 to 0x40004 is refused by
      // the search above.
      popup->held = true;
      item.popup = popup;
    } else {
      item.id = static_cast<UINT>(id_or_popup);
    }
  }
  menu->items.push_back(std::move(item));
  return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU handle) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = menus::find_locked(t, handle);
  if (!menu) return fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  // Destroying a held pop-up would leave its parent's item pointing to a menu whose handle is no
  // longer valid; it has to go with its parent.
  if (menu->held) return fail(ERROR_ACCESS_DENIED, FALSE);
  menus::remove_tree_locked(t, *menu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU handle) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return menus::find_locked(t, handle) ? TRUE : FALSE;
}

HMENU WINAPI GetSubMenu(HMENU handle, int position) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = menus::find_locked(t, handle);
  if (!menu) return fail(ERROR_INVALID_MENU_HANDLE, HMENU{});
  // A position out of range, or an item without a pop-up, gives null without setting the last
  // error; only a bad handle sets it.
  if (position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  const auto& popup = menu->items[static_cast<size_t>(position)].popup;
  return popup ? popup->handle : nullptr;
}

int WINAPI GetMenuItemCount(HMENU handle) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = menus::find_locked(t, handle);
  // -1 keeps a bad handle apart from an empty menu, which counts 0.
  if (!menu) return fail(ERROR_INVALID_MENU_HANDLE, -1);
  return static_cast<int>(menu->items.size());
}

UINT WINAPI GetMenuItemID(HMENU handle, int position) {
  auto& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto menu = menus::find_locked(t, handle);
  if (!menu) return fail(ERROR_INVALID_MENU_HANDLE, static_cast<UINT>(-1));
  if (position < 0 || static_cast<size_t>(position) >= menu->items.size())
    return static_cast<UINT>(-1);
  const menus::Item& item = menu->items[static_cast<size_t>(position)];
  // -1 stands for a pop-up as well as for a bad handle or position, and only the bad handle sets
  // the last error. A separator returns its default id, 0.
  return item.is_popup() ? static_cast<UINT>(-1) : item.id;
}
