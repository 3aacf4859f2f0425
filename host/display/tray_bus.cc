/*
 * Puts the device's indicator on the session bus as a status-notifier item and mirrors its prompts
 * as desktop notifications. open() queues the setup calls and starts one thread, which from then
 * on is the sole user of the connection. publish() leaves the newest state under the mutex and
 * wakes that thread through an eventfd; run() picks it up and apply() turns the difference from
 * the last state into signals, new notifications and closed ones. The other way, sd-bus callbacks
 * pass clicks, actions and the watcher's coming and going to the handlers, on the bus thread.
 */
#include "tray_bus.h"

#include "tray_menu.h"

#include "power/bus.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

namespace host {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";

}  // namespace

// The connection and what the desktop has been shown. Bus thread only,
// once the thread runs.
struct TrayBus::Bus {
  // A notification raised for a prompt: id 0 until the daemon's reply.
  struct Note {
    // The Notify reply brings only the note as its userdata; this leads back to the rest.
    Bus* owner = nullptr;
    uintptr_t box = 0;
    uint32_t id = 0;
    bool gone = false;  // the prompt went before the reply came
    bool closed = false;  // the daemon closed it (dismissed, or answered)
  };

  sd_bus* bus = nullptr;
  std::string item_name;  // org.kde.StatusNotifierItem-PID-1
  std::string program;
  TrayPixmap program_icon;
  Handlers handlers;
  std::vector<TrayMenuEntry> menu;
  // The property getter answers from this, so it must hold the state the latest signals announced.
  TrayState shown;
  std::list<Note> notes;  // stable addresses: the replies' userdata
  bool told_notify_failed = false;

  // A failed open() drops a Bus without a connection; the library accepts the null.
  ~Bus() {
    // Before the notes go: pending replies point at them.
    sd_bus_flush_close_unref(bus);
  }

  void register_item();
  void apply(const TrayState& next);
  void notify(const TrayPrompt& prompt);
  void close_note(const Note& note);
  // For signals without arguments; NewStatus carries a string and is sent by apply() itself.
  void emit(const char* signal) { sd_bus_emit_signal(bus, kItemPath, kItemInterface, signal, ""); }
  const char* status() const { return shown.prompts.empty() ? "Active" : "NeedsAttention"; }
};

namespace {

using Bus = TrayBus::Bus;

// Appends an a(iiay) value; an empty vector gives a valid empty array. The first failure stays in
// r, skips the remaining steps and is returned, which makes sd-bus answer with an error.
int append_pixmaps(sd_bus_message* reply, const std::vector<TrayPixmap>& pixmaps) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const TrayPixmap& p : pixmaps) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", p.width, p.height);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', p.argb.data(), p.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// One getter for the whole vtable, told apart by property name. What it appends must match the
// signature in the vtable, and the last line answers any other name with a string, so a new
// property of another type needs its own branch above it.
int get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  const std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "Hardware");
  if (name == "Id") return sd_bus_message_append(reply, "s", "kestrune");
  if (name == "Title") return sd_bus_message_append(reply, "s", b.program.c_str());
  if (name == "Status") return sd_bus_message_append(reply, "s", b.status());
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
  // The attention icon is the indicator too: it shows the prompt itself.
  if (name == "IconPixmap" || name == "AttentionIconPixmap")
    return append_pixmaps(reply, b.shown.icon);
  if (name == "OverlayIconPixmap") return append_pixmaps(reply, {});
  if (name == "ToolTip") {
    // The fields follow the signature in order: icon name (none), pixmaps (none), title, text.
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = append_pixmaps(reply, {});
    if (r >= 0)
      r = sd_bus_message_append(reply, "ss", b.shown.tooltip_title.c_str(),
                                b.shown.tooltip_text.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  // IconName, OverlayIconName, AttentionIconName, AttentionMovieName,
  // IconThemePath: no named icons, the pixmaps say it all.
  return sd_bus_message_append(reply, "s", "");
}

// The click's coordinates are not read. The reply is sent once the handler returns, so a handler
// that blocked would hold up both the panel and this thread.
int on_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  if (b.handlers.activate) b.handlers.activate();
  return sd_bus_reply_method_return(m, "");
}

int on_context_menu(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  if (b.handlers.context_menu) b.handlers.context_menu();
  return sd_bus_reply_method_return(m, "");
}

// An empty success for requests the item has no use for; without it the caller would get an
// unknown-method error.
int on_nothing(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

// Properties marked constant keep their value after open(). The four without the flag follow the
// shown state, and their changes are announced by the New... signals that apply() emits. Offsets
// are zero, so callbacks get the Bus pointer as it was registered.
const sd_bus_vtable kItemVtable[] = {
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

// Any error reply counts as having no watcher, and the handler then falls back to the device
// window. A success tells it that the item has a panel again.
int on_registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  if (b.handlers.watched) b.handlers.watched(!sd_bus_message_is_method_error(m, nullptr));
  return 0;
}

// The new owner is empty when the name is given up. Owners "" then ":1.42" mean a watcher
// appeared, so the item registers; ":1.42" then "" mean it left, so the handler is told.
int on_watcher_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // A panel started (or restarted) after us: its watcher knows nothing of
  // the item yet.
  if (new_owner && *new_owner) {
    b.register_item();
  } else if (b.handlers.watched) {
    b.handlers.watched(false);
  }
  return 0;
}

// Several notes can wait for their reply with id 0 at the same time, so 0 never matches.
Bus::Note* note_with_id(Bus& b, uint32_t id) {
  for (Bus::Note& note : b.notes)
    if (note.id == id && id != 0) return &note;
  return nullptr;
}

// The signal also arrives for other programs' notifications; an id without a note is ignored. The
// key is the button's label because notify() sent it so: "Yes" comes back as a press of "Yes". A
// note whose prompt has gone presses nothing.
int on_action(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  uint32_t id = 0;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "us", &id, &key) < 0) return 0;
  const Bus::Note* note = note_with_id(b, id);
  if (note && !note->gone && b.handlers.action) b.handlers.action(note->box, key);
  return 0;
}

// Only marks the note. It stays listed while its prompt stands, or the next apply() would take the
// prompt for a new one and raise the notification again.
int on_closed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus& b = *static_cast<Bus*>(userdata);
  uint32_t id = 0, reason = 0;
  if (sd_bus_message_read(m, "uu", &id, &reason) < 0) return 0;
  if (Bus::Note* note = note_with_id(b, id)) note->closed = true;
  return 0;
}

// Ends the wait for an id. If the prompt still stands, the note just keeps the id for later
// signals and for closing; if it went meanwhile, the notification is closed now that it can be
// named.
int on_notified(sd_bus_message* m, void* userdata, sd_bus_error*) {
  Bus::Note& note = *static_cast<Bus::Note*>(userdata);
  Bus& b = *note.owner;
  const sd_bus_error* error = sd_bus_message_get_error(m);
  // On failure the note counts as closed with id 0: there is nothing to close later, and the
  // prompt is not tried again while it stands. The line on stderr comes once for the connection's
  // whole life.
  if (error || sd_bus_message_read(m, "u", &note.id) < 0) {
    if (!b.told_notify_failed)
      std::fprintf(stderr, "kestrune: --display tray: no desktop notification for a prompt: %s\n",
                   error && error->message ? error->message : "bad reply");
    b.told_notify_failed = true;
    note.closed = true;
    note.id = 0;
  }
  if (note.gone) {
    if (!note.closed) b.close_note(note);
    // Found by address, since ids and boxes need not be unique here. The note is destroyed by
    // this, so nothing after it may use the reference.
    b.notes.remove_if([&](const Bus::Note& n) { return &n == &note; });
  }
  return 0;
}

}  // namespace

// Called once by open() before the thread starts, and again on the bus thread whenever a watcher
// takes the name. The outcome arrives in on_registered().
void Bus::register_item() {
  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_method_call(bus, &m, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                     "RegisterStatusNotifierItem") < 0)
    return;
  // No watcher is an answer (the fallback), not a service to start.
  if (sd_bus_message_append(m, "s", item_name.c_str()) >= 0 &&
      sd_bus_message_set_auto_start(m, 0) >= 0)
    sd_bus_call_async(bus, nullptr, m, on_registered, this, 0);
  // A queued call holds its own reference to the message; this gives up ours.
  sd_bus_message_unref(m);
}

// Lists the note before sending, because the reply needs its address and apply() knows a prompt by
// its note. The note stays even if sending fails.
void Bus::notify(const TrayPrompt& prompt) {
  Note& note = notes.emplace_back();
  note.owner = this;
  note.box = prompt.box;
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, kNotifications, kNotificationsPath,
                                         kNotifications, "Notify");
  // The zero is the id of a notification to replace: none, so the daemon makes a new one.
  if (r >= 0)
    r = sd_bus_message_append(m, "susss", program.c_str(), 0u, "", prompt.caption.c_str(),
                              prompt.text.c_str());
  // Each button is an action whose key is its label.
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
  // The array is flat pairs of key and label: buttons Yes and No become "Yes", "Yes", "No", "No".
  for (const std::string& button : prompt.buttons)
    if (r >= 0) r = sd_bus_message_append(m, "ss", button.c_str(), button.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0 && !program_icon.argb.empty()) {
    // The program's icon as image data: RGBA bytes, straight alpha.
    std::vector<uint8_t> rgba(program_icon.argb.size());
    // Moves alpha from first to last in each pixel: FF 10 20 30 becomes 10 20 30 FF.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      rgba[i] = program_icon.argb[i + 1];
      rgba[i + 1] = program_icon.argb[i + 2];
      rgba[i + 2] = program_icon.argb[i + 3];
      rgba[i + 3] = program_icon.argb[i];
    }
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "image-data");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(iiibiiay)");
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiibiiay");
    // Width, height, bytes per row, has alpha, bits per sample, channels. An icon 32 wide has rows
    // of 128 bytes.
    if (r >= 0)
      r = sd_bus_message_append(m, "iiibii", program_icon.width, program_icon.height,
                                program_icon.width * 4, 1, 8, 4);
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', rgba.data(), rgba.size());
    // Closes the structure, the variant and the dictionary entry, innermost first; the hints array
    // itself is closed below, with or without an icon.
    for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  // Never expires: it stands as long as the prompt does.
  if (r >= 0) r = sd_bus_message_append(m, "i", 0);
  if (r >= 0) r = sd_bus_call_async(bus, nullptr, m, on_notified, &note, 0);
  sd_bus_message_unref(m);
  // No reply will come for a call that was not sent. Left open, the note would later be marked
  // gone and wait for that reply for good.
  if (r < 0) {
    note.id = 0;
    note.closed = true;
  }
}

// Sends the request without waiting or asking for the result. It needs the daemon's id, which is
// why a note still awaiting its reply is marked gone instead.
void Bus::close_note(const Note& note) {
  sd_bus_call_method_async(bus, nullptr, kNotifications, kNotificationsPath, kNotifications,
                           "CloseNotification", nullptr, nullptr, "u", note.id);
}

// The differences are taken before shown is replaced, and the signals sent after, because status()
// reads the new state.
void Bus::apply(const TrayState& next) {
  const bool icon = next.icon != shown.icon;
  const bool tooltip =
      next.tooltip_title != shown.tooltip_title || next.tooltip_text != shown.tooltip_text;
  // Only the step between no prompts and some changes the status: 0 to 1 and 1 to 0 are signalled,
  // 1 to 2 is not.
  const bool status = next.prompts.empty() != shown.prompts.empty();
  shown = next;
  // Both icon properties answer with the same pixmaps, so both signals go out.
  if (icon) {
    emit("NewIcon");
    emit("NewAttentionIcon");
  }
  if (tooltip) emit("NewToolTip");
  if (status) sd_bus_emit_signal(bus, kItemPath, kItemInterface, "NewStatus", "s", this->status());

  const auto stands = [&](uintptr_t box) {
    return std::any_of(next.prompts.begin(), next.prompts.end(),
                       [&](const TrayPrompt& p) { return p.box == box; });
  };
  // Takes down the notes whose prompts have ended. Notes already marked gone are left to their
  // reply.
  for (auto note = notes.begin(); note != notes.end();) {
    if (note->gone || stands(note->box)) {
      ++note;
      continue;
    }
    if (note->id == 0 && !note->closed) {  // the reply closes it
      // Erasing it here would leave the pending reply pointing at freed memory.
      note->gone = true;
      ++note;
      continue;
    }
    if (!note->closed) close_note(*note);
    // By now the reply has come or the call was never sent, so no callback holds this address.
    note = notes.erase(note);
  }
  for (const TrayPrompt& prompt : next.prompts) {
    // A note marked gone does not count: if a box returns before the old reply, it gets a second
    // note, and the first removes itself when its reply arrives.
    const bool known = std::any_of(notes.begin(), notes.end(),
                                   [&](const Note& n) { return n.box == prompt.box && !n.gone; });
    if (!known) notify(prompt);
  }
}

std::unique_ptr<TrayBus> TrayBus::open(const std::string& name, TrayPixmap icon, Handlers handlers,
                                       std::string* error) {
  std::unique_ptr<TrayBus> tray(new TrayBus);
  tray->bus_ = std::make_unique<Bus>();
  // The Bus sits on the heap, so the address given to the vtable, the matches and the menu entries
  // stays good when the TrayBus is handed to the caller.
  Bus& b = *tray->bus_;
  b.program = name;
  b.program_icon = std::move(icon);
  b.handlers = std::move(handlers);
  b.item_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  if (const int r = sd_bus_open_user(&b.bus); r < 0) {
    b.bus = nullptr;
    // The library's ENOMEDIUM means it had no address to try; its text,
    // "No medium found", would say nothing to the user.
    *error = r == -ENOMEDIUM ? std::string(
                                   "no session bus (neither DBUS_SESSION_BUS_ADDRESS "
                                   "nor XDG_RUNTIME_DIR is set)")
                             : std::string("no session bus: ") + std::strerror(-r);
    return nullptr;
  }
  // Everything asynchronous: the start does not wait for the bus, and the
  // calls go out in order (the name is ours before the watcher hears of it).
  int r = sd_bus_request_name_async(b.bus, nullptr, b.item_name.c_str(), 0, nullptr, nullptr);
  if (r >= 0)
    r = sd_bus_add_object_vtable(b.bus, nullptr, kItemPath, kItemInterface, kItemVtable, &b);
  // A right click on panels that draw the item's menu themselves: the
  // same two things as the context request and a click.
  b.menu = {{"Options",
             [&b] {
               if (b.handlers.context_menu) b.handlers.context_menu();
             }},
            {"Show or hide the device", [&b] {
               if (b.handlers.activate) b.handlers.activate();
             }}};
  if (r >= 0) r = add_tray_menu(b.bus, kMenuPath, &b.menu);
  // The arg0 filter lets through only changes of the watcher's name, so on_watcher_owner() does
  // not check which name changed.
  if (r >= 0)
    r = sd_bus_add_match_async(b.bus, nullptr,
                               "type='signal',sender='org.freedesktop.DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                               "arg0='org.kde.StatusNotifierWatcher'",
                               on_watcher_owner, nullptr, &b);
  if (r >= 0)
    r = sd_bus_add_match_async(b.bus, nullptr,
                               "type='signal',interface='org.freedesktop.Notifications',"
                               "member='ActionInvoked'",
                               on_action, nullptr, &b);
  if (r >= 0)
    r = sd_bus_add_match_async(b.bus, nullptr,
                               "type='signal',interface='org.freedesktop.Notifications',"
                               "member='NotificationClosed'",
                               on_closed, nullptr, &b);
  // Made only when all the setup calls were accepted. Non-blocking, so reading it at zero cannot
  // stall the bus thread.
  tray->wake_fd_ = r >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  // Either r holds the negative error, or the eventfd failed and errno does.
  if (r < 0 || tray->wake_fd_ < 0) {
    *error = std::string("cannot use the session bus: ") + std::strerror(r < 0 ? -r : errno);
    return nullptr;
  }
  // Must come before the thread starts, since the connection is the thread's alone afterwards.
  b.register_item();
  tray->thread_ = std::thread([t = tray.get()] { t->run(); });
  return tray;
}

// The flag is set before the wake-up, or the thread could wake, find nothing and sleep again. The
// descriptor is closed only after the join because run() waits on it, and the Bus is destroyed
// after that, when no other thread uses it. A failed open() has no thread to join.
TrayBus::~TrayBus() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
}

// Keeps only the newest state: of three published before the thread looks, the last is applied,
// and a prompt that came and went in between raises no notification. An unchanged state does not
// wake the thread.
void TrayBus::publish(TrayState state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == wanted_) return;
    wanted_ = std::move(state);
    changed_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

// Each round handles what the bus has delivered, then stops or applies a new state, and sleeps
// only when there is neither.
void TrayBus::run() {
  pthread_setname_np(pthread_self(), "tray bus");
  Bus& b = *bus_;
  for (;;) {
    int r;
    // Runs until nothing is left: messages already read into the library's queue would not make
    // the socket readable again.
    while ((r = sd_bus_process(b.bus, nullptr)) > 0) {
    }
    if (r < 0) {
      std::fprintf(stderr, "kestrune: --display tray: the session bus went away: %s\n",
                   std::strerror(-r));
      // Without a connection the item is lost, so the handler is told as if the watcher had left.
      // The thread ends but stays joinable for the destructor.
      if (b.handlers.watched) b.handlers.watched(false);
      return;
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Checked before changed_, so a state still waiting at the end is dropped and raises no new
      // notifications.
      if (stopping_) {
        // The prompts end with the device (its end, or a reset that starts
        // the program again): a daemon keeps a notification its client left.
        for (const Bus::Note& note : b.notes)
          if (note.id != 0 && !note.closed) b.close_note(note);
        sd_bus_flush(b.bus);
        return;
      }
      if (changed_) {
        changed_ = false;
        // Copied so that the lock can be released: publish() then never waits for bus work.
        const TrayState next = wanted_;
        lock.unlock();
        b.apply(next);
        continue;  // what apply sent goes out before the wait
      }
    }
    const int woken = power::bus::wait(b.bus, wake_fd_);
    if (woken < 0) return;
    if (woken > 0) {
      // The read sets the count back to zero however many writes there were; otherwise the
      // descriptor would stay readable. A publish() between the check above and the wait leaves
      // the count nonzero, so its wake-up is not lost.
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
    }
  }
}

}  // namespace host
