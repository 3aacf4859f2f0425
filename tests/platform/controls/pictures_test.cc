// What the controls draw, pixel by pixel where no font is involved: check
// boxes and push buttons in each state, scroll bars, the sunken frame; and,
// where text or icons are, the parts that do not depend on the font's
// shapes: the ink's colour, the blend of an icon's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "device/controls.h"
#include "device/gdi.h"
#include "device/user.h"
#include "gdi/gdi.h"
#include "support/device.h"
#include "user/window_system.h"

namespace {

std::string g_heard;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    g_heard +=
        (g_heard.empty() ? "" : " ") + std::to_string(LOWORD(w)) + ":" + std::to_string(HIWORD(w));
    return 0;
  }
  if (m == WM_HSCROLL || m == WM_VSCROLL) {
    g_heard +=
        (g_heard.empty() ? "" : " ") + std::string(m == WM_HSCROLL ? "h" : "v") + std::to_string(w);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

class Pictures : public testing::Test {
 protected:
  explicit Pictures(test_support::Screen screen = test_support::kSmallScreen)
      : device_{{.screen = screen}} {
    g_heard.clear();
    EXPECT_TRUE(controls::register_classes());
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = L"Parent";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, L"Parent", L"", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr,
                              nullptr, nullptr);
    pump();
  }
  HWND make(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
            int id = 1) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent_,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    pump();
    return c;
  }
  void pump() {
    MSG msg;
    for (int guard = 0; guard < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // One character a pixel, a line a row, of a window's place on the screen:
  // '.' white, '#' black, '+' light grey, '=' grey, '-' dark grey, '?' else.
  std::string picture(HWND hwnd) {
    static const std::map<gdi::Pixel, char> names = {
        {0xFFFFFF, '.'}, {0x000000, '#'}, {0xC0C0C0, '+'}, {0x808080, '='}, {0x404040, '-'}};
    RECT r;
    GetWindowRect(hwnd, &r);
    auto screen = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    std::string out;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        auto it = names.find(screen->pixel(x, y));
        out += it == names.end() ? '?' : it->second;
      }
      out += '\n';
    }
    return out;
  }
  // Down (and held) at a point of `hwnd`'s client.
  void press(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    sys().tap_down(p.x, p.y);
    pump();
  }
  void lift(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    sys().tap_up(p.x, p.y);
    pump();
  }

  test_support::Device device_;
  user::WindowSystem& sys() { return device_.windows(); }
  HWND parent_ = nullptr;
};

// A check box's box in each state (its text left out): a black frame,
// white inside (light grey while pressed), the tick when checked, and the
// grey focus frame's edge past the box.
TEST_F(Pictures, CheckBoxStates) {
  HWND box = make(L"BUTTON", L"", BS_AUTOCHECKBOX, 4, 4, 14, 12);
  EXPECT_EQ(picture(box),
            "..............\n"
            ".##########...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".#........#...\n"
            ".##########...\n"
            "..............\n");
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  pump();
  const std::string ticked =
      "..............\n"
      ".##########...\n"
      ".#........#...\n"
      ".#........#...\n"
      ".#........#...\n"
      ".#......###...\n"
      ".#.##..####...\n"
      ".#.######.#...\n"
      ".#..####..#...\n"
      ".#...##...#...\n"
      ".##########...\n"
      "..............\n";
  EXPECT_EQ(picture(box), ticked);
  press(box, 3, 3);
  EXPECT_EQ(picture(box),
            ".............=\n"
            ".##########..=\n"
            ".#++++++++#..=\n"
            ".#++++++++#..=\n"
            ".#++++++++#..=\n"
            ".#++++++###..=\n"
            ".#+##++####..=\n"
            ".#+######+#..=\n"
            ".#++####++#..=\n"
            ".#+++##+++#..=\n"
            ".##########..=\n"
            ".............=\n");
  lift(box, 3, 3);  // toggled off
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SetFocus(parent_);
  pump();
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  pump();
  EXPECT_EQ(picture(box), ticked);
}

// A push button: a black frame (two pixels for the default one) around
// light grey, grey while pressed, and a dark grey focus frame inside.
TEST_F(Pictures, PushButtonStates) {
  const std::string plain =
      "############\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "############\n";
  const std::string pressed =
      "############\n"
      "#==========#\n"
      "#==========#\n"
      "#==------==#\n"
      "#==-====-==#\n"
      "#==-====-==#\n"
      "#==------==#\n"
      "#==========#\n"
      "#==========#\n"
      "############\n";
  const std::string focused =
      "############\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "#++------++#\n"
      "#++-++++-++#\n"
      "#++-++++-++#\n"
      "#++------++#\n"
      "#++++++++++#\n"
      "#++++++++++#\n"
      "############\n";
  HWND button = make(L"BUTTON", L"", BS_PUSHBUTTON, 30, 4, 12, 10, 2);
  EXPECT_EQ(picture(button), plain);
  HWND fallback = make(L"BUTTON", L"", BS_DEFPUSHBUTTON, 50, 4, 12, 10, 3);
  EXPECT_EQ(picture(fallback),
            "############\n"
            "############\n"
            "##++++++++##\n"
            "##++++++++##\n"
            "##++++++++##\n"
            "##++++++++##\n"
            "##++++++++##\n"
            "##++++++++##\n"
            "############\n"
            "############\n");
  press(button, 2, 2);
  EXPECT_EQ(picture(button), pressed);
  lift(button, 2, 2);
  EXPECT_EQ(g_heard, "2:0");  // BN_CLICKED
  EXPECT_EQ(picture(button), focused);
  // The space key presses it while down and clicks it as it comes up.
  g_heard.clear();
  sys().key_down(VK_SPACE);
  pump();
  EXPECT_EQ(picture(button), pressed);
  sys().key_up(VK_SPACE);
  pump();
  EXPECT_EQ(g_heard, "2:0");
  EXPECT_EQ(picture(button), focused);
  // Held while the focus leaves: the button comes up and its key's end,
  // wherever it goes, clicks nothing.
  g_heard.clear();
  sys().key_down(VK_SPACE);
  pump();
  SetFocus(parent_);
  pump();
  EXPECT_EQ(picture(button), plain);
  SendMessageW(button, WM_KEYUP, VK_SPACE, 0);
  sys().key_up(VK_SPACE);
  pump();
  EXPECT_EQ(g_heard, "");
}

// Scroll bars: framed arrows at the ends (grey while held), the white
// track between; the parts meet where the taps say.
TEST_F(Pictures, ScrollBarsAndWhereTheirPartsMeet) {
  HWND h = make(L"SCROLLBAR", L"", SBS_HORZ, 4, 40, 24, 8, 4);
  EXPECT_EQ(picture(h),
            "########################\n"
            "#++++++##......##++++++#\n"
            "#++++++##......##++++++#\n"
            "#+++#++##......##++#+++#\n"
            "#++##++##......##++##++#\n"
            "#+++#++##......##++#+++#\n"
            "#++++++##......##++++++#\n"
            "########################\n");
  HWND v = make(L"SCROLLBAR", L"", SBS_VERT, 40, 40, 8, 20, 5);
  const std::string up_arrow =
      "#++++++#\n"
      "#++++++#\n"
      "#+++#++#\n"
      "#++###+#\n"
      "#++++++#\n"
      "#++++++#\n"
      "########\n";
  const std::string rest =
      "########\n"
      "#......#\n"
      "#......#\n"
      "########\n"
      "########\n"
      "#++++++#\n"
      "#++++++#\n"
      "#++###+#\n"
      "#+++#++#\n"
      "#++++++#\n"
      "#++++++#\n"
      "########\n";
  EXPECT_EQ(picture(v), "########\n" + up_arrow + rest);
  press(v, 4, 1);
  std::string held = up_arrow;
  for (char& c : held) c = c == '+' ? '=' : c;
  EXPECT_EQ(picture(v), "########\n" + held + rest);
  lift(v, 4, 1);
  g_heard.clear();
  // Each part's first and last pixels, and the track's halves: the left
  // arrow is 0..7, the track 8..15 (its second half from 12), the right
  // arrow 16..23.
  struct Tap {
    int x, y;
    const char* heard;
  };
  const Tap taps[] = {{0, 0, "h0 h8"},  {7, 7, "h0 h8"},  {8, 0, "h2 h8"},  {11, 4, "h2 h8"},
                      {12, 4, "h3 h8"}, {15, 7, "h3 h8"}, {16, 0, "h1 h8"}, {23, 7, "h1 h8"}};
  for (const Tap& t : taps) {
    press(h, t.x, t.y);
    lift(h, t.x, t.y);
    EXPECT_EQ(g_heard, t.heard) << t.x << "," << t.y;
    g_heard.clear();
  }
  // The vertical one's track, 8..11, its second half from 10.
  for (const Tap& t : {Tap{4, 9, "v2 v8"}, Tap{4, 10, "v3 v8"}}) {
    press(v, t.x, t.y);
    lift(v, t.x, t.y);
    EXPECT_EQ(g_heard, t.heard) << t.y;
    g_heard.clear();
  }
  // A lift with nothing held tells nothing.
  EXPECT_EQ(SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(4, 4)), 0);
  EXPECT_EQ(g_heard, "");
}

// The sunken frame: grey along the top and left, light grey along the
// bottom and right.
TEST_F(Pictures, SunkenStatic) {
  HWND sunken = make(L"STATIC", L"", SS_LEFT | SS_SUNKEN, 60, 40, 6, 5, 6);
  EXPECT_EQ(picture(sunken),
            "======\n"
            "=....+\n"
            "=....+\n"
            "=....+\n"
            "++++++\n");
}

// The ink of a control's text: black, grey when disabled, in the font the
// control was given.
TEST_F(Pictures, TextInkAndFont) {
  auto darkest = [&](HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    auto screen = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    gdi::Pixel dark = 0xFFFFFF;
    int top = r.bottom, bottom = r.top;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
      for (int x = r.left + 1; x < r.right - 1; ++x) {
        const gdi::Pixel p = screen->pixel(x, y);
        if (p != 0xFFFFFF) top = std::min(top, y), bottom = std::max(bottom, y + 1);
        if ((p & 0xFF) < (dark & 0xFF)) dark = p;
      }
    return std::make_pair(dark, bottom - top);
  };
  // A push button's text on its light grey.
  HWND on = make(L"BUTTON", L"HH", BS_PUSHBUTTON, 4, 80, 60, 30, 7);
  HWND off = make(L"BUTTON", L"HH", BS_PUSHBUTTON | WS_DISABLED, 4, 120, 60, 30, 8);
  EXPECT_EQ(darkest(on).first, 0x000000u);
  EXPECT_EQ(darkest(off).first, 0x808080u);
  DestroyWindow(on);
  DestroyWindow(off);
  for (const wchar_t* cls : {L"EDIT", L"STATIC"}) {
    SCOPED_TRACE(std::wstring(cls).size());
    HWND on = make(cls, L"HH", 0, 4, 80, 60, 30, 7);
    HWND off = make(cls, L"HH", WS_DISABLED, 4, 120, 60, 30, 8);
    EXPECT_EQ(darkest(on).first, 0x000000u);
    EXPECT_EQ(darkest(off).first, 0x808080u);
    const int normal = darkest(on).second;
    LOGFONTW lf{};
    lf.lfHeight = -24;
    HFONT big = CreateFontIndirectW(&lf);
    SendMessageW(on, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    pump();
    EXPECT_GT(darkest(on).second, normal + 6) << "drawn in its own font";
    DestroyWindow(on);
    DestroyWindow(off);
    DeleteObject(big);
  }
}

// The edit's caret: a black column the text's height, at the margin for an
// empty field, at the far margin once the text has scrolled past the right
// edge, back at the margin at Home.
TEST_F(Pictures, TheEditCaretStaysInView) {
  HWND edit = make(L"EDIT", L"", ES_AUTOHSCROLL, 4, 80, 24, 18, 9);
  SetFocus(edit);
  pump();
  // The columns black from the caret's top to its bottom.
  auto caret_columns = [&] {
    HDC dc = GetDC(edit);
    TEXTMETRICW tm{};
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    GetTextMetricsW(dc, &tm);
    ReleaseDC(edit, dc);
    const int top = (18 - static_cast<int>(tm.tmHeight)) / 2;
    RECT r;
    GetWindowRect(edit, &r);
    auto screen = sys().screen_surface();
    auto lock = gdi::lock_drawing();
    std::string columns;
    for (int x = 0; x < 24; ++x) {
      bool all = true;
      for (int y = top; y < top + tm.tmHeight; ++y)
        all = all && screen->pixel(r.left + x, r.top + y) == 0;
      if (all) columns += std::to_string(x) + " ";
    }
    return columns;
  };
  EXPECT_EQ(caret_columns(), "2 ");
  g_heard.clear();
  for (int i = 0; i < 20; ++i) SendMessageW(edit, WM_CHAR, L'-', 0);
  pump();
  EXPECT_EQ(caret_columns(), "22 ");
  // Moving left within what is shown scrolls nothing: the caret moves.
  SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
  pump();
  const std::string moved = caret_columns();
  EXPECT_NE(moved, "22 ");
  EXPECT_NE(moved, "");
  SendMessageW(edit, WM_KEYDOWN, VK_HOME, 0);
  pump();
  EXPECT_EQ(caret_columns(), "2 ");
  // Scrolled, then emptied: the field is at its start again.
  SendMessageW(edit, WM_KEYDOWN, VK_END, 0);
  for (int i = 0; i < 20; ++i) SendMessageW(edit, WM_CHAR, L'\b', 0);
  pump();
  EXPECT_EQ(caret_columns(), "2 ");
  for (int i = 0; i < 20; ++i) SendMessageW(edit, WM_CHAR, L'-', 0);
  // Text the program sets is news to the parent, and puts the caret at the
  // start.
  g_heard.clear();
  SendMessageW(edit, EM_SETSEL, 20, 20);
  SetWindowTextW(edit, L"--------------------");
  EXPECT_EQ(g_heard, "9:768");  // EN_CHANGE
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), 0);
  pump();
  EXPECT_EQ(caret_columns(), "2 ");
}

// Where an edit's text starts: one that fits between the margins where its
// alignment puts it, one that does not from the left margin as a left
// aligned one shows it; and a scrolled text that fits again from the left
// margin, as a fresh field shows it.
TEST_F(Pictures, WhereAnEditsTextStarts) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SIZE size{};
  GetTextExtentPoint32W(dc, L"HHHH", 4, &size);
  DeleteDC(dc);
  // Wider than the field less its two margins (2 px each), by a pixel.
  const int tight = static_cast<int>(size.cx) + 3;
  HWND left = make(L"EDIT", L"HHHH", ES_LEFT, 4, 80, tight, 18, 1);
  for (DWORD align : {DWORD{ES_RIGHT}, DWORD{ES_CENTER}}) {
    HWND edit = make(L"EDIT", L"HHHH", align, 4, 110, tight, 18, 2);
    EXPECT_EQ(picture(edit), picture(left)) << align;
    DestroyWindow(edit);
  }
  HWND scrolled = make(L"EDIT", L"", ES_AUTOHSCROLL, 4, 140, 40, 18, 3);
  SetFocus(scrolled);
  for (int i = 0; i < 20; ++i) SendMessageW(scrolled, WM_CHAR, L'H', 0);
  pump();
  SendMessageW(scrolled, WM_KEYDOWN, VK_HOME, 0);
  for (int i = 0; i < 18; ++i) SendMessageW(scrolled, WM_KEYDOWN, VK_DELETE, 0);
  SendMessageW(scrolled, WM_KEYDOWN, VK_END, 0);
  pump();
  HWND fresh = make(L"EDIT", L"HH", ES_AUTOHSCROLL, 4, 170, 40, 18, 4);
  SetFocus(fresh);
  SendMessageW(fresh, EM_SETSEL, 2, 2);
  pump();
  const std::string fresh_picture = picture(fresh);
  SetFocus(scrolled);
  pump();
  EXPECT_EQ(picture(scrolled), fresh_picture);
}

// A focused edit's selection is white text on black: its pixels all grey.
TEST_F(Pictures, TheSelectionIsWhiteOnBlack) {
  HWND edit = make(L"EDIT", L"HHHH", 0, 4, 80, 60, 18, 1);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, 4);
  pump();
  RECT r;
  GetWindowRect(edit, &r);
  auto screen = sys().screen_surface();
  auto lock = gdi::lock_drawing();
  int black = 0, other = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const gdi::Pixel p = screen->pixel(x, y);
      black += p == 0x000000;
      other += (p & 0xFF) != ((p >> 8) & 0xFF) || (p & 0xFF) != ((p >> 16) & 0xFF);
    }
  EXPECT_GT(black, 40);
  EXPECT_EQ(other, 0);
}

// A tap between two characters puts the caret at the nearer boundary, the
// earlier one when both are as near.
TEST_F(Pictures, ATapInTheEditPutsTheCaretAtTheNearerBoundary) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  wchar_t even = 0;
  int width = 0;
  for (wchar_t c : std::wstring(L"cnoeaudbhkmw")) {
    SIZE size{};
    GetTextExtentPoint32W(dc, &c, 1, &size);
    if (size.cx % 2 == 0) {
      even = c;
      width = size.cx;
      break;
    }
  }
  DeleteDC(dc);
  ASSERT_NE(even, 0) << "no character of even width";
  const wchar_t text[] = {even, even, 0};
  HWND edit = make(L"EDIT", text, ES_AUTOHSCROLL, 4, 80, 60, 18, 9);
  struct Case {
    int x, caret;
  };
  for (const Case& c : {Case{2 + width / 2 - 1, 0}, Case{2 + width / 2, 0},
                        Case{2 + width / 2 + 1, 1}, Case{2 + width + width / 2, 1}}) {
    press(edit, c.x, 9);
    lift(edit, c.x, 9);
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(c.caret, c.caret)) << c.x;
  }
}

// A static takes icons only: another kind of image (0, a bitmap) leaves it
// as it was.
TEST_F(Pictures, AStaticTakesIconsOnly) {
  HWND picture = make(L"STATIC", L"", SS_ICON, 5, 5, 10, 10);
  HICON icon = controls::system_icon(0x40, 96);
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, 0, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageW(picture, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, 0, 0), 0);
}

// The tick on the large screen's box: its strokes two pixels thick.
class LargePictures : public Pictures {
 protected:
  LargePictures() : Pictures(test_support::kLargeScreen) {}
};

TEST_F(LargePictures, CheckBoxTick) {
  HWND box = make(L"BUTTON", L"", BS_AUTOCHECKBOX, 4, 4, 24, 24);
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  pump();
  EXPECT_EQ(picture(box),
            "........................\n"
            ".######################.\n"
            ".#....................#.\n"
            ".#....................#.\n"
            ".#....................#.\n"
            ".#....................#.\n"
            ".#....................#.\n"
            ".#....................#.\n"
            ".#................###.#.\n"
            ".#...............####.#.\n"
            ".#..............#####.#.\n"
            ".#.............#####..#.\n"
            ".#............#####...#.\n"
            ".#...###.....#####....#.\n"
            ".#...####...#####.....#.\n"
            ".#...#####.#####......#.\n"
            ".#....#########.......#.\n"
            ".#.....#######........#.\n"
            ".#......#####.........#.\n"
            ".#.......###..........#.\n"
            ".#....................#.\n"
            ".#....................#.\n"
            ".######################.\n"
            "........................\n");
}

// An icon's edge is blended into what is under it by its alpha, rounded to
// nearest; the system icons are distinct handles, multiples of four; the
// error icon's cross has both its strokes.
TEST_F(Pictures, IconsBlendTheirEdgesAndTheCrossHasTwoStrokes) {
  HICON error = controls::system_icon(0x10, 96);  // MB_ICONERROR
  ASSERT_NE(error, nullptr);
  auto pixels = controls::icon_pixels(error);
  ASSERT_TRUE(pixels);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
  SelectObject(dc, bitmap);
  HBRUSH ground = CreateSolidBrush(RGB(0x20, 0x80, 0x40));
  const RECT all{0, 0, 32, 32};
  FillRect(dc, &all, ground);
  ASSERT_TRUE(DrawIcon(dc, 0, 0, error));
  auto drawn = gdi::surface_of(bitmap);
  int partial = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t p = pixels->argb[y * 32 + x], a = p >> 24;
      partial += a > 0 && a < 255;
      gdi::Pixel want = 0;
      for (int shift : {16, 8, 0}) {
        const uint32_t top = (p >> shift) & 0xFF, under = (0x208040u >> shift) & 0xFF;
        want |= ((top * a + under * (255 - a) + 127) / 255) << shift;
      }
      ASSERT_EQ(drawn->pixel(x, y), want) << x << "," << y;
    }
  EXPECT_GT(partial, 10);
  EXPECT_EQ(pixels->argb[11 * 32 + 11] & 0xFFFFFF, 0xFFFFFFu);  // the stroke down to the right
  EXPECT_EQ(pixels->argb[11 * 32 + 20] & 0xFFFFFF, 0xFFFFFFu);  // and the one down to the left
  EXPECT_EQ(pixels->argb[11 * 32 + 15] & 0xFFFFFF, 0xD02020u);  // the red between them
  DeleteDC(dc);
  DeleteObject(bitmap);
  DeleteObject(ground);
  ReleaseDC(nullptr, screen);
  std::vector<uintptr_t> handles;
  for (unsigned kind : {0x10u, 0x20u, 0x30u, 0x40u})
    handles.push_back(reinterpret_cast<uintptr_t>(controls::system_icon(kind, 96)));
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(handles[i] % 4, 0u);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]);
  }
}

}  // namespace
