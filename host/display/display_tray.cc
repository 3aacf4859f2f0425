// The tray display: the device lives in the desktop's panel. Its indicator
// is a status-notifier item (tray_bus.h) whose pixmaps are drawn for the
// panel from what the indicator shows (tray_icon.h); a click on it shows
// or hides the device window (the SDL display, hidden at start; closing it
// hides it; a second start of the program shows it), the context request
// shows the window with the indicator's Options menu open. A topmost message box raises a
// desktop notification with its buttons as actions and shows the window;
// an action presses that button on the device. A window the prompts showed
// hides again once the last of them is answered, unless the user took it
// over meanwhile (a click on the icon, the menu).
//
// No session bus, or no status-notifier watcher on it: the device window
// is shown, with one line on stderr saying why; a start with the session
// (--background, when the panel may come up later) keeps it hidden. A
// watcher that comes later gets the item registered again.
//
// Threads: the SDL display's (the host's main thread) reads the device
// after each screen change and publishes; the bus thread hands what the
// desktop asks back to it through SdlDisplay::call.
#include <chrono>
#include <cstdio>
#include <optional>

#include "display.h"
#include "display_sdl.h"
#include "kernel/line_text.h"
#include "menus/menu.h"
#include "program_identity.h"
#include "tray_bus.h"
#include "tray_icon.h"
#include "tray_scene.h"

namespace host {
namespace {

class TrayDisplay : public Display {
 public:
  explicit TrayDisplay(std::unique_ptr<SdlDisplay> sdl) : sdl_(std::move(sdl)) {}

  bool run(Device& device) override {
    const ProgramIdentity identity = program_identity();
    program_ = identity.name;
    background_ = device.options().background;
    // What stood in the way of a sleep or a reset is told on the desktop
    // too; on the display's thread, where the bus is known to stand. Set
    // before the bus opens: a notice of the first moments waits in the
    // display's queue for it rather than going untold.
    device.set_outcome_handler([this](const power::Outcome& outcome) {
      sdl_->call([this, outcome] {
        if (bus_) bus_->tell(outcome);
      });
    });
    auto opened = TrayBus::open(program_, identity.menu, item_handlers(device),
                                notification_handlers(device));
    if (opened)
      bus_ = std::move(opened).value();
    else
      fall_back(opened.error().message());
    sdl_->set_screen_observer([this, &device] { observe(device); });
    // The item's menu offers to show the window or to hide it.
    sdl_->set_shown_observer([this] {
      if (last_.window_shown == sdl_->shown()) return;
      last_.window_shown = sdl_->shown();
      if (bus_) bus_->publish(last_);
    });
    // The user asked for the window: it stays when the prompts go.
    sdl_->set_bring_forward([this] {
      shown_for_prompts_ = false;
      sdl_->show();
    });
    const bool closed = sdl_->run(device);
    device.set_outcome_handler({});
    bus_.reset();  // no handler runs after this
    return closed;
  }

  void stop() override { sdl_->stop(); }

 private:
  TrayItem::Handlers item_handlers(Device& device) {
    TrayItem::Handlers h;
    h.activate = [this] {
      sdl_->call([this] {
        shown_for_prompts_ = false;
        sdl_->shown() ? sdl_->hide() : sdl_->show();
      });
    };
    h.context_menu = [this, &device] { sdl_->call([this, &device] { open_menu(device); }); };
    h.command = [this, &device](unsigned command) {
      sdl_->call([this, &device, command] { choose(device, command); });
    };
    h.show_device = [this](bool shown) {
      sdl_->call([this, shown] {
        shown_for_prompts_ = false;
        shown ? sdl_->show() : sdl_->hide();
      });
    };
    h.watched = [this](bool watched, const std::string& refusal) {
      sdl_->call([this, watched, refusal] {
        if (watched) {
          told_ = false;  // a watcher that goes later is told of again
        } else if (!refusal.empty()) {
          fall_back("the status-notifier watcher refused the item: " + refusal);
        } else {
          fall_back("no status-notifier watcher on the session bus (no panel with a tray?)");
        }
      });
    };
    return h;
  }

  TrayNotifications::Handlers notification_handlers(Device& device) {
    TrayNotifications::Handlers h;
    h.action = [this, &device](uintptr_t box, const std::string& button) {
      sdl_->call([this, &device, box, button] {
        wake(device);
        press_prompt_button(device, box, button);
      });
    };
    return h;
  }

  // The display's thread. `why` may quote a peer on the bus (the
  // watcher's refusal, a failed step's error): escaped and cut.
  void fall_back(const std::string& why) {
    if (!told_)
      std::fprintf(stderr, "kestrune: --display tray: %s; %s\n", kernel::excerpt(why).c_str(),
                   background_ ? "the device window stays hidden (--background)"
                               : "showing the device window");
    told_ = true;
    if (background_) return;
    shown_for_prompts_ = false;  // the window stands in for the tray now
    sdl_->show();
  }

  // A tap wakes a suspended device, and goes no further.
  static bool wake(Device& device) {
    power::Actions& actions = device.actions();
    return actions.suspended() && actions.wake();
  }

  // As a hold on the indicator: the shell's gesture recogniser answers the
  // press as a hold, and the indicator opens its menu. False when the
  // device woke instead.
  bool open_menu(Device& device) {
    shown_for_prompts_ = false;
    sdl_->show();
    if (wake(device)) return false;
    const auto at = indicator_centre(device);
    if (at) device.shell().hold(at->x, at->y);
    return at.has_value();
  }

  // As the stylus would: the indicator's menu opened, then `command`
  // chosen in it once it stands (in the one standing already, if it does).
  void choose(Device& device, unsigned command) {
    pending_choice_.reset();
    if (menus::choose_standing(command)) return;
    if (!open_menu(device)) return;
    pending_choice_ = PendingChoice{command, std::chrono::steady_clock::now() + kChoiceWait};
    choose_pending();
  }

  // The display's thread, after the screen changed: the menu opened by
  // choose() may stand now. A menu that has not come by the deadline (a
  // dialog held the indicator, say) never gets the choice.
  void choose_pending() {
    if (!pending_choice_) return;
    if (menus::choose_standing(pending_choice_->command) ||
        std::chrono::steady_clock::now() > pending_choice_->deadline)
      pending_choice_.reset();
  }

  // The panel's icon of what the indicator shows, drawn again only when
  // that changed.
  std::vector<TrayPixmap> icon_of(const std::optional<IndicatorFace>& face) {
    if (face == last_.indicator && !last_.icon.empty()) return last_.icon;
    std::vector<TrayPixmap> pixmaps;
    if (face)
      for (int size : kTrayIconSizes)
        pixmaps.push_back(to_pixmap(drawer_.draw(*face, size).data(), size, size));
    return pixmaps;
  }

  void observe(Device& device) {
    choose_pending();
    TrayState state = read_tray_state(device, program_);
    state.icon = icon_of(state.indicator);
    // A new prompt brings the device window up beside its notification;
    // the window goes again with the last prompt if it came for them.
    for (const TrayPrompt& prompt : state.prompts) {
      bool known = false;
      for (const TrayPrompt& was : last_.prompts) known = known || was.box == prompt.box;
      if (known) continue;
      if (!sdl_->shown()) shown_for_prompts_ = true;
      sdl_->show();
    }
    if (state.prompts.empty() && shown_for_prompts_) {
      shown_for_prompts_ = false;
      sdl_->hide();
    }
    state.window_shown = sdl_->shown();
    if (bus_) bus_->publish(state);
    last_ = std::move(state);
  }

  std::unique_ptr<SdlDisplay> sdl_;
  std::unique_ptr<TrayBus> bus_;
  std::string program_;
  bool background_ = false;
  TrayState last_;  // display thread
  TrayIconDrawer drawer_;  // display thread
  // Display thread: a command of the item's menu waiting for the device's
  // menu to stand, until its deadline.
  struct PendingChoice {
    unsigned command;
    std::chrono::steady_clock::time_point deadline;
  };
  static constexpr std::chrono::seconds kChoiceWait{2};
  std::optional<PendingChoice> pending_choice_;
  bool told_ = false;  // display thread: the fallback's line is out
  // Display thread: the window is up only because prompts stand.
  bool shown_for_prompts_ = false;
};

}  // namespace

kernel::Result<std::unique_ptr<Display>> make_tray_display(const ScreenGeometry& screen) {
  auto sdl = SdlDisplay::open(screen, /*on_demand=*/true);
  // The window is the tray's too: its failure is the tray's.
  if (!sdl) return sdl.error().within("--display tray");
  return std::make_unique<TrayDisplay>(std::move(sdl).value());
}

}  // namespace host
