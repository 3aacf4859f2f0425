/*
 * Serves a one-level menu to panels as a com.canonical.dbusmenu object. The root has id 0 and an
 * entry's id is its position plus one, both in the layout sent out and in the events coming back.
 * A panel fetches entries with GetLayout or GetGroupProperties, and a click returns through Event
 * or EventGroup to run_event(), which calls the entry's `chosen`. The handlers read the caller's
 * TrayMenu afresh at each call, so a change there needs only a raised revision and menu_changed().
 */
#include "tray_menu.h"

#include "kernel/utf8.h"

namespace host {
namespace {

using Entries = std::vector<TrayMenuEntry>;

// With four entries, ids 1 to 4 are found; 0, 5 and negative ids give null. Callers that accept
// the root therefore test for 0 themselves.
const TrayMenuEntry* entry_of(const Entries& entries, int id) {
  if (id < 1 || static_cast<size_t>(id) > entries.size()) return nullptr;
  return &entries[static_cast<size_t>(id) - 1];
}

// One property (e{sv}) of `type`, a one-letter D-Bus type.
template <class T>
int append_property(sd_bus_message* m, const char* name, const char* type, T value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", name);
  // The value passes through C varargs, so T has to be what sd-bus reads for `type`: const char*
  // for "s", int for "b" and "i".
  if (r >= 0) r = sd_bus_message_append(m, "v", type, value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// An item's properties (a{sv}): the root's submenu; an entry's label and
// state, or a separator's type.
int append_properties(sd_bus_message* m, const Entries& entries, int id) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0 && id == 0) {
    r = append_property(m, "children-display", "s", "submenu");
  } else if (const TrayMenuEntry* entry = entry_of(entries, id); r >= 0 && entry) {
    if (entry->separator) {
      r = append_property(m, "type", "s", "separator");
    } else {
      r = append_property(m, "label", "s", entry->label.c_str());
      if (r >= 0) r = append_property(m, "enabled", "b", static_cast<int>(entry->enabled));
      // Only a checked entry gets the toggle properties; an unchecked one goes out as a plain
      // item.
      if (r >= 0 && entry->checked) r = append_property(m, "toggle-type", "s", "checkmark");
      if (r >= 0 && entry->checked) r = append_property(m, "toggle-state", "i", 1);
    }
    if (r >= 0) r = append_property(m, "visible", "b", 1);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// (ia{sv}av): the item, and the root's entries below it while `depth` allows.
int append_layout(sd_bus_message* m, const Entries& entries, int id, int depth) {
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(m, "i", id);
  if (r >= 0) r = append_properties(m, entries, id);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
  // Entries have no children of their own, so a depth of 1 and one of -1 (no limit) give the same
  // layout, and the recursion ends after one level.
  if (id == 0 && depth != 0) {
    for (size_t i = 0; i < entries.size() && r >= 0; ++i) {
      r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
      if (r >= 0) r = append_layout(m, entries, static_cast<int>(i) + 1, 0);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  const TrayMenu& menu = *static_cast<const TrayMenu*>(userdata);
  const Entries& entries = menu.entries;
  int parent = 0, depth = 0;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  if (parent != 0 && !entry_of(entries, parent))
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "u", menu.revision);
  if (r >= 0) r = append_layout(reply, entries, parent, depth);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  // Reached on failure too; a reply that was never made is null, which unref accepts.
  sd_bus_message_unref(reply);
  return r;
}

int get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Entries& entries = static_cast<const TrayMenu*>(userdata)->entries;
  const int32_t* ids = nullptr;
  size_t size = 0;
  // `ids` points into the message and `size` counts bytes: 12 bytes are three ids.
  int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (r < 0) return r;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (size_t i = 0; i < size / sizeof(int32_t) && r >= 0; ++i) {
    // An id the menu does not have is left out, and the rest are still answered.
    if (ids[i] != 0 && !entry_of(entries, ids[i])) continue;
    r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", ids[i]);
    if (r >= 0) r = append_properties(reply, entries, ids[i]);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

void run_event(const Entries& entries, int id, const char* event) {
  const TrayMenuEntry* entry = entry_of(entries, id);
  // Panels may send other events, such as "hovered", so only "clicked" acts. A disabled entry is
  // refused here whatever the panel drew, and one without `chosen`, such as a separator, does
  // nothing.
  if (entry && entry->enabled && event && std::string_view(event) == "clicked" && entry->chosen)
    entry->chosen();
}

int on_event(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Entries& entries = static_cast<const TrayMenu*>(userdata)->entries;
  int id = 0;
  const char* event = nullptr;
  const int r = sd_bus_message_read(m, "is", &id, &event);
  if (r < 0) return r;
  run_event(entries, id, event);
  return sd_bus_reply_method_return(m, "");
}

int on_event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const Entries& entries = static_cast<const TrayMenu*>(userdata)->entries;
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  // Above 0 means another event was entered, 0 the end of the array, below 0 a failure.
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int id = 0;
    const char* event = nullptr;
    uint32_t time = 0;
    r = sd_bus_message_read(m, "is", &id, &event);
    // The data and the time are not used, but sd-bus refuses to leave a struct that is not read to
    // its end.
    if (r >= 0) r = sd_bus_message_skip(m, "v");
    if (r >= 0) r = sd_bus_message_read(m, "u", &time);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    // Runs before the next event is read, so clicks ahead of an unreadable event have already
    // taken effect when the call fails.
    if (r >= 0) run_event(entries, id, event);
  }
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "ai", 0);
}

// False means no refetch is needed before opening; changes are announced by LayoutUpdated instead.
int on_about_to_show(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "b", 0);
}

int on_about_to_show_group(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

int get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                 void*, sd_bus_error*) {
  const std::string_view name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  return sd_bus_message_append(reply, "as", 0);  // IconThemePath
}

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", get_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", on_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", on_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", on_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", on_about_to_show_group,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

}  // namespace

// Turns '&' access-key marks into dbusmenu's '_'. "Save && E&xit_1" becomes "Save & E_xit__1": the
// pair shrinks to one '&', the single mark becomes '_', and a literal '_' is doubled so that it is
// not read as a mark. A lone '&' at the very end stays as it is.
std::string tray_menu_label(const std::wstring& text) {
  std::wstring label;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'&' && i + 1 < text.size()) {
      c = text[++i];
      if (c != L'&') label += L'_';  // "&&" is one '&'
    }
    label += c;
    if (c == L'_') label += L'_';
  }
  return kernel::narrow(label);
}

// The pointer is kept, so `menu` has to outlive the registration, which the null slot ties to the
// connection. The cast is there for sd-bus's void*; the handlers read the menu as const.
kernel::Status add_tray_menu(bus::BusThread& thread, const char* path, const TrayMenu* menu) {
  if (const int r = sd_bus_add_object_vtable(thread.bus(), nullptr, path, "com.canonical.dbusmenu",
                                             kMenuVtable, const_cast<TrayMenu*>(menu));
      r < 0)
    return bus::step_failed("add the item's menu", r);
  return {};
}

// The 0 names the root, so panels fetch the whole menu again. `revision` has to be raised before
// the call.
void menu_changed(bus::BusThread& thread, const char* path, const TrayMenu& menu) {
  thread.check(sd_bus_emit_signal(thread.bus(), path, "com.canonical.dbusmenu", "LayoutUpdated",
                                  "ui", menu.revision, 0),
               "emit LayoutUpdated");
}

}  // namespace host
