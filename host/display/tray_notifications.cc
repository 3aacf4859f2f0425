#include "tray_notifications.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "kernel/line_text.h"

namespace host {
namespace {

constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr char kDesktopEntry[] = "kestrune";
// The urgencies of the notification specification.
constexpr uint8_t kNormal = 1;
constexpr uint8_t kCritical = 2;
// The name a theme gives a battery in need, for a question asked with no
// picture of the indicator to show.
constexpr char kQuestionIconName[] = "battery-caution";

// The daemon's signals, from whoever owns its name, on its object.
constexpr char kActionInvokedMatch[] =
    "type='signal',sender='org.freedesktop.Notifications',"
    "path='/org/freedesktop/Notifications',interface='org.freedesktop.Notifications',"
    "member='ActionInvoked'";
constexpr char kClosedMatch[] =
    "type='signal',sender='org.freedesktop.Notifications',"
    "path='/org/freedesktop/Notifications',interface='org.freedesktop.Notifications',"
    "member='NotificationClosed'";
constexpr char kOwnerMatch[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.Notifications'";

// The image-data hint (iiibiiay) of an icon: RGBA bytes, straight alpha.
int append_image(sd_bus_message* m, const TrayPixmap& icon) {
  std::vector<uint8_t> rgba(icon.argb.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i] = icon.argb[i + 1];
    rgba[i + 1] = icon.argb[i + 2];
    rgba[i + 2] = icon.argb[i + 3];
    rgba[i + 3] = icon.argb[i];
  }
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "image-data");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(iiibiiay)");
  if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiibiiay");
  if (r >= 0)
    r = sd_bus_message_append(m, "iiibii", icon.width, icon.height, icon.width * 4, 1, 8, 4);
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', rgba.data(), rgba.size());
  for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  return r;
}

// The urgency and desktop-entry hints, and the largest picture of the
// panel's icon as the image.
int append_hints(sd_bus_message* m, uint8_t urgency, const std::vector<TrayPixmap>& icon) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "urgency", "y", urgency);
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "desktop-entry", "s", kDesktopEntry);
  const auto largest =
      std::max_element(icon.begin(), icon.end(), [](const TrayPixmap& a, const TrayPixmap& b) {
        return a.width * a.height < b.width * b.height;
      });
  if (r >= 0 && largest != icon.end()) r = append_image(m, *largest);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

kernel::Result<std::unique_ptr<TrayNotifications>> TrayNotifications::serve(bus::BusThread& thread,
                                                                            std::string program,
                                                                            Handlers handlers) {
  std::unique_ptr<TrayNotifications> notifications(
      new TrayNotifications(thread, std::move(program), std::move(handlers)));
  if (kernel::Status listening = notifications->listen(); !listening) return listening.error();
  return notifications;
}

TrayNotifications::TrayNotifications(bus::BusThread& thread, std::string program, Handlers handlers)
    : thread_(thread), program_(std::move(program)), handlers_(std::move(handlers)) {}

kernel::Status TrayNotifications::listen() {
  sd_bus* b = thread_.bus();
  if (const int r =
          sd_bus_add_match_async(b, nullptr, kActionInvokedMatch, on_action, nullptr, this);
      r < 0)
    return bus::step_failed("add match for ActionInvoked", r);
  if (const int r = sd_bus_add_match_async(b, nullptr, kClosedMatch, on_closed, nullptr, this);
      r < 0)
    return bus::step_failed("add match for NotificationClosed", r);
  // Who the daemon is: asked once after the match for its changes is
  // asked for, so that no change falls between the two.
  if (const int r =
          sd_bus_add_match_async(b, nullptr, kOwnerMatch, on_owner_changed, nullptr, this);
      r < 0)
    return bus::step_failed("add match for NameOwnerChanged", r);
  if (const int r = sd_bus_call_method_async(b, nullptr, "org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetNameOwner", on_owner, this, "s", kNotifications);
      r < 0)
    return bus::step_failed("call GetNameOwner", r);
  return {};
}

void TrayNotifications::show(const TrayState& state) {
  shown_ = state;
  const auto stands = [&](uintptr_t box) {
    return std::any_of(state.prompts.begin(), state.prompts.end(),
                       [&](const TrayPrompt& p) { return p.box == box; });
  };
  for (auto note = notes_.begin(); note != notes_.end();) {
    if (note->box == 0 || note->gone || stands(note->box)) {
      ++note;
      continue;
    }
    if (!note->replied) {  // the reply closes it
      note->gone = true;
      ++note;
      continue;
    }
    close_note(*note);
    note = notes_.erase(note);
  }
  for (const TrayPrompt& prompt : state.prompts) {
    const auto note = std::find_if(notes_.begin(), notes_.end(),
                                   [&](const Note& n) { return n.box == prompt.box && !n.gone; });
    if (note == notes_.end()) {
      notify(notes_.emplace_back(), prompt);
      continue;
    }
    // Sent again in place of the one the daemon shows, once that one's
    // id is known (a reply still to come brings the figures up to date
    // then); one the daemon closed stays closed.
    const bool shown = note->replied && note->id != 0 && !note->closed && note->daemon == daemon_;
    if (shown && (note->body != body_of(prompt) || note->icon != shown_.icon))
      notify(*note, prompt);
  }
}

void TrayNotifications::tell(const power::Outcome& outcome) {
  const std::vector<std::string>& notices = outcome.notices;
  std::set<std::string>& told = told_[outcome.action];
  // A cause this attempt did not meet has gone: told again when it comes
  // back.
  std::erase_if(told, [&](const std::string& text) {
    return std::find(notices.begin(), notices.end(), text) == notices.end();
  });
  for (const std::string& text : notices) {
    if (!told.insert(text).second) continue;
    Note& note = notes_.emplace_back();
    note.action = outcome.action;
    note.text = text;
    // A sentence on the desktop, where stderr has a line: "Sleep inhibited
    // by ...".
    std::string body = text;
    if (!body.empty())
      body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
    notify(note, program_, body, /*ask=*/false, {}, -1);
  }
}

void TrayNotifications::close_all() {
  for (const Note& note : notes_)
    if (note.box != 0) close_note(note);
}

std::string TrayNotifications::body_of(const TrayPrompt& prompt) const {
  std::string body = prompt.text;
  if (!shown_.tooltip_text.empty()) body += "\n" + shown_.tooltip_text;
  return body;
}

void TrayNotifications::notify(Note& note, const TrayPrompt& prompt) {
  note.box = prompt.box;
  note.body = body_of(prompt);
  note.icon = shown_.icon;
  note.replied = false;
  // Never expires: it stands as long as the prompt does.
  notify(note, prompt.caption, note.body, /*ask=*/prompt.buttons.size() > 1, prompt.buttons, 0);
}

void TrayNotifications::notify(Note& note, const std::string& summary, const std::string& body,
                               bool ask, const std::vector<std::string>& actions,
                               int32_t expire_ms) {
  note.owner = this;
  const char* icon_name = ask && shown_.icon.empty() ? kQuestionIconName : "";
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(thread_.bus(), &raw, kNotifications, kNotificationsPath,
                                         kNotifications, "Notify");
  bus::Message m(raw);
  // A note with an id is sent in place of the one the daemon shows.
  if (r >= 0)
    r = sd_bus_message_append(raw, "susss", program_.c_str(), note.id, icon_name, summary.c_str(),
                              body.c_str());
  // Each action's key is its label.
  if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "s");
  for (const std::string& action : actions)
    if (r >= 0) r = sd_bus_message_append(raw, "ss", action.c_str(), action.c_str());
  if (r >= 0) r = sd_bus_message_close_container(raw);
  if (r >= 0) r = append_hints(raw, ask ? kCritical : kNormal, shown_.icon);
  if (r >= 0) r = sd_bus_message_append(raw, "i", expire_ms);
  if (r >= 0) r = sd_bus_call_async(thread_.bus(), nullptr, raw, on_notified, &note, 0);
  if (thread_.check(r, "call Notify") < 0) {
    note.replied = true;
    note.closed = note.id == 0;  // else the one shown stands
  }
}

void TrayNotifications::close_note(const Note& note) {
  // Only the daemon that gave the id knows it.
  if (note.id == 0 || note.closed || note.daemon != daemon_) return;
  thread_.check(
      sd_bus_call_method_async(thread_.bus(), nullptr, kNotifications, kNotificationsPath,
                               kNotifications, "CloseNotification", nullptr, nullptr, "u", note.id),
      "call CloseNotification");
}

void TrayNotifications::forget(const Note& note) {
  notes_.remove_if([&](const Note& other) { return &other == &note; });
}

void TrayNotifications::daemon_is(std::string owner) {
  daemon_ = std::move(owner);
  if (daemon_.empty()) return;  // none now: the next one gets the prompts
  // The prompts another daemon had (or none had) are this one's to show.
  notes_.remove_if([&](const Note& n) { return n.replied && n.daemon != daemon_; });
  show(shown_);
}

// The matches hold the daemon's path and interface, and sd-bus holds every
// message to them, one sent to us alone too; their sender is the daemon's
// well-known name, which sd-bus cannot check against a unique name: that
// is done here.
bool TrayNotifications::from_daemon(sd_bus_message* m) const {
  const char* sender = sd_bus_message_get_sender(m);
  return !daemon_.empty() && sender && daemon_ == sender;
}

TrayNotifications::Note* TrayNotifications::note_with_id(uint32_t id) {
  for (Note& note : notes_)
    if (note.id == id && id != 0) return &note;
  return nullptr;
}

int TrayNotifications::on_action(sd_bus_message* m, void* self, sd_bus_error*) {
  TrayNotifications& n = *static_cast<TrayNotifications*>(self);
  uint32_t id = 0;
  const char* key = nullptr;
  if (!n.from_daemon(m) || sd_bus_message_read(m, "us", &id, &key) < 0) return 0;
  const Note* note = n.note_with_id(id);
  if (note && note->box != 0 && !note->gone && n.handlers_.action)
    n.handlers_.action(note->box, key);
  return 0;
}

int TrayNotifications::on_closed(sd_bus_message* m, void* self, sd_bus_error*) {
  TrayNotifications& n = *static_cast<TrayNotifications*>(self);
  uint32_t id = 0, reason = 0;
  if (!n.from_daemon(m) || sd_bus_message_read(m, "uu", &id, &reason) < 0) return 0;
  if (Note* note = n.note_with_id(id)) note->closed = true;
  return 0;
}

int TrayNotifications::on_owner(sd_bus_message* m, void* self, sd_bus_error*) {
  TrayNotifications& n = *static_cast<TrayNotifications*>(self);
  const char* owner = nullptr;
  // An error is the answer "none" (no daemon yet).
  if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "s", &owner) >= 0 &&
      owner)
    n.daemon_is(owner);
  return 0;
}

int TrayNotifications::on_owner_changed(sd_bus_message* m, void* self, sd_bus_error*) {
  TrayNotifications& n = *static_cast<TrayNotifications*>(self);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || !new_owner) return 0;
  n.daemon_is(new_owner);
  return 0;
}

int TrayNotifications::on_notified(sd_bus_message* m, void* note_ptr, sd_bus_error*) {
  Note& note = *static_cast<Note*>(note_ptr);
  TrayNotifications& n = *note.owner;
  note.replied = true;
  const uint32_t replaced = note.id;
  const sd_bus_error* error = sd_bus_message_get_error(m);
  if (error || sd_bus_message_read(m, "u", &note.id) < 0) {
    // Said once for prompts and once for notices; in the daemon's words,
    // which any program owning its name may choose.
    const char* what = note.box ? "prompt" : "notice";
    if (n.failures_said_.insert(what).second)
      std::fprintf(stderr, "kestrune: --display tray: no desktop notification for a %s: %s\n", what,
                   error && error->message ? kernel::excerpt(error->message).c_str() : "bad reply");
    // A notification sent again in place of one shown leaves that one
    // standing, with the figures it had.
    note.id = replaced;
    note.closed = replaced == 0;
    // A notice nobody saw is told again the next time it comes.
    if (note.box == 0) n.told_[note.action].erase(note.text);
  } else if (const char* sender = sd_bus_message_get_sender(m)) {
    note.daemon = sender;
  }
  if (note.box == 0) {  // a notice is done with once raised
    n.forget(note);
  } else if (note.gone) {
    n.close_note(note);
    n.forget(note);
  } else if (!note.daemon.empty() && !n.daemon_.empty() && note.daemon != n.daemon_) {
    // Raised by a daemon that has been replaced since: the new one gets
    // the prompt.
    n.forget(note);
    n.show(n.shown_);
  } else {
    n.show(n.shown_);  // the figures may have moved on while it was sent
  }
  return 0;
}

}  // namespace host
