// The console's window commands: the window list, window text, stylus and
// keys, pressing a button by its text, screenshots, the taskbar colour, and
// the two questions a guest process may ask.
//
// Input commands wait for the device to settle before they answer, so the
// reply comes once the windows have handled what the command did. A tap or
// key on a suspended device wakes it instead, as the hardware buttons do.
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "console.h"
#include "console_line.h"
#include "device.h"
#include "device/controls.h"
#include "gdi/png.h"
#include "kernel/utf8.h"
#include "user/window_view.h"

namespace host {
namespace {

HWND window_of(uint64_t handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }

std::string handle_text(HWND hwnd) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(hwnd));
  return text;
}

}  // namespace

ConsoleReply Console::settled(const Arguments& a, std::vector<std::string> lines) {
  if (!wait_settled(a.cancel)) return gave_up(a.cancel);
  return done(std::move(lines));
}

bool Console::woke_instead() {
  power::Actions& actions = device_.actions();
  return actions.suspended() && actions.wake();
}

ConsoleReply Console::windows(const Arguments&) {
  std::vector<std::string> lines;
  const std::string list = device_.windows().window_list();
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    lines.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return done(std::move(lines));
}

ConsoleReply Console::text(const Arguments& a) {
  const auto w = user::view_window(device_.windows(), window_of(a.number(0)));
  if (!w)
    return ConsoleReply::failure(
        kernel::Error(ERROR_INVALID_WINDOW_HANDLE, "text: no window " + a.text(0)));
  return done({quote_word(kernel::narrow(w->text))});
}

ConsoleReply Console::tap(const Arguments& a) {
  if (woke_instead()) return settled(a, {"woke the device"});
  const int x = static_cast<int>(a.number(0)), y = static_cast<int>(a.number(1));
  device_.windows().tap_down(x, y);
  device_.windows().tap_up(x, y);
  return settled(a);
}

ConsoleReply Console::hold(const Arguments& a) {
  if (woke_instead()) return settled(a, {"woke the device"});
  const int x = static_cast<int>(a.number(0)), y = static_cast<int>(a.number(1));
  if (!a.given(2)) {
    // A hold as the display's right click makes it: the stylus goes down
    // and up, and the shell's gesture recogniser answers for that press.
    device_.shell().hold(x, y);
    return settled(a);
  }
  kernel::Clock& clock = device_.clock();
  device_.windows().tap_down(x, y);
  // The stylus stays down while device time passes: the console moves a
  // simulated clock itself and waits out a real one.
  const bool held = clock.mode() == kernel::Clock::Mode::simulated
                        ? wait_settled(a.cancel) && advance(a.number(2), a.cancel)
                        : wait_host(std::chrono::milliseconds(a.number(2)), a.cancel);
  device_.windows().tap_up(x, y);
  if (!held) return gave_up(a.cancel, a.command);
  return settled(a);
}

ConsoleReply Console::key(const Arguments& a) {
  if (woke_instead()) return settled(a, {"woke the device"});
  const bool ctrl = a.given(1);
  const int vk = static_cast<int>(a.number(0));
  user::WindowSystem& sys = device_.windows();
  if (ctrl) sys.key_down(VK_CONTROL);
  sys.key_down(vk);
  sys.key_up(vk);
  if (ctrl) sys.key_up(VK_CONTROL);
  return settled(a);
}

ConsoleReply Console::press(const Arguments& a) {
  const std::string& text = a.text(0);
  const bool in = a.given(1);
  const std::wstring wanted = kernel::widen(text);
  const std::wstring title = in ? kernel::widen(a.text(1)) : L"";
  user::WindowSystem& sys = device_.windows();

  // Only child windows count (the buttons of dialogs and message boxes);
  // a top-level window's title is what "in" names.
  std::vector<user::WindowView> windows = user::view_windows(sys);
  if (in) std::erase_if(windows, [&](const user::WindowView& top) { return top.text != title; });
  const std::vector<const user::WindowView*> found =
      user::visible_children_with_text(windows, wanted);
  const std::string where = in ? " in \"" + a.text(1) + "\"" : "";
  if (found.empty())
    return ConsoleReply::failure(
        kernel::Error(ERROR_NOT_FOUND, "press: no visible \"" + text + "\"" + where));
  if (found.size() > 1)
    return ConsoleReply::mistake("press: " + std::to_string(found.size()) + " windows \"" + text +
                                 "\"" + where + " (name the window with in)");
  const user::WindowView& target = *found.front();
  if (!target.enabled)
    return ConsoleReply::failure(
        kernel::Error(ERROR_ACCESS_DENIED, "press: \"" + text + "\" is disabled"));
  if (woke_instead()) return settled(a, {"woke the device"});
  if (target.is(L"BUTTON")) {
    // The button's own thread clicks it, as for a tap.
    if (!PostMessageW(target.handle, BM_CLICK, 0, 0))
      return ConsoleReply::failure(
          kernel::Error(ERROR_INVALID_WINDOW_HANDLE, "press: the button went away"));
  } else {
    const user::Rect& client = target.visible_client;
    if (client.empty())
      return ConsoleReply::failure(
          kernel::Error(ERROR_ACCESS_DENIED, "press: \"" + text + "\" is covered up"));
    const int x = (client.left + client.right - 1) / 2;
    const int y = (client.top + client.bottom - 1) / 2;
    sys.tap_down(x, y);
    sys.tap_up(x, y);
  }
  return settled(a, {handle_text(target.handle)});
}

ConsoleReply Console::screenshot(const Arguments& a) {
  std::shared_ptr<gdi::Surface> screen = device_.windows().screen_surface();
  if (!screen)
    return ConsoleReply::failure(kernel::Error(ERROR_NOT_SUPPORTED, "screenshot: no screen"));
  gdi::Surface copy(0, 0);
  {
    auto drawing = gdi::lock_drawing();
    copy = *screen;
  }
  // write_png writes a temporary file and renames it into place.
  if (const kernel::Status written = gdi::write_png(copy, a.text(0)); !written) {
    const DWORD code = written.error().code();
    return ConsoleReply::failure(kernel::Error(
        code, "screenshot: cannot write " + a.text(0) + " (error " + std::to_string(code) + ")"));
  }
  return done();
}

ConsoleReply Console::theme(const Arguments& a) {
  const uint64_t rgb = a.number(0);
  const COLORREF colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  // Posted, not sent: the console never waits without a bound on a device
  // thread, and a suspended shell makes the change when it wakes. The
  // shell repaints the taskbar and tells the other windows; settling lets
  // them repaint in the new colour before the reply.
  if (!device_.shell().post_taskbar_colour(colour))
    return ConsoleReply::failure(
        kernel::Error(ERROR_NOT_SUPPORTED, "theme: the shell is not taking messages"));
  return settled(a);
}

ConsoleReply Console::guest_find_window(const Arguments& a) {
  // A second program start on this device asks these two questions and
  // nothing else (see guest.h).
  const std::wstring cls = kernel::widen(a.text(0)), title = kernel::widen(a.text(1));
  const HWND found =
      FindWindowW(a.given(0) ? cls.c_str() : nullptr, a.given(1) ? title.c_str() : nullptr);
  return done({found ? "window " + handle_text(found) : "window none"});
}

ConsoleReply Console::guest_foreground(const Arguments& a) {
  if (!SetForegroundWindow(window_of(a.number(0))))
    return ConsoleReply::failure(
        kernel::Error(ERROR_INVALID_WINDOW_HANDLE, "guest foreground: no window " + a.text(0)));
  // The program is forward on the device; the device comes forward on the
  // desktop (a hidden tray window shows).
  device_.bring_forward();
  return settled(a);
}

}  // namespace host
