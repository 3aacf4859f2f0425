// Tracked pop-up menus: choosing, dismissing, the keys, placement on the
// screen, the modal loop's timers and the picture.
#include <cstdlib>
#include <functional>

#include "gdi/png.h"
#include "golden_allowance.h"
#include "platform/menus/fixture.h"
#include "support/error_line.h"

namespace menus_test {
namespace {

// Loads menu 102 for each test and plays the stylus and the keys from the test's own thread. The
// input helpers finish with settle(), so the thread tracking the menu has dealt with the input
// before the test looks at the result.
class Popup : public Device {
 public:
  Popup() { menu_ = LoadMenuW(nullptr, MAKEINTRESOURCEW(102)); }
  // Runs before the base class takes the device down, so the menu is destroyed while the device
  // still stands.
  ~Popup() override { DestroyMenu(menu_); }

  // The sub-menu belongs to menu_ and goes with it; tests must not destroy it themselves.
  HMENU options() { return GetSubMenu(menu_, 0); }
  void tap_at(int x, int y) {
    sys().tap_down(x, y);
    sys().tap_up(x, y);
    clock().settle();
  }
  void tap(HWND window) {
    // A failed ASSERT leaves this helper only, without tapping; the calling test carries on.
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    tap_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  void key(int virtual_key) {
    sys().key_down(virtual_key);
    sys().key_up(virtual_key);
    clock().settle();
  }
  // The item window at `position` of the standing pop-up.
  HWND item_at(int position) {
    // An item window's id is its position in the menu, and separators count: position 1 of the
    // options menu is one.
    for (HWND c = GetWindow(popup(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (GetWindowLongW(c, GWL_ID) == position) return c;
    return nullptr;
  }
  RECT popup_rect() {
    RECT r{};
    GetWindowRect(popup(), &r);
    return r;
  }

  HMENU menu_;
};

TEST_F(Popup, TapsAndKeysChooseOrDismiss) {
  // `act` runs while the menu stands and has to end it. `expected` is what TrackPopupMenuEx then
  // returns: the chosen command with TPM_RETURNCMD, or 0 when the menu was dismissed.
  struct Case {
    const char* what;
    std::function<void(Popup&)> act;
    LONG_PTR expected;
  };
  const Case cases[] = {
      {"tap on an item", [](Popup& p) { p.tap(item(L"TurnOff")); }, 40012},
      {"tap outside", [](Popup& p) { p.tap_at(200, 300); }, 0},
      // The frame is the menu's own: its left and top edges keep it open,
      // just past its right and bottom edges is outside.
      {"taps on the frame's edges, then Escape",
       [](Popup& p) {
         // A RECT's right and bottom lie one past the last pixel, so right - 1 and bottom - 1 are
         // still on the frame, while `right` itself, used in the next case, is outside.
         const RECT r = p.popup_rect();
         for (POINT at : {POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1}}) {
           p.tap_at(at.x, at.y);
           EXPECT_NE(popup(), nullptr) << at.x << "," << at.y;
         }
         p.key(VK_ESCAPE);
       },
       0},
      {"tap just past the right edge",
       [](Popup& p) { p.tap_at(p.popup_rect().right, p.popup_rect().top + 5); }, 0},
      {"tap on a separator, then Escape",
       [](Popup& p) {
         p.tap(p.item_at(1));
         EXPECT_NE(popup(), nullptr) << "a separator cannot be chosen";
         p.key(VK_ESCAPE);
       },
       0},
      {"Down twice skips the separator",
       [](Popup& p) {
         // Nothing is highlighted at first: the first Down lands on position 0, the second passes
         // over the separator at 1 and reaches TurnOff, 40012.
         p.key(VK_DOWN);
         p.key(VK_DOWN);
         p.key(VK_RETURN);
       },
       40012},
      {"Up wraps to the last item",
       [](Popup& p) {
         // With nothing highlighted yet, Up goes straight to the end of the menu, which is Quit,
         // 40006.
         p.key(VK_UP);
         p.key(VK_RETURN);
       },
       40006},
      {"Enter with nothing highlighted does nothing",
       [](Popup& p) {
         p.key(VK_RETURN);
         EXPECT_NE(popup(), nullptr);
         // Enter left the menu open, so Escape is needed to end it; otherwise finish() would
         // report a menu still tracking.
         p.key(VK_ESCAPE);
       },
       0},
  };
  for (const Case& c : cases) {
    // The constructor settles the clock, so the menu is already up when the next line looks for
    // it.
    Tracking tracking(options(), TPM_RETURNCMD, 10, 40);
    ASSERT_NE(popup(), nullptr) << c.what;
    c.act(*this);
    EXPECT_EQ(tracking.finish(), c.expected) << c.what;
    EXPECT_EQ(popup(), nullptr) << c.what;
    // Read after finish(), because the owner's thread dispatches its posted messages before it
    // ends. The fixture clears g_command once per test, so a command sent in an earlier case would
    // show here as well.
    EXPECT_EQ(g_command.load(), 0u) << c.what << ": TPM_RETURNCMD sends nothing";
  }
}

TEST_F(Popup, GrayedItemsStayAndPopUpItemsOpenTheirMenu) {
  HMENU tools = LoadMenuW(nullptr, MAKEINTRESOURCEW(103));
  Tracking tracking(GetSubMenu(tools, 0), TPM_RETURNCMD, 10, 40);
  tap(item(L"Grayed"));
  // The result stays at -1 until TrackPopupMenuEx returns, so this shows the call is still
  // running.
  EXPECT_EQ(tracking.result.load(), -1) << "a grayed item cannot be chosen";
  // Taken before More is opened, since popup() finds the inner menu from then on.
  const RECT outer = popup_rect();
  // An item that opens a menu shows an arrow at its right end; another
  // item's right end is bare.
  auto right_end_ink = [&](HWND which) {
    RECT r;
    GetWindowRect(which, &r);
    auto screen = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    // Counts the pixels that are not white in a strip ten columns wide, from right - 12 to right -
    // 3. Two pixels are left out at the right, top and bottom, so that only what is drawn inside
    // the item counts.
    int ink = 0;
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
      for (int x = r.right - 12; x < r.right - 2; ++x) ink += screen->pixel(x, y) != 0xFFFFFFu;
    return ink;
  };
  EXPECT_GT(right_end_ink(item(L"More")), 0);
  EXPECT_EQ(right_end_ink(item(L"Grayed")), 0);
  tap(item(L"More"));
  // The inner menu stands beside its item, on top.
  HWND inner = popup();
  // item() searches the window popup() finds, so finding Inner there proves that `inner` is the
  // new menu and not the outer one.
  ASSERT_NE(item(L"Inner"), nullptr);
  RECT r;
  GetWindowRect(inner, &r);
  // The two menus overlap by one pixel column.
  EXPECT_EQ(r.left, outer.right - 1);
  tap(item(L"Inner"));
  // One choice in the inner menu ends both menus, and the outer call returns the inner item's
  // command.
  EXPECT_EQ(tracking.finish(), 50002);
  DestroyMenu(tools);
}

// Another thread (the host's tray) chooses in the menu standing, as a tap
// on the item would; only what a tap could choose.
TEST_F(Popup, AnItemOfTheMenuStandingIsChosenFromAnotherThread) {
  EXPECT_FALSE(menus::choose_standing(40012)) << "no menu stands";
  {
    Tracking tracking(options(), TPM_RETURNCMD, 10, 40);
    EXPECT_FALSE(menus::choose_standing(12345)) << "no such item";
    EXPECT_FALSE(menus::choose_standing(0)) << "a separator";
    EXPECT_TRUE(menus::choose_standing(40022));
    // choose_standing only hands the choice over; settling lets the tracking thread act on it.
    clock().settle();
    EXPECT_EQ(tracking.finish(), 40022);
  }
  EXPECT_FALSE(menus::choose_standing(40022)) << "the menu has gone";
  // Posted to the owner as a tap's choice is, without TPM_RETURNCMD.
  {
    Tracking tracking(options(), 0, 10, 40);
    EXPECT_TRUE(menus::choose_standing(40003));
    clock().settle();
    EXPECT_EQ(tracking.finish(), TRUE);
    // The choice above was made with TPM_RETURNCMD and sent nothing, so this value can only come
    // from the second menu. The high word is 0, as it is for a command from a menu.
    EXPECT_EQ(g_command.load(), MAKEWPARAM(40003, 0));
  }
  // A grayed item stays; the innermost menu is the one chosen in.
  HMENU tools = LoadMenuW(nullptr, MAKEINTRESOURCEW(103));
  Tracking tracking(GetSubMenu(tools, 0), TPM_RETURNCMD, 10, 40);
  EXPECT_FALSE(menus::choose_standing(50001));
  tap(item(L"More"));
  EXPECT_FALSE(menus::choose_standing(50003)) << "an item of the outer menu";
  EXPECT_TRUE(menus::choose_standing(50002));
  clock().settle();
  EXPECT_EQ(tracking.finish(), 50002);
  DestroyMenu(tools);
}

TEST_F(Popup, WithoutReturnCmdTheCommandIsPostedToTheOwner) {
  Tracking tracking(options(), 0, 10, 40);
  tap(item(L"About"));
  // Without TPM_RETURNCMD the return value only says that the call worked; which item was chosen
  // is told by the WM_COMMAND alone.
  EXPECT_EQ(tracking.finish(), TRUE);
  EXPECT_EQ(g_command.load(), MAKEWPARAM(40003, 0));
}

TEST_F(Popup, TheReleaseOfTheOpeningHoldChoosesNothing) {
  // The stylus is still down on the spot where the menu opens.
  sys().tap_down(20, 50);
  // The menu's corner is at 10,40, so the stylus at 20,50 is on its first item. Its release there
  // must not choose, because the press came before the menu.
  Tracking tracking(options(), TPM_RETURNCMD, 10, 40);
  sys().tap_up(20, 50);
  clock().settle();
  EXPECT_NE(popup(), nullptr);
  // A whole tap, pressed and released on the menu, chooses as usual.
  tap(item(L"Quit"));
  EXPECT_EQ(tracking.finish(), 40006);
}

TEST_F(Popup, TimersOfTheThreadKeepFiring) {
  Tracking tracking(options(), TPM_RETURNCMD, 10, 40);
  // The owner's thread is inside TrackPopupMenuEx all this time, so the ticks can only be
  // dispatched by the menu's own loop. A 100 ms timer gives 10 of them in 1000 ms.
  const int before = g_ticks;
  clock().advance(1000);
  EXPECT_EQ(g_ticks - before, 10);
  key(VK_ESCAPE);
  EXPECT_EQ(tracking.finish(), 0);
}

TEST_F(Popup, KeptOnTheScreen) {
  struct Case {
    int width, height, x, y;
    const char* what;
  };
  const Case cases[] = {
      {240, 320, 10, 40, "top-left at the point"},
      {240, 320, 230, 310, "pushed in from the bottom right"},
      {240, 320, -20, -5, "pushed in from the top left"},
      {480, 640, 470, 630, "the large screen"},
  };
  for (const Case& c : cases) {
    // Set before the menu opens, so that it is placed for this screen.
    sys().set_screen(c.width, c.height, c.width >= 480 ? 52 : 26);
    Tracking tracking(options(), TPM_RETURNCMD, c.x, c.y);
    const RECT r = popup_rect();
    EXPECT_GE(r.left, 0) << c.what;
    EXPECT_GE(r.top, 0) << c.what;
    EXPECT_LE(r.right, c.width) << c.what;
    EXPECT_LE(r.bottom, c.height) << c.what;
    // Where the menu fits, it has to open exactly at the point asked for. Where it would run over,
    // its far edge must meet the screen's: at x = 230 on a 240-pixel screen, `right` is 240. A
    // negative start is held to the range checks above.
    if (c.x >= 0 && c.x + (r.right - r.left) <= c.width) {
      EXPECT_EQ(r.left, c.x) << c.what;
    }
    if (c.y >= 0 && c.y + (r.bottom - r.top) <= c.height) {
      EXPECT_EQ(r.top, c.y) << c.what;
    }
    if (c.x + (r.right - r.left) > c.width) {
      EXPECT_EQ(r.right, c.width) << c.what;
    }
    if (c.y + (r.bottom - r.top) > c.height) {
      EXPECT_EQ(r.bottom, c.height) << c.what;
    }
    key(VK_ESCAPE);
    EXPECT_EQ(tracking.finish(), 0);
  }
}

TEST_F(Popup, BadCallsFailWithoutAMenu) {
  HWND owner = CreateWindowExW(0, L"Owner", L"owner", WS_VISIBLE, 0, 26, 240, 200, nullptr, nullptr,
                               nullptr, nullptr);
  HMENU empty = CreatePopupMenu();
  struct Case {
    HMENU menu;
    HWND owner;
    DWORD error;
  };
  const Case cases[] = {
      {reinterpret_cast<HMENU>(0x99), owner, ERROR_INVALID_MENU_HANDLE},
      {options(), reinterpret_cast<HWND>(0x88), ERROR_INVALID_WINDOW_HANDLE},
      {options(), nullptr, ERROR_INVALID_WINDOW_HANDLE},
      {empty, owner, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    // Called from the test's own thread, not through Tracking: a refused call returns at once,
    // while one that opened a menu would stay in its loop with nobody to end it.
    EXPECT_EQ(TrackPopupMenuEx(c.menu, TPM_RETURNCMD, 0, 0, c.owner, nullptr), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(popup(), nullptr);
  DestroyMenu(empty);
  DestroyWindow(owner);
}

// The picture of the options menu, compared with a golden image: white
// items with black text, grey separator lines, one pixel of black frame.
TEST_F(Popup, GoldenPicture) {
  struct Case {
    int width, height, taskbar;
    const char* file;
  };
  const Case cases[] = {{240, 320, 26, "menus_popup_qvga.png"},
                        {480, 640, 52, "menus_popup_vga.png"}};
  for (const Case& c : cases) {
    sys().set_screen(c.width, c.height, c.taskbar);
    Tracking tracking(options(), TPM_RETURNCMD, 10, 40);
    key(VK_DOWN);  // Configuration highlighted
    const RECT r = popup_rect();
    // The pixels are copied while the menu stands, because Escape takes it off the screen before
    // the comparison. The inner block lets go of the drawing lock before key() waits for the other
    // threads.
    gdi::Surface picture(r.right - r.left, r.bottom - r.top);
    {
      auto screen = sys().screen_surface();
      auto lock = gdi::lock_drawing();
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          picture.set_pixel(x, y, screen->pixel(r.left + x, r.top + y));
    }
    key(VK_ESCAPE);
    // The menu is ended before the ASSERTs below, which may leave the test early.
    tracking.finish();
    const std::string golden = std::string(KESTRUNE_GOLDEN_DIR "/") + c.file;
    // A value starting with 1 writes the picture as the new golden image first; the comparison
    // then reads that same file back.
    if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
      ASSERT_EQ(test_support::error_line(gdi::write_png(picture, golden)), "");
    }
    const auto expected = gdi::read_png(golden);
    ASSERT_TRUE(expected) << test_support::error_line(expected)
                          << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
    const gdi::Comparison result = gdi::compare(picture, *expected, 40, kGoldenAllowedPixels);
    EXPECT_TRUE(result.matches) << c.file << ": " << result.summary;
    // Exact whatever the fonts do: frame, highlight, separator, background.
    const int s = c.width >= 480 ? 2 : 1;
    EXPECT_EQ(picture.pixel(0, 0), 0x000000u) << "the frame";
    EXPECT_EQ(picture.pixel(2, 2), 0x000080u) << "the highlighted first item";
    // The frame takes 1 pixel, the first item 20 * s, and the separator is 7 * s high with its
    // line in the middle: y is 1 + 20 + 3 = 24 on the small screen and 1 + 40 + 7 = 48 on the
    // large one.
    EXPECT_EQ(picture.pixel(picture.width() / 2, 1 + 20 * s + 7 * s / 2), 0x808080u)
        << "a separator";
    EXPECT_EQ(picture.pixel(2, 1 + 20 * s + 1), 0xFFFFFFu) << "around the separator";
  }
}

}  // namespace
}  // namespace menus_test
