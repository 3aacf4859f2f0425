// Display back ends: the screen-to-window mapping, SDL keys, and the SDL
// display on SDL's dummy video driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "console/console.h"
#include "device.h"
#include "display/display_sdl.h"
#include "display/tray_menu.h"
#include "display/tray_scene.h"
#include "support/error_line.h"
#include "support/temp_folder.h"
#include "window_scene.h"

namespace host {
namespace {

using testing::SceneLog;

// The scale is the largest whole number that fits both ways, and the rest is split evenly: in
// 800x700, 800/240 gives 3 but 700/320 gives 2, so the screen is 480x640 at ((800-480)/2,
// (700-640)/2) = (160, 30). Below 1 the scale becomes a fraction: at 240x100 it is 100/320, the
// width 75 and the left edge (240-75)/2 = 82, rounded down. A window without width gives an empty
// viewport.
TEST(Display, ScreenFitsTheWindow) {
  const struct {
    int window_w, window_h, screen_w, screen_h;
    Viewport expected;
  } cases[] = {
      {480, 640, 240, 320, {0, 0, 480, 640}},  // qvga at twice its size
      {480, 640, 480, 640, {0, 0, 480, 640}},  // vga as it is
      {800, 700, 240, 320, {160, 30, 480, 640}},  // integer scale, centred
      {719, 959, 240, 320, {119, 159, 480, 640}},  // not yet 3
      {120, 320, 240, 320, {0, 80, 120, 160}},  // smaller: a fraction
      {240, 100, 240, 320, {82, 0, 75, 100}},     {0, 100, 240, 320, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_screen(c.window_w, c.window_h, c.screen_w, c.screen_h), c.expected)
        << c.window_w << "x" << c.window_h;
}

// The viewport's corner is subtracted and the rest divided by the scale, rounding down:
// (161-160)/2 is 0, (639-160)/2 is 239. The right and bottom edges are exclusive, so x = 640 is
// outside. Outside points give no value, or with clamp the nearest edge: (-50, 5000) becomes (0,
// 319).
TEST(Display, WindowPointsMapToDevicePoints) {
  const Viewport v{160, 30, 480, 640};  // qvga at 2, centred
  const struct {
    int x, y;
    bool clamp;
    std::optional<DevicePoint> expected;
  } cases[] = {
      {160, 30, false, DevicePoint{0, 0}}, {161, 31, false, DevicePoint{0, 0}},
      {162, 32, false, DevicePoint{1, 1}}, {639, 669, false, DevicePoint{239, 319}},
      {640, 669, false, std::nullopt},  // right of the screen
      {159, 100, false, std::nullopt},     {640, 669, true, DevicePoint{239, 319}},
      {0, 0, true, DevicePoint{0, 0}},     {-50, 5000, true, DevicePoint{0, 319}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_device(v, 240, 320, c.x, c.y, c.clamp), c.expected) << c.x << "," << c.y;
}

// SDL names letter keys by their lower-case characters, while virtual keys use upper case. Keypad
// digits join the plain ones and the right Ctrl becomes the common VK_CONTROL; an unmapped key
// such as F12 gives no value.
TEST(Display, SdlKeysAreDeviceKeys) {
  EXPECT_EQ(virtual_key_of(SDLK_a), 'A');
  EXPECT_EQ(virtual_key_of(SDLK_z), 'Z');
  EXPECT_EQ(virtual_key_of(SDLK_0), '0');
  EXPECT_EQ(virtual_key_of(SDLK_KP_0), '0');
  EXPECT_EQ(virtual_key_of(SDLK_KP_7), '7');
  EXPECT_EQ(virtual_key_of(SDLK_RETURN), VK_RETURN);
  EXPECT_EQ(virtual_key_of(SDLK_ESCAPE), VK_ESCAPE);
  EXPECT_EQ(virtual_key_of(SDLK_LEFT), VK_LEFT);
  EXPECT_EQ(virtual_key_of(SDLK_RCTRL), VK_CONTROL);
  EXPECT_EQ(virtual_key_of(SDLK_BACKSPACE), VK_BACK);
  EXPECT_EQ(virtual_key_of(SDLK_F12), std::nullopt);
}

// The tooltip says what the indicator shows: its percent, then its status
// line where it has one.
TEST(Display, TheTrayTooltipSaysTheIndicatorsWords) {
  const struct {
    IndicatorFace face;
    const char* words;
  } cases[] = {
      {{5, "2.1H", 0xC00000}, "5%, 2.1H"},
      {{80, "CHRG", 0x00FF00}, "80%, CHRG"},
      {{80, "", std::nullopt}, "80%"},
      {{std::nullopt, "", std::nullopt}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(indicator_words(c.face), c.words);
}

TEST(Display, TrayPixmapsAreArgbInNetworkOrder) {
  // Two pixels: opaque red, half-transparent blue.
  const uint32_t pixels[] = {0xFFFF0000u, 0x800000FFu};
  const TrayPixmap pixmap = to_pixmap(pixels, 2, 1);
  EXPECT_EQ(pixmap.width, 2);
  EXPECT_EQ(pixmap.height, 1);
  EXPECT_EQ(pixmap.argb, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0xFF}));
}

TEST(Display, TrayMenuLabelsTakeDbusmenusMnemonics) {
  const struct {
    const wchar_t* program;
    const char* label;
  } cases[] = {
      {L"Soft Reset", "Soft Reset"},
      {L"&Quit", "_Quit"},
      {L"Turn&Off", "Turn_Off"},
      {L"snake_case", "snake__case"},
      {L"R&&D", "R&D"},
      {L"&_", "___"},
      {L"end&", "end&"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_menu_label(c.program), c.label);
}

// Without a display server the SDL and tray displays cannot open: the
// one line names the option, and the code says the computer cannot give it.
TEST(Display, WithoutADisplayServerTheWindowedDisplaysAreNotSupported) {
  // The variables as they were come back at the end, however it ends.
  struct Unset {
    std::vector<std::pair<std::string, std::string>> saved;
    explicit Unset(std::initializer_list<const char*> names) {
      for (const char* name : names) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        unsetenv(name);
      }
    }
    ~Unset() {
      for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    }
  } unset{"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
  const std::string why =
      "no display here (DISPLAY and WAYLAND_DISPLAY are unset; try --display headless)";
  const ScreenGeometry screen = screen_geometry(DeviceOptions::Screen::qvga);
  for (const auto& [kind, name] : {std::pair{DeviceOptions::Display::sdl, "sdl"},
                                   std::pair{DeviceOptions::Display::tray, "tray"}}) {
    const auto opened = open_display(kind, screen);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error(),
              kernel::Error(ERROR_NOT_SUPPORTED, std::string("--display ") + name + ": " + why));
  }
  const auto sdl = SdlDisplay::open(screen);
  ASSERT_FALSE(sdl);
  EXPECT_EQ(sdl.error(), kernel::Error(ERROR_NOT_SUPPORTED, why));
}

class SdlDisplayTest : public ::testing::Test {
 protected:
  SdlDisplayTest() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SceneLog::take();
    DeviceOptions options;
    options.clock = DeviceOptions::Clock::sim;
    auto opened = Device::open(options, DeviceFiles::in(folder_.path(), ""));
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) device_ = std::move(opened).value();
    testing::start_scene([] {
      testing::register_scene_class(L"Frame", CreateSolidBrush(RGB(255, 0, 0)));
      HWND main = CreateWindowExW(0, L"Frame", L"Main", WS_VISIBLE, 0, 26, 240, 200, nullptr,
                                  nullptr, nullptr, nullptr);
      CreateWindowExW(0, L"Frame", L"Go", WS_CHILD | WS_VISIBLE, 10, 10, 60, 30, main, nullptr,
                      nullptr, nullptr);
      SetForegroundWindow(main);
    });
    EXPECT_TRUE(device_->clock().settle());
    SceneLog::take();
  }
  ~SdlDisplayTest() override {
    device_.reset();
    SceneLog::take();
  }

  static SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
  }

  test_support::TempFolder folder_;
  std::unique_ptr<Device> device_;
};

TEST_F(SdlDisplayTest, MouseTapsAndQuitsOnClose) {
  auto opened = SdlDisplay::open(device_->screen());
  ASSERT_TRUE(opened) << opened.error().message();
  std::unique_ptr<SdlDisplay> display = std::move(opened).value();
  int w = 0, h = 0;
  SDL_GetWindowSize(display->window(), &w, &h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 640);
  // Window (41, 81) at scale 2 is device (20, 40): inside Go.
  display->post(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 41, 81));
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 45;
  move.motion.y = 85;
  display->post(move);
  display->post(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 45, 85));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  display->post(quit);
  EXPECT_TRUE(display->run(*device_));  // the user closed it
  ASSERT_TRUE(device_->clock().settle());
  EXPECT_EQ(SceneLog::take(), "down:Go@10,4 up:Go@12,6");
  EXPECT_GE(display->frames(), 1u);
}

// The tray's window: hidden (and not drawn) until shown; the user closing it
// hides it again and the device goes on.
TEST_F(SdlDisplayTest, AWindowOnDemandStartsHiddenAndClosingItOnlyHidesIt) {
  auto opened = SdlDisplay::open(device_->screen(), /*on_demand=*/true);
  ASSERT_TRUE(opened) << opened.error().message();
  std::unique_ptr<SdlDisplay> display = std::move(opened).value();
  std::vector<std::pair<bool, uint64_t>> seen;  // shown, frames drawn
  const auto look = [&] { seen.emplace_back(display->shown(), display->frames()); };
  display->call([&] {
    look();
    display->show();
    look();
  });
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  display->post(close);
  display->call([&] {
    look();
    display->stop();
  });
  EXPECT_FALSE(display->run(*device_));  // stopped, not closed by the user
  EXPECT_EQ(seen, (std::vector<std::pair<bool, uint64_t>>{{false, 0}, {true, 1}, {false, 1}}));
}

// A second start of the program on the device shows the window shown on
// demand, in order with what the display was asked before; once the display
// has ended, nothing is left to call.
TEST_F(SdlDisplayTest, ASecondStartShowsAWindowOnDemand) {
  auto opened = SdlDisplay::open(device_->screen(), /*on_demand=*/true);
  ASSERT_TRUE(opened) << opened.error().message();
  std::unique_ptr<SdlDisplay> display = std::move(opened).value();
  std::vector<bool> seen;
  display->call([&] {
    seen.push_back(display->shown());
    device_->bring_forward();
    display->call([&] {
      seen.push_back(display->shown());
      display->stop();
    });
  });
  EXPECT_FALSE(display->run(*device_));
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  display.reset();
  device_->bring_forward();  // (the address sanitizer's build sees a call into it)
}

// Keys reach the focus window; both Ctrl keys are one Ctrl to the device,
// held until the last of them is up; a key held while the device goes down
// wakes it with its next repeat; closing the window ends the run.
TEST_F(SdlDisplayTest, KeysBothCtrlsARepeatThatWakesAndTheClose) {
  auto opened = SdlDisplay::open(device_->screen());
  ASSERT_TRUE(opened) << opened.error().message();
  std::unique_ptr<SdlDisplay> display = std::move(opened).value();
  const auto key = [&](Uint32 type, SDL_Keycode sym, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    display->post(e);
  };
  key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
  key(SDL_KEYDOWN, SDLK_RCTRL, SDL_SCANCODE_RCTRL);
  key(SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
  key(SDL_KEYDOWN, SDLK_c, SDL_SCANCODE_C);
  key(SDL_KEYUP, SDLK_c, SDL_SCANCODE_C);
  key(SDL_KEYUP, SDLK_RCTRL, SDL_SCANCODE_RCTRL);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  display->post(close);
  EXPECT_TRUE(display->run(*device_));
  ASSERT_TRUE(device_->clock().settle());
  EXPECT_EQ(SceneLog::take(),
            "keydown:Main#17+ctrl keydown:Main#17+ctrl keydown:Main#67+ctrl keyup:Main#67+ctrl "
            "keyup:Main#17");

  key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  display->post(close);
  EXPECT_TRUE(display->run(*device_));
  device_->actions().power_key(0);
  ASSERT_TRUE(device_->actions().suspended());
  key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);  // a repeat
  display->post(close);
  EXPECT_TRUE(display->run(*device_));
  EXPECT_FALSE(device_->actions().suspended());
  key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
  display->post(close);
  EXPECT_TRUE(display->run(*device_));
  ASSERT_TRUE(device_->clock().settle());
  EXPECT_EQ(SceneLog::take(), "keydown:Main#65 keyup:Main#65");
}

TEST_F(SdlDisplayTest, RightClickIsTheShellsHoldAndIdleDrawsNothing) {
  std::promise<SdlDisplay*> made;
  std::thread display_thread([&] {
    auto opened = SdlDisplay::open(device_->screen());
    EXPECT_TRUE(opened) << opened.error().message();
    const std::unique_ptr<SdlDisplay> display = opened ? std::move(opened).value() : nullptr;
    made.set_value(display.get());
    if (display) {
      EXPECT_FALSE(display->run(*device_));  // stopped
    }
  });
  SdlDisplay* display = made.get_future().get();
  ASSERT_TRUE(display);
  // Until run() has started; a bound against a display that never runs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!display->flush()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the display never ran";
    std::this_thread::yield();
  }
  const uint64_t frames = display->frames();

  display->post(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 41, 81));
  display->post(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 41, 81));
  ASSERT_TRUE(display->flush());
  ASSERT_TRUE(device_->clock().settle());
  // The stylus went down and up at once, and the shell marked the press as
  // a hold for its gesture recogniser (which takes it once).
  EXPECT_EQ(SceneLog::take(), "down:Go@10,4 up:Go@10,4");
  EXPECT_TRUE(device_->shell().take_hold(POINT{20, 40}));
  EXPECT_FALSE(device_->shell().take_hold(POINT{20, 40}));
  EXPECT_EQ(device_->clock().now(), 0u);
  // Nothing changed on the screen: nothing was drawn.
  ASSERT_TRUE(display->flush());
  EXPECT_EQ(display->frames(), frames);
  // A repaint is drawn; so is the screen going off.
  InvalidateRect(FindWindowW(L"Frame", L"Main"), nullptr, TRUE);
  ASSERT_TRUE(device_->clock().settle());
  ASSERT_TRUE(display->flush());
  EXPECT_GT(display->frames(), frames);
  const uint64_t painted = display->frames();
  device_->actions().power_key(0);
  ASSERT_TRUE(display->flush());
  EXPECT_EQ(display->frames(), painted + 1);
  // The first tap wakes the device and goes no further.
  display->post(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 41, 81));
  display->post(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 41, 81));
  ASSERT_TRUE(display->flush());
  ASSERT_TRUE(device_->clock().settle());
  EXPECT_FALSE(device_->actions().suspended());
  EXPECT_EQ(SceneLog::take(), "");

  display->stop();
  display_thread.join();
}

}  // namespace
}  // namespace host
