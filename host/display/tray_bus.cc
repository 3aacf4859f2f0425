#include "tray_bus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/host_error.h"

namespace host {
namespace {

kernel::Result<bus::Connection> open_session_bus() {
  sd_bus* raw = nullptr;
  if (const int r = sd_bus_open_user(&raw); r < 0) {
    // The library's ENOMEDIUM means it had no address to try; its text,
    // "No medium found", would say nothing to the user.
    return kernel::Error(kernel::error_from_errno(-r),
                         r == -ENOMEDIUM
                             ? std::string("no session bus (neither DBUS_SESSION_BUS_ADDRESS "
                                           "nor XDG_RUNTIME_DIR is set)")
                             : std::string("no session bus: ") + std::strerror(-r));
  }
  return bus::Connection(raw);
}

}  // namespace

kernel::Result<std::unique_ptr<TrayBus>> TrayBus::open(const std::string& name,
                                                       std::vector<ProgramMenuItem> menu,
                                                       TrayItem::Handlers item,
                                                       TrayNotifications::Handlers notifications) {
  kernel::Result<bus::Connection> connection = open_session_bus();
  if (!connection) return connection.error();
  auto thread = bus::BusThread::make(std::move(connection).value(), "--display tray");
  if (!thread) return thread.error();
  std::unique_ptr<TrayBus> tray(new TrayBus);
  tray->thread_ = std::move(thread).value();
  auto served_item = TrayItem::serve(*tray->thread_, name, std::move(menu), std::move(item));
  if (!served_item) return served_item.error().within("cannot use the session bus");
  tray->item_ = std::move(served_item).value();
  auto served_notifications =
      TrayNotifications::serve(*tray->thread_, name, std::move(notifications));
  if (!served_notifications)
    return served_notifications.error().within("cannot use the session bus");
  tray->notifications_ = std::move(served_notifications).value();
  tray->thread_->start("tray bus", [t = tray.get()](const kernel::Error& error) {
    std::fprintf(stderr, "kestrune: --display tray: the session bus went away: %s\n",
                 error.message().c_str());
    t->item_->lost();
  });
  return tray;
}

TrayBus::~TrayBus() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  // The last work before the thread ends; then the connection closes
  // (sending the closes) before the item and the notifications go, whose
  // callbacks it holds.
  if (notifications_) thread_->post([this] { notifications_->close_all(); });
  thread_.reset();
}

void TrayBus::publish(TrayState state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == wanted_) return;
    wanted_ = std::move(state);
    if (pending_) return;
    pending_ = true;
  }
  thread_->post([this] { show_wanted(); });
}

void TrayBus::tell(power::Outcome outcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return;
  }
  thread_->post([this, outcome = std::move(outcome)] { notifications_->tell(outcome); });
}

// The bus thread: shows the latest state published, however many came
// since the last show.
void TrayBus::show_wanted() {
  TrayState next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_) return;
    next = wanted_;
    pending_ = false;
  }
  item_->show(next);
  notifications_->show(next);
}

}  // namespace host
