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
#include "keys.h"
#include "user/window_view.h"

namespace host {
namespace {

// The longest hold the console waits out.
constexpr uint64_t kMaxHoldMs = 60000;

// A handle as the console reads it; never 0.
std::optional<HWND> parse_window(std::string_view word) {
  const auto value = parse_handle(word);
  if (!value) return std::nullopt;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(*value));
}

std::string handle_text(HWND hwnd) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(hwnd));
  return text;
}

bool ends_with_png(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".png";
}

}  // namespace

ConsoleReply Console::settled(const Arguments& a, std::vector<std::string> lines) {
  if (!wait_settled(a.cancel))
    return ConsoleReply::failure(a.cancel.cancelled() ? "interrupted: " + a.cancel.why()
                                                      : "the device did not settle");
  return done(std::move(lines));
}

bool Console::woke_instead() {
  power::Actions& actions = device_.actions();
  return actions.suspended() && actions.wake();
}

std::optional<POINT> Console::screen_point(const std::string& x, const std::string& y) {
  const user::Rect screen = device_.windows().screen();
  auto px = parse_unsigned(x, 0, static_cast<uint64_t>(screen.right - 1));
  auto py = parse_unsigned(y, 0, static_cast<uint64_t>(screen.bottom - 1));
  if (!px || !py) return std::nullopt;
  return POINT{static_cast<LONG>(*px), static_cast<LONG>(*py)};
}

ConsoleReply Console::windows(const Arguments& a) {
  if (!a.words.empty()) return ConsoleReply::failure("usage: windows");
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
  if (a.words.size() != 1) return ConsoleReply::failure("usage: text HANDLE");
  const auto hwnd = parse_window(a.words[0]);
  if (!hwnd) return ConsoleReply::failure("text: '" + a.words[0] + "' is not a window handle");
  const auto w = user::view_window(device_.windows(), *hwnd);
  if (!w) return ConsoleReply::failure("text: no window " + a.words[0]);
  return done({quote_word(kernel::narrow(w->text))});
}

ConsoleReply Console::tap(const Arguments& a) {
  if (a.words.size() != 2) return ConsoleReply::failure("usage: tap X Y");
  const auto at = screen_point(a.words[0], a.words[1]);
  if (!at) return ConsoleReply::failure("tap: X Y must be a point on the screen");
  if (woke_instead()) return settled(a, {"woke the device"});
  device_.windows().tap_down(at->x, at->y);
  device_.windows().tap_up(at->x, at->y);
  return settled(a);
}

ConsoleReply Console::hold(const Arguments& a) {
  if (a.words.size() != 2 && a.words.size() != 3)
    return ConsoleReply::failure("usage: hold X Y [MS]");
  const auto at = screen_point(a.words[0], a.words[1]);
  if (!at) return ConsoleReply::failure("hold: X Y must be a point on the screen");
  std::optional<uint64_t> ms;
  if (a.words.size() == 3) {
    ms = parse_unsigned(a.words[2], 0, kMaxHoldMs);
    if (!ms) return ConsoleReply::failure("hold: MS must be 0.." + std::to_string(kMaxHoldMs));
  }
  if (woke_instead()) return settled(a, {"woke the device"});
  if (!ms) {
    // A hold as the display's right click makes it: the stylus goes down
    // and up, and the shell's gesture recogniser answers for that press.
    device_.shell().hold(at->x, at->y);
    return settled(a);
  }
  kernel::Clock& clock = device_.clock();
  device_.windows().tap_down(at->x, at->y);
  // The stylus stays down while device time passes: the console moves a
  // simulated clock itself and waits out a real one.
  const bool held = clock.mode() == kernel::Clock::Mode::simulated
                        ? wait_settled(a.cancel) && advance(*ms, a.cancel)
                        : wait_host(std::chrono::milliseconds(*ms), a.cancel);
  if (!held) {
    device_.windows().tap_up(at->x, at->y);
    return ConsoleReply::failure(a.cancel.cancelled() ? "hold: interrupted: " + a.cancel.why()
                                                      : "hold: the device did not settle");
  }
  device_.windows().tap_up(at->x, at->y);
  return settled(a);
}

ConsoleReply Console::key(const Arguments& a) {
  const bool ctrl = a.words.size() == 2 && a.words[1] == "ctrl";
  if (a.words.size() != 1 && !ctrl) return ConsoleReply::failure("usage: key NAME [ctrl]");
  const auto vk = virtual_key(a.words[0]);
  if (!vk)
    return ConsoleReply::failure("key: unknown key '" + a.words[0] + "' (" + key_names() + ")");
  if (woke_instead()) return settled(a, {"woke the device"});
  user::WindowSystem& sys = device_.windows();
  if (ctrl) sys.key_down(VK_CONTROL);
  sys.key_down(*vk);
  sys.key_up(*vk);
  if (ctrl) sys.key_up(VK_CONTROL);
  return settled(a);
}

ConsoleReply Console::press(const Arguments& a) {
  const std::vector<std::string>& words = a.words;
  const bool in = words.size() == 3 && words[1] == "in";
  if (words.size() != 1 && !in)
    return ConsoleReply::failure("usage: press \"BUTTON TEXT\" [in \"WINDOW TITLE\"]");
  const std::wstring wanted = kernel::widen(words[0]);
  const std::wstring title = in ? kernel::widen(words[2]) : L"";
  user::WindowSystem& sys = device_.windows();

  // Only child windows count (the buttons of dialogs and message boxes);
  // a top-level window's title is what "in" names.
  std::vector<user::WindowView> windows = user::view_windows(sys);
  if (in) std::erase_if(windows, [&](const user::WindowView& top) { return top.text != title; });
  const std::vector<const user::WindowView*> found =
      user::visible_children_with_text(windows, wanted);
  const std::string where = in ? " in \"" + words[2] + "\"" : "";
  if (found.empty()) return ConsoleReply::failure("press: no visible \"" + words[0] + "\"" + where);
  if (found.size() > 1)
    return ConsoleReply::failure("press: " + std::to_string(found.size()) + " windows \"" +
                                 words[0] + "\"" + where + " (name the window with in)");
  const user::WindowView& target = *found.front();
  if (!target.enabled) return ConsoleReply::failure("press: \"" + words[0] + "\" is disabled");
  if (woke_instead()) return settled(a, {"woke the device"});
  if (target.is(L"BUTTON")) {
    // The button's own thread clicks it, as for a tap.
    if (!PostMessageW(target.handle, BM_CLICK, 0, 0))
      return ConsoleReply::failure("press: the button went away");
  } else {
    const user::Rect& client = target.visible_client;
    if (client.empty()) return ConsoleReply::failure("press: \"" + words[0] + "\" is covered up");
    const int x = (client.left + client.right - 1) / 2;
    const int y = (client.top + client.bottom - 1) / 2;
    sys.tap_down(x, y);
    sys.tap_up(x, y);
  }
  return settled(a, {handle_text(target.handle)});
}

ConsoleReply Console::screenshot(const Arguments& a) {
  const std::vector<std::string>& words = a.words;
  // The device's working folder is not the client's, so a relative path
  // would land somewhere the user did not mean.
  if (words.size() != 1 || !ends_with_png(words[0]) || words[0][0] != '/')
    return ConsoleReply::failure("usage: screenshot /ABSOLUTE/PATH.png");
  std::shared_ptr<gdi::Surface> screen = device_.windows().screen_surface();
  if (!screen) return ConsoleReply::failure("screenshot: no screen");
  gdi::Surface copy(0, 0);
  {
    auto drawing = gdi::lock_drawing();
    copy = *screen;
  }
  // write_png writes a temporary file and renames it into place.
  const DWORD error = gdi::write_png(copy, words[0]);
  if (error != ERROR_SUCCESS)
    return ConsoleReply::failure("screenshot: cannot write " + words[0] + " (error " +
                                 std::to_string(error) + ")");
  return done();
}

ConsoleReply Console::theme(const Arguments& a) {
  const std::vector<std::string>& words = a.words;
  if (words.size() != 1 || words[0].size() != 6 ||
      words[0].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return ConsoleReply::failure("usage: theme taskbar-colour RRGGBB");
  const unsigned long rgb = std::stoul(words[0], nullptr, 16);
  const COLORREF colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  // Posted, not sent: the console never waits without a bound on a device
  // thread, and a suspended shell makes the change when it wakes. The
  // shell repaints the taskbar and tells the other windows; settling lets
  // them repaint in the new colour before the reply.
  if (!device_.shell().post_taskbar_colour(colour))
    return ConsoleReply::failure("theme: the shell is not taking messages");
  return settled(a);
}

ConsoleReply Console::guest_find_window(const Arguments& a) {
  // A second program start on this device asks these two questions and
  // nothing else (see guest.h).
  const std::vector<std::string>& words = a.words;
  std::optional<std::wstring> cls, title;
  size_t i = 0;
  for (; i + 1 < words.size(); i += 2) {
    if (words[i] == "class" && !cls) {
      cls = kernel::widen(words[i + 1]);
    } else if (words[i] == "title" && !title) {
      title = kernel::widen(words[i + 1]);
    } else {
      break;
    }
  }
  if (i != words.size()) return usage_of("guest");
  const HWND found = FindWindowW(cls ? cls->c_str() : nullptr, title ? title->c_str() : nullptr);
  return done({found ? "window " + handle_text(found) : "window none"});
}

ConsoleReply Console::guest_foreground(const Arguments& a) {
  if (a.words.size() != 1) return usage_of("guest");
  const auto hwnd = parse_window(a.words[0]);
  if (!hwnd)
    return ConsoleReply::failure("guest foreground: '" + a.words[0] + "' is not a window handle");
  if (!SetForegroundWindow(*hwnd))
    return ConsoleReply::failure("guest foreground: no window " + a.words[0]);
  // The program is forward on the device; the device comes forward on the
  // desktop (a hidden tray window shows).
  device_.bring_forward();
  return settled(a);
}

}  // namespace host
