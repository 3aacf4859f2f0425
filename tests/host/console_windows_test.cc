// The console's window commands on an in-process device with a few windows
// of the test's own.
#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>

#include "aygshell.h"
#include "console/console.h"
#include "device.h"
#include "gdi/png.h"
#include "golden_allowance.h"
#include "support/error_line.h"
#include "support/temp_folder.h"
#include "window_scene.h"

namespace host {
namespace {

using test_support::TempFolder;
using testing::SceneLog;

// Pads to at least eight lower-case digits, the form the console prints, so results can be
// compared with replies as text. without_handles looks for this same form.
std::string hex(HWND hwnd) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(hwnd));
  return text;
}

// Handles vary with creation order; the list is compared without them.
std::string without_handles(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A handle is "0x" and eight lower-case digits, ten characters in all, so "0x0001000a Frame"
    // becomes "H Frame". When only digits follow to the end of the text, find_first_not_of returns
    // npos, which also passes the comparison. The length check keeps a short tail from passing
    // that way.
    if (text.compare(i, 2, "0x") == 0 && i + 10 <= text.size() &&
        text.find_first_not_of("0123456789abcdef", i + 2) >= i + 10) {
      out += 'H';
      // Nine here and one from the loop step over the ten characters.
      i += 9;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The scene's log is shared by the tests in this process, so it is emptied before the device opens
// and again after it has gone. Otherwise messages from one test would turn up in the next one's
// expectations.
class ConsoleWindows : public ::testing::Test {
 protected:
  ConsoleWindows() {
    SceneLog::take();
    DeviceOptions options;
    options.clock = DeviceOptions::Clock::sim;
    auto opened = Device::open(options, DeviceFiles::in(folder_.path(), ""));
    // EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) device_ = std::move(opened).value();
    console_ = std::make_unique<Console>(*device_);
  }
  ~ConsoleWindows() override {
    // The console refers to the device and so goes first. The log is emptied last, to drop what
    // the windows were sent while the device closed.
    console_.reset();
    device_.reset();
    SceneLog::take();
  }

  // Main (red) with a child Go (blue), a button &OK and a hidden child; a
  // topmost Top with its own OK button; a hidden top-level window.
  void build_scene() {
    testing::start_scene([] {
      testing::register_scene_class(L"Frame", CreateSolidBrush(RGB(255, 0, 0)));
      testing::register_scene_class(L"Panel", CreateSolidBrush(RGB(0, 0, 255)));
      HWND main = CreateWindowExW(0, L"Frame", L"Main", WS_VISIBLE, 0, 26, 240, 200, nullptr,
                                  nullptr, nullptr, nullptr);
      // A child's place is relative to its parent: Main starts at 0,26, so Go at 10,10 covers
      // 10,36 to 70,66 on the screen. The coordinates in the tests below follow from this.
      CreateWindowExW(0, L"Panel", L"Go", WS_CHILD | WS_VISIBLE, 10, 10, 60, 30, main, nullptr,
                      nullptr, nullptr);
      // With its mnemonic ignored this caption equals that of Top's button, which is what makes a
      // bare "press OK" ambiguous.
      testing::make_button(L"&OK", 100, 100, 60, 24, main);
      CreateWindowExW(0, L"Panel", L"Secret", WS_CHILD, 10, 150, 60, 30, main, nullptr, nullptr,
                      nullptr);
      HWND top = CreateWindowExW(WS_EX_TOPMOST, L"Frame", L"Top", WS_VISIBLE, 150, 240, 80, 60,
                                 nullptr, nullptr, nullptr, nullptr);
      testing::make_button(L"OK", 5, 5, 50, 20, top);
      CreateWindowExW(0, L"Frame", L"Hidden", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
      // Key commands go to the foreground window. Top is created after Main, so Main is chosen
      // explicitly.
      SetForegroundWindow(main);
    });
    // The windows must be finished before the log is emptied, or messages from their creation
    // would still arrive during the test.
    ASSERT_TRUE(device_->clock().settle());
    SceneLog::take();
  }

  std::string run(std::string_view line) { return console_->execute(line).text(); }

  TempFolder folder_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Console> console_;
};

TEST_F(ConsoleWindows, WindowListTopFirstWithChildren) {
  build_scene();
  // The shell's windows stand around the scene's: its root first, the
  // taskbar with the topmost windows, the desktop last.
  EXPECT_EQ(without_handles(run("windows")),
            "H ShellRoot \"\" 0,0,0,0 hidden topmost\n"
            "  H ShellColours \"\" 0,0,0,0 hidden\n"
            "H Frame \"Top\" 150,240,230,300 visible topmost\n"
            "  H BUTTON \"OK\" 155,245,205,265 visible\n"
            "H HHTaskBar \"\" 0,0,240,26 visible topmost\n"
            "H Frame \"Main\" 0,26,240,226 visible\n"
            "  H Panel \"Secret\" 10,176,70,206 hidden\n"
            "  H BUTTON \"&OK\" 100,126,160,150 visible\n"
            "  H Panel \"Go\" 10,36,70,66 visible\n"
            "H Frame \"Hidden\" 0,0,50,50 hidden\n"
            "H DesktopWindow \"Desktop\" 0,0,240,320 visible\n"
            "OK\n");
  const HWND main = FindWindowW(L"Frame", L"Main");
  EXPECT_EQ(run("text " + hex(main)), "Main\nOK\n");
  // The same handle is accepted in decimal.
  EXPECT_EQ(run("text " + std::to_string(reinterpret_cast<uintptr_t>(main))), "Main\nOK\n");
  EXPECT_EQ(run("text " + hex(FindWindowW(L"Frame", L"Hidden"))), "Hidden\nOK\n");
  // A well-formed handle that names no window gets its own error, apart from the one for text that
  // is no handle. Zero falls in the second group.
  EXPECT_EQ(run("text 0x4"), "ERR text: no window 0x4\n");
  EXPECT_EQ(run("text 0"),
            "ERR text: HANDLE must be a window handle (0x and hexadecimal digits, or a decimal), "
            "not '0'\n");
  // Seventeen hexadecimal digits are more than 64 bits can hold, so the text is refused instead of
  // being cut down to some other handle.
  EXPECT_EQ(run("text 0x12345678901234567"),
            "ERR text: HANDLE must be a window handle (0x and hexadecimal digits, or a decimal), "
            "not '0x12345678901234567'\n");
  EXPECT_EQ(run("text"), "ERR usage: text HANDLE\n");
  EXPECT_EQ(run("windows all"), "ERR usage: windows\n");
}

// Each command in order, with what the windows received meanwhile.
TEST_F(ConsoleWindows, InputCommandsReachTheRightWindows) {
  build_scene();
  // FindWindowW looks at top-level windows only, so the button is found by walking Main's
  // children. The caption is compared with its ampersand, since that is how the window stores it.
  const HWND ok_in_main = [] {
    for (HWND w = GetWindow(FindWindowW(L"Frame", L"Main"), GW_CHILD); w;
         w = GetWindow(w, GW_HWNDNEXT))
      if (testing::window_text(w) == "&OK") return w;
    return HWND{};
  }();
  // The third column is what the scene's windows logged, at client coordinates: a tap at 20,40 is
  // 10,4 in Go, whose corner is at 10,36. Pressing Go lands on its middle pixel, 29,14 of 60 by
  // 30. An empty column is a check too: a refused command must send nothing. The rows share one
  // clock, so the 1500 ms of the timed hold are still there after the untimed one, which adds
  // none.
  const struct {
    std::string line;
    std::string reply;
    std::string received;
  } script[] = {
      {"key a", "OK\n", "keydown:Main#65 keyup:Main#65"},
      // Each key message sees the keys as they were when it was sent.
      {"key q ctrl", "OK\n",
       "keydown:Main#17+ctrl keydown:Main#81+ctrl keyup:Main#81+ctrl keyup:Main#17"},
      {"key enter", "OK\n", "keydown:Main#13 keyup:Main#13"},
      {"key 7", "OK\n", "keydown:Main#55 keyup:Main#55"},
      {"key F",
       "ERR key: NAME must be one of a-z 0-9 enter escape tab space backspace delete left "
       "right up down home end pageup pagedown f1 ctrl shift alt, not 'F'\n",
       ""},
      {"key a ctrl ctrl", "ERR usage: key NAME [ctrl]\n", ""},
      {"key a shift", "ERR usage: key NAME [ctrl]\n", ""},
      // A child inside its parent; the topmost window above everything.
      {"tap 20 40", "OK\n", "down:Go@10,4 up:Go@10,4"},
      {"tap 200 290", "OK\n", "down:Top@50,50 up:Top@50,50"},
      {"tap 5 250", "OK\n", ""},  // the shell's desktop
      {"tap 240 10", "ERR tap: X must be 0..239, not '240'\n", ""},
      {"tap 1 -1", "ERR tap: Y must be 0..319, not '-1'\n", ""},
      {"tap 1", "ERR usage: tap X Y\n", ""},
      // Press: the mnemonic is ignored; two buttons need "in"; others are tapped.
      {"press OK", "ERR press: 2 windows \"OK\" (name the window with in)\n", ""},
      {"press OK in Main", hex(ok_in_main) + "\nOK\n", "click:&OK"},
      {"press \"OK\" in \"Top\"", "...", "click:OK"},
      {"press Go", "...", "down:Go@29,14 up:Go@29,14"},
      {"press Secret", "ERR press: no visible \"Secret\"\n", ""},
      {"press Go in Top", "ERR press: no visible \"Go\" in \"Top\"\n", ""},
      {"press Main", "ERR press: no visible \"Main\"\n", ""},
      {"press", "ERR usage: press \"TEXT\" [in \"TITLE\"]\n", ""},
      {"press Go on Main", "ERR usage: press \"TEXT\" [in \"TITLE\"]\n", ""},
      {"press Go in", "ERR usage: press \"TEXT\" [in \"TITLE\"]\n", ""},
      // A hold with a time keeps the stylus down while simulated time
      // passes; without one it is the shell's hold, as a right click.
      {"hold 20 40 1500", "OK\n", "down:Go@10,4 up:Go@10,4"},
      {"clock now", "ticks 1500\n...", ""},
      {"hold 20 40", "OK\n", "down:Go@10,4 up:Go@10,4"},
      {"clock now", "ticks 1500\n...", ""},
      {"hold 20 40 60001", "ERR hold: MS must be 0..60000, not '60001'\n", ""},
  };
  for (const auto& step : script) {
    const std::string reply = run(step.line);
    // Used where the reply holds a handle or a time of day that the row does not spell out.
    if (step.reply.size() >= 3 && step.reply.compare(step.reply.size() - 3, 3, "...") == 0)
      EXPECT_EQ(reply.substr(0, step.reply.size() - 3), step.reply.substr(0, step.reply.size() - 3))
          << step.line;
    else
      EXPECT_EQ(reply, step.reply) << step.line;
    // The log is taken on every step, also after a wrong reply, so the messages of one row never
    // count against the next.
    EXPECT_EQ(SceneLog::take(), step.received) << step.line;
  }
}

// The first tap is spent on waking the device: its reply says so and no window sees it. The same
// tap again reaches Go as usual.
TEST_F(ConsoleWindows, InputOnASuspendedDeviceWakesIt) {
  build_scene();
  ASSERT_EQ(run("device off"), "OK\n");
  EXPECT_EQ(run("tap 20 40"), "woke the device\nOK\n");
  EXPECT_EQ(SceneLog::take(), "");
  EXPECT_EQ(run("tap 20 40"), "OK\n");
  EXPECT_EQ(SceneLog::take(), "down:Go@10,4 up:Go@10,4");
}

TEST_F(ConsoleWindows, ScreenshotWritesTheScreen) {
  build_scene();
  // Counts what lies in the device's folder, so that a temporary file left behind shows up at the
  // end.
  const auto entries = [&] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      ++n;
    return n;
  };
  const size_t before = entries();
  const std::string path = folder_.path() + "/shot.png";
  ASSERT_EQ(run("screenshot " + path), "OK\n");
  const auto shot = gdi::read_png(path);
  ASSERT_TRUE(shot) << test_support::error_line(shot);
  ASSERT_EQ(shot->width(), 240);
  ASSERT_EQ(shot->height(), 320);
  // Pixels read as 0xRRGGBB, so Main's red is ff0000 and Go's blue 0000ff.
  EXPECT_EQ(shot->pixel(5, 30), 0xff0000u);  // Main
  EXPECT_EQ(shot->pixel(20, 40), 0x0000ffu);  // Go inside Main
  // Top covers 150,240 up to but not including 230,300, so 229,299 is still inside and 230,300 is
  // not. The pair would catch a window drawn one pixel too large or too small.
  EXPECT_EQ(shot->pixel(229, 299), 0xff0000u);  // Top's last pixel
  EXPECT_NE(shot->pixel(230, 300), 0xff0000u);  // past it
  // Failures leave nothing behind.
  EXPECT_EQ(run("screenshot " + folder_.path() + "/missing/shot.png").substr(0, 16),
            "ERR screenshot: ");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/missing"));
  // One path has the wrong ending and the other is not absolute. Both are refused with the same
  // message.
  for (const std::string& bad : {folder_.path() + "/shot.txt", std::string("shot.png")})
    EXPECT_EQ(
        run("screenshot " + bad),
        "ERR screenshot: /PATH.png must be an absolute path ending in .png, not '" + bad + "'\n");
  EXPECT_EQ(run("screenshot"), "ERR usage: screenshot /PATH.png\n");
  EXPECT_EQ(entries(), before + 1);  // shot.png, and no temporary file
}

// A screenshot of a small scene (overlapping windows and a line of text)
// against the picture kept in tests/golden.
TEST_F(ConsoleWindows, GoldenScreenshot) {
  testing::start_scene([] {
    testing::register_scene_class(L"Frame", CreateSolidBrush(RGB(255, 0, 0)));
    testing::register_scene_class(L"Panel", CreateSolidBrush(RGB(0, 0, 255)));
    HWND main = CreateWindowExW(0, L"Frame", L"Main", WS_VISIBLE, 0, 26, 240, 120, nullptr, nullptr,
                                nullptr, nullptr);
    CreateWindowExW(0, L"STATIC", L"Battery 57%", WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 20, 200,
                    24, main, nullptr, nullptr, nullptr);
    CreateWindowExW(WS_EX_TOPMOST, L"Panel", L"Top", WS_VISIBLE | WS_BORDER, 100, 100, 80, 60,
                    nullptr, nullptr, nullptr, nullptr);
  });
  ASSERT_TRUE(device_->clock().settle());
  const std::string path = folder_.path() + "/scene.png";
  ASSERT_EQ(run("screenshot " + path), "OK\n");
  const auto shot = gdi::read_png(path);
  ASSERT_TRUE(shot);
  const std::string golden = KESTRUNE_GOLDEN_DIR "/host_screenshot_scene.png";
  // With the variable starting with '1', this run's picture replaces the kept one and is then read
  // back, so the comparison below is with the picture just written.
  if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_EQ(test_support::error_line(gdi::write_png(*shot, golden)), "");
  }
  const auto expected = gdi::read_png(golden);
  ASSERT_TRUE(expected) << test_support::error_line(expected)
                        << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
  // Glyph edges may move a little between FreeType versions; nothing else.
  const gdi::Comparison result = gdi::compare(*shot, *expected, 40, kGoldenAllowedPixels);
  EXPECT_TRUE(result.matches) << result.summary;
  // These points hold whatever the kept picture shows, so they still check the scene in a run that
  // has just replaced it.
  EXPECT_EQ(shot->pixel(5, 30), 0xff0000u);  // Main
  EXPECT_EQ(shot->pixel(25, 50), 0xffffffu);  // the STATIC's white, left of its text
  EXPECT_EQ(shot->pixel(150, 130), 0x0000ffu);  // Top, above Main
  // Main ends at row 146, so 155 lies below it and 130 above that edge. Together the two points
  // show Top whole across Main's border.
  EXPECT_EQ(shot->pixel(150, 155), 0x0000ffu);  // Top, below Main
}

TEST_F(ConsoleWindows, ThemeRepaintsTheTaskbarAndTellsTheWindows) {
  testing::start_scene([] {
    testing::register_scene_class(L"Frame");
    CreateWindowExW(0, L"Frame", L"Main", WS_VISIBLE, 0, 26, 240, 100, nullptr, nullptr, nullptr,
                    nullptr);
  });
  ASSERT_TRUE(device_->clock().settle());
  // Drops the messages from creating the window, so that only those caused by the theme remain.
  SceneLog::take();
  // Digits of either case are accepted.
  EXPECT_EQ(run("theme taskbar-colour 1a2B3c"), "OK\n");
  // RGB packs red into the lowest byte, so this value is 0x3c2b1a as a number, while the
  // screenshot's pixel below reads 0x1a2b3c for the same colour.
  EXPECT_EQ(device_->shell().taskbar_colour(), RGB(0x1a, 0x2b, 0x3c));
  EXPECT_EQ(SceneLog::take(), "settingchange:Main");
  const std::string path = folder_.path() + "/theme.png";
  ASSERT_EQ(run("screenshot " + path), "OK\n");
  const auto shot = gdi::read_png(path);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixel(2, 13), 0x1a2b3cu);  // the taskbar, left of its clock
  EXPECT_EQ(run("theme taskbar-colour 12345"),
            "ERR theme taskbar-colour: RRGGBB must be six hexadecimal digits, not '12345'\n");
  EXPECT_EQ(run("theme taskbar-colour 12345g"),
            "ERR theme taskbar-colour: RRGGBB must be six hexadecimal digits, not '12345g'\n");
  EXPECT_EQ(run("theme taskbar-colour"), "ERR usage: theme taskbar-colour RRGGBB\n");
  EXPECT_EQ(run("theme colour 123456"), "ERR usage: theme taskbar-colour RRGGBB\n");
  // The four refused lines before this left the colour as it was.
  EXPECT_EQ(device_->shell().taskbar_colour(), RGB(0x1a, 0x2b, 0x3c));
}

// The shell's gesture recogniser, asked about a press, answers a hold
// from the console at once and a plain tap with nothing.
TEST_F(ConsoleWindows, HoldIsTheShellsGesture) {
  testing::start_scene([] {
    WNDCLASSW wc{};
    wc.lpszClassName = L"Gesture";
    // The window asks the recogniser from inside its button-down handler and logs the answer, so
    // the log tells what a program would have been told about the press. The lambda captures
    // nothing, which lets it serve as a window procedure.
    wc.lpfnWndProc = [](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_LBUTTONDOWN) {
        SHRGINFO info{};
        info.cbSize = sizeof info;
        info.hwndClient = hwnd;
        // The position in the message is relative to the client area, as is the point the
        // structure expects beside hwndClient.
        info.ptDown = {GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        // Asks for the gesture as the return value and not as a message to a window.
        info.dwFlags = SHRG_RETURNCMD;
        SceneLog::add("gesture:" + std::to_string(SHRecognizeGesture(&info)));
      }
      return DefWindowProcW(hwnd, m, w, l);
    };
    RegisterClassW(&wc);
    CreateWindowExW(0, L"Gesture", L"G", WS_VISIBLE, 0, 26, 240, 100, nullptr, nullptr, nullptr,
                    nullptr);
  });
  ASSERT_TRUE(device_->clock().settle());
  EXPECT_EQ(run("hold 50 60"), "OK\n");
  EXPECT_EQ(SceneLog::take(), "gesture:" + std::to_string(GN_CONTEXTMENU));
  EXPECT_EQ(run("tap 50 60"), "OK\n");
  EXPECT_EQ(SceneLog::take(), "gesture:0");
  // The hold was recognised without any device time passing, so the recogniser did not sit out a
  // delay.
  EXPECT_EQ(run("clock now").substr(0, 8), "ticks 0\n");
}

TEST_F(ConsoleWindows, GuestQuestions) {
  testing::start_scene([] {
    testing::register_scene_class(L"Kestrune");
    testing::register_scene_class(L"Other");
    CreateWindowExW(0, L"Kestrune", L"Kestrune", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                    nullptr, nullptr);
    HWND other = CreateWindowExW(0, L"Other", L"Other", WS_VISIBLE, 0, 26, 240, 294, nullptr,
                                 nullptr, nullptr, nullptr);
    // Another window is put in front, so that bringing Kestrune forward later is a real change.
    SetForegroundWindow(other);
  });
  ASSERT_TRUE(device_->clock().settle());
  const HWND kestrune = FindWindowW(L"Kestrune", L"Kestrune");
  ASSERT_TRUE(kestrune);
  EXPECT_EQ(run("guest find-window class Kestrune title Kestrune"),
            "window " + hex(kestrune) + "\nOK\n");
  // Class names match whatever their case, as in FindWindowW.
  EXPECT_EQ(run("guest find-window class kestrune"), "window " + hex(kestrune) + "\nOK\n");
  // The two conditions may come in either order, and both must hold: the right class with a wrong
  // title finds nothing. A condition given twice, or without its value, is a usage error.
  EXPECT_EQ(run("guest find-window title \"Kestrune\" class \"Kestrune\""),
            "window " + hex(kestrune) + "\nOK\n");
  EXPECT_EQ(run("guest find-window class Kestrune title Nope"), "window none\nOK\n");
  EXPECT_EQ(run("guest find-window class a class b").substr(0, 10), "ERR usage:");
  EXPECT_EQ(run("guest find-window class").substr(0, 10), "ERR usage:");
  EXPECT_EQ(run("guest windows").substr(0, 10), "ERR usage:");
  // Asking for a window does not bring it to the front.
  EXPECT_NE(GetForegroundWindow(), kestrune);
  // The handle with its lowest bit set names the same window.
  const auto tagged = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(kestrune) | 1);
  // Emptied here so that the log shows the one activation and nothing from setting up the scene.
  SceneLog::take();
  EXPECT_EQ(run("guest foreground " + hex(tagged)), "OK\n");
  EXPECT_EQ(GetForegroundWindow(), kestrune);
  EXPECT_EQ(SceneLog::take(), "activate:Kestrune");
  // Well formed but naming no window, so the reply differs from the one for text that is no handle
  // at all.
  EXPECT_EQ(run("guest foreground 0x7ffffff0"), "ERR guest foreground: no window 0x7ffffff0\n");
  EXPECT_EQ(run("guest foreground zz"),
            "ERR guest foreground: HANDLE must be a window handle (0x and hexadecimal digits, or "
            "a decimal), not 'zz'\n");
}

}  // namespace
}  // namespace host
