// A pointer for a headless Wayland compositor, which has none of its own:
// a virtual pointer (zwlr_virtual_pointer_v1, which sway serves) driven by
// lines on stdin, so that a test can click a panel's tray.
//
//   wl_pointer WIDTH HEIGHT      (the output's size: points are in it)
//   move X Y | press BUTTON | release BUTTON | click BUTTON    (BUTTON: left, right)
//
// Prints "ready" once the pointer exists, and "ok" after each line has
// reached the compositor; exits 1 with one line on stderr when there is
// no compositor or it serves no virtual pointers. Each line's events are
// stamped a second after the last line's: two clicks never make a
// double click, however fast they come.
//
// The protocol's two interfaces are described here as wayland-scanner
// would write them: Debian has no package of the protocol's XML.
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const wl_interface* kPointerTypes[] = {nullptr};
extern const wl_interface kVirtualPointer;
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kVirtualPointer};

const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreateTypes},
    {"destroy", "", kPointerTypes},
};
const wl_interface kManager = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

const wl_interface* kNone[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNone},   {"motion_absolute", "uuuuu", kNone},
    {"button", "uuu", kNone},   {"axis", "uuf", kNone},
    {"frame", "", kNone},       {"axis_source", "u", kNone},
    {"axis_stop", "uu", kNone}, {"axis_discrete", "uufi", kNone},
    {"destroy", "", kNone},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9,
                                      kPointerRequests,          0, nullptr};

enum : uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4 };
constexpr uint32_t kLeftButton = 0x110, kRightButton = 0x111;  // linux/input-event-codes.h

struct Globals {
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, kManager.name) == 0)
    globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

uint32_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

constexpr uint32_t kLineMs = 1000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wl_pointer WIDTH HEIGHT\n");
    return 2;
  }
  const uint32_t width = static_cast<uint32_t>(std::atoi(argv[1]));
  const uint32_t height = static_cast<uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wl_pointer: no Wayland compositor\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  wl_display_roundtrip(display);
  if (!globals.manager) {
    std::fprintf(stderr, "wl_pointer: the compositor serves no virtual pointers\n");
    return 1;
  }
  auto* pointer =
      wl_proxy_marshal_flags(globals.manager, 0, &kVirtualPointer, 1, 0, globals.seat, nullptr);
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;

  const auto request = [&](uint32_t opcode, auto... args) {
    wl_proxy_marshal_flags(pointer, opcode, nullptr, 1, 0, args...);
  };
  const auto button_of = [](const std::string& name) {
    return name == "right" ? kRightButton : kLeftButton;
  };
  std::string line;
  uint32_t time = now_ms();
  while (std::getline(std::cin, line)) {
    time += kLineMs;
    std::istringstream words(line);
    std::string verb, what;
    words >> verb;
    if (verb == "move") {
      uint32_t x = 0, y = 0;
      words >> x >> y;
      request(kMotionAbsolute, time, x, y, width, height);
    } else if (verb == "press" || verb == "release" || verb == "click") {
      words >> what;
      if (verb != "release") request(kButton, time, button_of(what), 1u);
      if (verb == "click") {
        request(kFrame);
        wl_display_roundtrip(display);
      }
      if (verb != "press") request(kButton, time + 50, button_of(what), 0u);
    } else {
      std::fprintf(stderr, "wl_pointer: unknown line: %s\n", line.c_str());
      continue;
    }
    request(kFrame);
    if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "wl_pointer: the compositor went away\n");
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  wl_display_disconnect(display);
  return 0;
}
