/*
 * Turns the device's live windows, screen and battery into a plain TrayState, and turns desktop
 * requests back into a point or a posted click. Window pointers are used only under the window
 * system's lock; what leaves it is rectangles, handles and copied strings. Reading goes in two
 * steps: windows are examined first, then the indicator's pixels are copied under the drawing
 * lock. The lookups rely on child lists being in z-order, top first.
 */
#include "tray_scene.h"

#include <cstdio>
#include <vector>

#include "device/controls.h"
#include "device/user.h"
#include "gdi/gdi.h"
#include "kernel/utf8.h"

namespace host {
namespace {

// Both names are folded, so the comparison ignores case.
bool is_class(const user::Window* w, const wchar_t* name) {
  return user::fold_case(w->cls->name) == user::fold_case(name);
}

// The indicator: the taskbar's child on top. Under the window system's lock.
const user::Window* find_indicator(user::WindowSystem& sys) {
  for (const user::Window* top : sys.desktop()->children) {
    if (!is_class(top, L"HHTaskBar") || !sys.visible(top)) continue;
    for (const user::Window* child : top->children)
      if (sys.visible(child)) return child;
  }
  return nullptr;
}

// Whether a window above the indicator's top-level window (a menu open
// over the taskbar) hides part of it: the screen there is not its own.
bool covered(user::WindowSystem& sys, const user::Window* indicator, const user::Rect& area) {
  // The walk runs from the top of the z-order down and stops at the indicator's own top-level
  // window, so windows beneath it do not count.
  const user::Window* top = sys.top_level(const_cast<user::Window*>(indicator));
  for (const user::Window* w : sys.desktop()->children) {
    if (w == top) return false;
    if (sys.visible(w) && !sys.screen_rect(w).intersect(area).empty()) return true;
  }
  return false;
}

// Boxes come out in z-order, the topmost first. Within a box the walk is backwards, so controls
// created as Yes, No are listed in that order. Several static texts are joined by newlines, and
// hidden or textless children are left out.
std::vector<TrayPrompt> read_prompts(user::WindowSystem& sys) {
  std::vector<TrayPrompt> prompts;
  for (const user::Window* top : sys.desktop()->children) {
    if (!is_class(top, L"MessageBox") || !top->topmost() || !sys.visible(top)) continue;
    TrayPrompt prompt;
    prompt.box = reinterpret_cast<uintptr_t>(top->handle);
    prompt.caption = kernel::narrow(top->text);
    // Children in z-order, top first: the creation order reversed.
    for (auto c = top->children.rbegin(); c != top->children.rend(); ++c) {
      const user::Window* child = *c;
      if (!sys.visible(child) || child->text.empty()) continue;
      if (is_class(child, L"BUTTON")) {
        prompt.buttons.push_back(kernel::narrow(child->text));
      } else if (is_class(child, L"STATIC")) {
        if (!prompt.text.empty()) prompt.text += "\n";
        prompt.text += kernel::narrow(child->text);
      }
    }
    prompts.push_back(std::move(prompt));
  }
  return prompts;
}

}  // namespace

// `pixels` holds width * height values without padding between rows. At scale 2, output columns 0
// and 1 both read source column 0, and columns 2 and 3 read column 1. The shifts fix the byte
// order on any host: 0xFF102030 becomes FF, 10, 20, 30.
TrayPixmap to_pixmap(const uint32_t* pixels, int width, int height, int scale) {
  TrayPixmap out;
  out.width = width * scale;
  out.height = height * scale;
  out.argb.reserve(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y / scale) * static_cast<size_t>(width) +
                                static_cast<size_t>(x / scale)];
      out.argb.push_back(static_cast<uint8_t>(p >> 24));
      out.argb.push_back(static_cast<uint8_t>(p >> 16));
      out.argb.push_back(static_cast<uint8_t>(p >> 8));
      out.argb.push_back(static_cast<uint8_t>(p));
    }
  }
  return out;
}

// The order of the tests sets the precedence: charging wins over external power, and the time left
// appears only when neither applies.
std::string battery_words(const SYSTEM_POWER_STATUS_EX2& status) {
  if (status.BatteryLifePercent > 100) return "battery unknown";
  std::string words = std::to_string(status.BatteryLifePercent) + "%";
  // The unknown flag value has all its bits set, the charging bit among them, so it must be
  // excluded before that bit is tested.
  if (status.BatteryFlag != BATTERY_FLAG_UNKNOWN && (status.BatteryFlag & BATTERY_FLAG_CHARGING))
    return words + ", charging";
  if (status.ACLineStatus == AC_LINE_ONLINE) return words + ", on external power";
  if (status.BatteryLifeTime == BATTERY_LIFE_UNKNOWN) return words;
  char left[32];
  // 12300 seconds give 3 hours and 205 minutes, 205 % 60 = 25, hence "3:25"; 3900 seconds give
  // "1:05".
  std::snprintf(left, sizeof left, ", %u:%02u left", status.BatteryLifeTime / 3600,
                status.BatteryLifeTime / 60 % 60);
  return words + left;
}

TrayState read_tray_state(Device& device, const std::string& program, const TrayState& previous) {
  TrayState state;
  user::WindowSystem& sys = device.windows();
  user::Rect area;
  bool hidden = false;
  {
    // One hold of the lock covers the indicator and the prompts, so both describe the same moment.
    // The scope ends before the surface is fetched.
    std::lock_guard<std::mutex> lock(sys.mutex());
    if (const user::Window* indicator = find_indicator(sys)) {
      area = sys.visible_client(indicator);
      hidden = covered(sys, indicator, area);
    }
    state.prompts = read_prompts(sys);
  }
  // The screen shows the covering window's pixels there, so the earlier icon is kept; if that was
  // empty, the icon stays empty.
  if (hidden) {
    state.icon = previous.icon;
  } else if (!area.empty()) {
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()));
    // The surface first: it takes the window system's lock, which is never
    // taken inside the drawing lock.
    std::shared_ptr<gdi::Surface> screen = sys.screen_surface();
    {
      auto drawing = gdi::lock_drawing();
      // Without a surface, or with one smaller than the area, nothing is copied and the state has
      // no icon. The copied pixels get full alpha, whatever the surface holds in its top byte.
      if (screen && area.right <= screen->width() && area.bottom <= screen->height())
        for (int y = area.top; y < area.bottom; ++y)
          for (int x = area.left; x < area.right; ++x)
            pixels.push_back(0xFF000000u | screen->row(y)[x]);
    }
    if (!pixels.empty()) {
      state.icon.push_back(to_pixmap(pixels.data(), area.width(), area.height(), 1));
      state.icon.push_back(to_pixmap(pixels.data(), area.width(), area.height(), 2));
    }
  }
  state.tooltip_title = program;
  state.tooltip_text = battery_words(device.power_source().read());
  return state;
}

// The right and bottom edges are exclusive, hence the -1: an area from 100 to 116 gives 107, and
// one a single pixel wide gives that pixel. A window covering the indicator makes no difference
// here.
std::optional<DevicePoint> indicator_centre(Device& device) {
  user::WindowSystem& sys = device.windows();
  std::lock_guard<std::mutex> lock(sys.mutex());
  const user::Window* indicator = find_indicator(sys);
  if (!indicator) return std::nullopt;
  const user::Rect area = sys.visible_client(indicator);
  if (area.empty()) return std::nullopt;
  return DevicePoint{(area.left + area.right - 1) / 2, (area.top + area.bottom - 1) / 2};
}

// The label must equal the button's text as read_prompts narrowed it. True means that the click
// was posted, not that the box has handled it.
bool press_prompt_button(Device& device, uintptr_t box, const std::string& label) {
  user::WindowSystem& sys = device.windows();
  HWND button = nullptr;
  {
    std::lock_guard<std::mutex> lock(sys.mutex());
    const user::Window* w = sys.find(reinterpret_cast<HWND>(box));
    // The box may have gone since its prompt was published, so the handle is looked up again and
    // its class and visibility are checked.
    if (!w || !is_class(w, L"MessageBox") || !sys.visible(w)) return false;
    for (const user::Window* child : w->children)
      if (is_class(child, L"BUTTON") && sys.visible(child) && kernel::narrow(child->text) == label)
        button = child->handle;
  }
  // The button's own thread clicks it, as for a tap.
  return button && PostMessageW(button, BM_CLICK, 0, 0);
}

}  // namespace host
