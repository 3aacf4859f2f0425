/*
 * Turns what the device's windows hold into plain values for the tray, and a button chosen on the
 * desktop back into a window message. The functions that look for the indicator or the prompts
 * each take a fresh snapshot of the windows and find the indicator in it under the taskbar.
 * Nothing is kept between calls: a prompt's window handle leaves as a number, and is looked up
 * again when that number comes back with a button's label.
 */
#include "tray_scene.h"

#include <vector>

#include "device/controls.h"
#include "device/user.h"
#include "dialogs/dialog.h"
#include "gdi/gdi.h"
#include "kernel/utf8.h"
#include "shell/shell.h"
#include "user/window_view.h"

namespace host {
namespace {

// The indicator: the child on top of the shell's taskbar.
const user::WindowView* find_indicator(const user::WindowView* taskbar) {
  // A missing taskbar passes through as null, so callers test one pointer. The result points into
  // the caller's snapshot, which must outlive it.
  if (!taskbar) return nullptr;
  for (const user::WindowView& child : taskbar->children)
    if (child.visible) return &child;
  return nullptr;
}

// What the indicator shows; nullopt when it has gone since the view.
std::optional<IndicatorFace> face_of(user::WindowSystem& sys, const user::WindowView& indicator) {
  // The size comes from the paint itself, not from the snapshot, so that it belongs to the drawing
  // being read.
  const auto painted = user::last_paint(sys, indicator.handle);
  if (!painted) return std::nullopt;
  return read_indicator_face(painted->drawing, painted->client.width(), painted->client.height());
}

std::vector<TrayPrompt> read_prompts(const std::vector<user::WindowView>& windows) {
  std::vector<TrayPrompt> prompts;
  for (const user::WindowView& top : windows) {
    if (!top.is(dialogs::kMessageBoxClass) || !top.topmost || !top.visible) continue;
    TrayPrompt prompt;
    prompt.box = reinterpret_cast<uintptr_t>(top.handle);
    prompt.caption = kernel::narrow(top.text);
    // Children in z-order, top first: the creation order reversed.
    for (auto c = top.children.rbegin(); c != top.children.rend(); ++c) {
      // A control without text would add a blank line to the body, or an action with no label.
      if (!c->visible || c->text.empty()) continue;
      if (c->is(L"BUTTON")) {
        prompt.buttons.push_back(kernel::narrow(c->text));
      } else if (c->is(L"STATIC")) {
        if (!prompt.text.empty()) prompt.text += "\n";
        prompt.text += kernel::narrow(c->text);
      }
    }
    prompts.push_back(std::move(prompt));
  }
  return prompts;
}

}  // namespace

TrayPixmap to_pixmap(const uint32_t* pixels, int width, int height) {
  TrayPixmap out;
  out.width = width;
  out.height = height;
  // Widened before multiplying, so that a large image does not overflow int. `pixels` must hold
  // that many values.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  out.argb.reserve(count * 4);
  for (size_t i = 0; i < count; ++i) {
    // Shifts give the same byte order on any host: 0x80FF2010 becomes 80, FF, 20, 10.
    out.argb.push_back(static_cast<uint8_t>(pixels[i] >> 24));
    out.argb.push_back(static_cast<uint8_t>(pixels[i] >> 16));
    out.argb.push_back(static_cast<uint8_t>(pixels[i] >> 8));
    out.argb.push_back(static_cast<uint8_t>(pixels[i]));
  }
  return out;
}

std::string indicator_words(const IndicatorFace& face) {
  // Tests whether there is a percent, not its value: 0 still gives "0%".
  std::string words = face.percent ? std::to_string(*face.percent) + "%" : "";
  if (!face.status.empty()) words += (words.empty() ? "" : ", ") + face.status;
  return words;
}

TrayState read_tray_state(Device& device, const std::string& program) {
  TrayState state;
  user::WindowSystem& sys = device.windows();
  // One snapshot serves both the indicator and the prompts.
  const std::vector<user::WindowView> windows = user::view_windows(sys);
  if (const user::WindowView* indicator =
          find_indicator(user::first_visible(windows, shell::kTaskbarClass)))
    state.indicator = face_of(sys, *indicator);
  state.prompts = read_prompts(windows);
  state.tooltip_title = program;
  if (state.indicator) state.tooltip_text = indicator_words(*state.indicator);
  return state;
}

std::optional<IndicatorFace> read_indicator(Device& device) {
  const std::vector<user::WindowView> windows = user::view_windows(device.windows());
  const user::WindowView* indicator =
      find_indicator(user::first_visible(windows, shell::kTaskbarClass));
  if (!indicator) return std::nullopt;
  return face_of(device.windows(), *indicator);
}

std::optional<DevicePoint> indicator_centre(Device& device) {
  const std::vector<user::WindowView> windows = user::view_windows(device.windows());
  const user::WindowView* indicator =
      find_indicator(user::first_visible(windows, shell::kTaskbarClass));
  if (!indicator) return std::nullopt;
  const user::Rect area = indicator->visible_client;
  if (area.empty()) return std::nullopt;
  // Right and bottom count as one past the last pixel: 10 to 20 gives (10 + 20 - 1) / 2 = 14.
  return DevicePoint{(area.left + area.right - 1) / 2, (area.top + area.bottom - 1) / 2};
}

bool press_prompt_button(Device& device, uintptr_t box, const std::string& label) {
  // The box may have closed since its number was given out, and the class check turns down a
  // handle that now names another kind of window.
  const auto w = user::view_window(device.windows(), reinterpret_cast<HWND>(box));
  if (!w || !w->is(dialogs::kMessageBoxClass) || !w->visible) return false;
  HWND button = nullptr;
  // Labels are compared in the narrowed form read_prompts gave out.
  for (const user::WindowView& child : w->children)
    if (child.is(L"BUTTON") && child.visible && kernel::narrow(child.text) == label)
      button = child.handle;
  // The button's own thread clicks it, as for a tap.
  return button && PostMessageW(button, BM_CLICK, 0, 0);
}

}  // namespace host
