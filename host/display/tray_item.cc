/*
 * Puts a status-notifier item on the session bus and keeps panels in step with the last TrayState
 * given to it. serve() builds the object, queues the name request, adds the item, its menu and a
 * match on the watcher's owner, and then asks the watcher to register the item. From then on a
 * signal tells panels that something changed, and they read the value through get_property(),
 * which answers from shown_. Clicks and the watcher's answers come back through callbacks that get
 * the TrayItem as userdata and pass them to handlers_.
 */
#include "tray_item.h"

#include <unistd.h>

#include <string_view>

namespace host {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// Serves both as the watcher's bus name and as its interface; the match in serve_objects() spells
// the name out again and has to agree.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

// The first failure stays in `r` and skips the later steps; an empty vector still gives a valid
// empty array.
int append_pixmaps(sd_bus_message* reply, const std::vector<TrayPixmap>& pixmaps) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const TrayPixmap& p : pixmaps) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", p.width, p.height);
    // sd-bus takes this size in bytes: 16 x 16 pixels at four bytes make 1024.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', p.argb.data(), p.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int on_nothing(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

}  // namespace

// CONST lets a panel cache a value for good, so what show() can change (Status, the two icon
// pixmaps, ToolTip) goes without it. The offset 0 hands the callbacks `this` unchanged. A property
// added here needs its own branch in get_property() unless it is an empty string.
const sd_bus_vtable TrayItem::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_property, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", get_property, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_property, 0, 0),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", on_context_menu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", on_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", on_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

kernel::Result<std::unique_ptr<TrayItem>> TrayItem::serve(bus::BusThread& thread,
                                                          std::string program,
                                                          const std::vector<ProgramMenuItem>& menu,
                                                          Handlers handlers) {
  // sd-bus and the menu's lambdas keep the raw pointer, so the object stays at one heap address
  // while its unique_ptr moves.
  std::unique_ptr<TrayItem> item(
      new TrayItem(thread, std::move(program), menu, std::move(handlers)));
  if (kernel::Status served = item->serve_objects(); !served) return served.error();
  item->register_item();
  return item;
}

TrayItem::TrayItem(bus::BusThread& thread, std::string program,
                   const std::vector<ProgramMenuItem>& menu, Handlers handlers)
    : thread_(thread),
      program_(std::move(program)),
      name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      handlers_(std::move(handlers)) {
  // A right click on panels that draw the item's menu themselves: the
  // program's own commands, each chosen in the device's own menu.
  for (const ProgramMenuItem& item : menu) {
    // Menu ids follow from positions in menu_.entries, so a skipped pop-up leaves no gap: A, a
    // pop-up and B become ids 1 and 2.
    if (item.popup) continue;
    TrayMenuEntry entry;
    entry.separator = item.separator;
    if (!item.separator) {
      entry.label = tray_menu_label(item.text);
      entry.enabled = !item.grayed;
      entry.checked = item.checked;
      // `command` is copied because `menu` belongs to the caller and may be gone by the time of a
      // click.
      entry.chosen = [this, command = item.command] {
        if (handlers_.command) handlers_.command(command);
      };
    }
    menu_.entries.push_back(std::move(entry));
  }
  TrayMenuEntry separator;
  separator.separator = true;
  if (!menu_.entries.empty()) menu_.entries.push_back(separator);
  TrayMenuEntry device;
  device.label = device_label(false);
  device.chosen = [this] {
    // Reads the state at the click: with the window shown it asks for false. The label follows
    // only when show() brings the new state.
    if (handlers_.show_device) handlers_.show_device(!shown_.window_shown);
  };
  // Has to stay the last entry: show() relabels entries.back().
  menu_.entries.push_back(std::move(device));
}

std::string TrayItem::device_label(bool shown) {
  return shown ? "Hide the device" : "Show the device";
}

// Stops at the first step that cannot be queued. If the bus itself refuses the name later,
// sd-bus's default handler closes the connection.
kernel::Status TrayItem::serve_objects() {
  sd_bus* b = thread_.bus();
  // Everything asynchronous: the start does not wait for the bus, and the
  // calls go out in order (the name is ours before the watcher hears of it).
  if (const int r = sd_bus_request_name_async(b, nullptr, name_.c_str(), 0, nullptr, nullptr);
      r < 0)
    return bus::step_failed("request the name " + name_, r);
  // A null slot ties the registration to the connection's lifetime, so the item has to live as
  // long as the bus dispatches calls to it.
  if (const int r = sd_bus_add_object_vtable(b, nullptr, kItemPath, kItemInterface, kVtable, this);
      r < 0)
    return bus::step_failed("add the status-notifier item", r);
  if (kernel::Status added = add_tray_menu(thread_, kMenuPath, &menu_); !added) return added;
  // Queued before register_item() runs, so a watcher that starts just after the first attempt is
  // still noticed. arg0 keeps out the owner changes of other names.
  if (const int r = sd_bus_add_match_async(
          b, nullptr,
          "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
          "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
          on_watcher_owner, nullptr, this);
      r < 0)
    return bus::step_failed("add match for NameOwnerChanged", r);
  return {};
}

void TrayItem::register_item() {
  sd_bus_message* raw = nullptr;
  if (thread_.check(
          sd_bus_message_new_method_call(thread_.bus(), &raw, kWatcher, "/StatusNotifierWatcher",
                                         kWatcher, "RegisterStatusNotifierItem"),
          "make RegisterStatusNotifierItem") < 0)
    return;
  bus::Message m(raw);
  // No watcher is an answer (the fallback), not a service to start.
  int r = sd_bus_message_append(raw, "s", name_.c_str());
  // With auto-start off, the bus reports an absent watcher as NameHasNoOwner, which
  // on_registered() tells apart from a refusal.
  if (r >= 0) r = sd_bus_message_set_auto_start(raw, 0);
  if (r >= 0) r = sd_bus_call_async(thread_.bus(), nullptr, raw, on_registered, this, 0);
  thread_.check(r, "call RegisterStatusNotifierItem");
}

void TrayItem::emit(const char* signal) {
  thread_.check(sd_bus_emit_signal(thread_.bus(), kItemPath, kItemInterface, signal, ""),
                std::string("emit ") + signal);
}

// Works out the differences against shown_ before overwriting it, then announces only those; an
// equal state sends nothing.
void TrayItem::show(const TrayState& next) {
  const bool icon = next.icon != shown_.icon;
  const bool tooltip =
      next.tooltip_title != shown_.tooltip_title || next.tooltip_text != shown_.tooltip_text;
  // Only the step between none and some counts: going from one prompt to two leaves the status at
  // NeedsAttention.
  const bool attention = next.prompts.empty() != shown_.prompts.empty();
  const bool window = next.window_shown != shown_.window_shown;
  // Stored before the signals go out, since status() and get_property() answer from shown_.
  shown_ = next;
  if (window) {
    menu_.entries.back().label = device_label(shown_.window_shown);
    // Raised before menu_changed(), which sends this number; GetLayout returns it too, so a panel
    // can tell layouts apart.
    ++menu_.revision;
    menu_changed(thread_, kMenuPath, menu_);
  }
  if (icon) {
    emit("NewIcon");
    emit("NewAttentionIcon");
  }
  if (tooltip) emit("NewToolTip");
  if (attention)
    thread_.check(
        sd_bus_emit_signal(thread_.bus(), kItemPath, kItemInterface, "NewStatus", "s", status()),
        "emit NewStatus");
}

// Only reports: shown_ and menu_ keep their contents, and the refusal is empty because no watcher
// turned the item down.
void TrayItem::lost() {
  if (handlers_.watched) handlers_.watched(false, "");
}

int TrayItem::get_property(sd_bus*, const char*, const char*, const char* property,
                           sd_bus_message* reply, void* self, sd_bus_error*) {
  const TrayItem& item = *static_cast<const TrayItem*>(self);
  const std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "Hardware");
  if (name == "Id") return sd_bus_message_append(reply, "s", "kestrune");
  if (name == "Title") return sd_bus_message_append(reply, "s", item.program_.c_str());
  if (name == "Status") return sd_bus_message_append(reply, "s", item.status());
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  // False asks the panel to call Activate on a left click rather than open the menu.
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
  // The attention icon is the indicator too: it shows the prompt itself.
  if (name == "IconPixmap" || name == "AttentionIconPixmap")
    return append_pixmaps(reply, item.shown_.icon);
  if (name == "OverlayIconPixmap") return append_pixmaps(reply, {});
  if (name == "ToolTip") {
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = append_pixmaps(reply, {});
    if (r >= 0)
      r = sd_bus_message_append(reply, "ss", item.shown_.tooltip_title.c_str(),
                                item.shown_.tooltip_text.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // IconName, OverlayIconName, AttentionIconName, AttentionMovieName,
  // IconThemePath: no named icons, the pixmaps say it all.
  return sd_bus_message_append(reply, "s", "");
}

// The click's position is not read. The handler runs before the reply, so a slow one holds up the
// panel's call and the bus thread.
int TrayItem::on_activate(sd_bus_message* m, void* self, sd_bus_error*) {
  const TrayItem& item = *static_cast<const TrayItem*>(self);
  if (item.handlers_.activate) item.handlers_.activate();
  return sd_bus_reply_method_return(m, "");
}

int TrayItem::on_context_menu(sd_bus_message* m, void* self, sd_bus_error*) {
  const TrayItem& item = *static_cast<const TrayItem*>(self);
  if (item.handlers_.context_menu) item.handlers_.context_menu();
  return sd_bus_reply_method_return(m, "");
}

// A plain reply gives true, a name without an owner gives false with no text, and any other error
// gives false with its text.
int TrayItem::on_registered(sd_bus_message* m, void* self, sd_bus_error*) {
  const TrayItem& item = *static_cast<const TrayItem*>(self);
  if (!item.handlers_.watched) return 0;
  const sd_bus_error* error = sd_bus_message_get_error(m);
  if (!error) {
    item.handlers_.watched(true, "");
  } else if (sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    // The bus's answer (the call starts no service): no watcher there.
    item.handlers_.watched(false, "");
  } else {
    // The watcher's own words, or the name of its error when it gave none.
    item.handlers_.watched(false, error->message && *error->message ? error->message : error->name);
  }
  return 0;
}

// An empty new owner means the watcher left. A change from :1.20 to :1.95 means another one took
// the name over, and the item is registered again.
int TrayItem::on_watcher_owner(sd_bus_message* m, void* self, sd_bus_error*) {
  TrayItem& item = *static_cast<TrayItem*>(self);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // A panel started (or restarted) after us: its watcher knows nothing of
  // the item yet.
  if (new_owner && *new_owner) {
    // `watched` is not called yet: true follows only once the new watcher has accepted the item.
    item.register_item();
  } else if (item.handlers_.watched) {
    item.handlers_.watched(false, "");
  }
  return 0;
}

}  // namespace host
