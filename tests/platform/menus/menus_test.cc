// Menus built from resources and by hand, and accelerator tables.
#include <functional>

#include "platform/menus/fixture.h"

namespace menus_test {
namespace {

using Menus = Device;

// "id text" a line, "-" for a separator, "> text" (then its items
// indented) for a pop-up.
std::string describe(HMENU menu, int depth = 0) {
  std::string out;
  // GetMenuItemCount gives -1 for a handle that is no menu, so the loop then runs no turns and the
  // result is an empty string.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ');
    // The pop-up test has to come first. GetMenuItemID answers -1 for a pop-up, which as a UINT is
    // not zero, so asking for the id first would print 4294967295 and never descend.
    if (HMENU sub = GetSubMenu(menu, i)) {
      out += ">\n" + describe(sub, depth + 1);
    } else if (UINT id = GetMenuItemID(menu, i)) {
      // An id of 0 is read as a separator, so a text item meant to show up in this listing needs
      // an id other than 0.
      out += std::to_string(id) + "\n";
    } else {
      out += "-\n";
    }
  }
  return out;
}

TEST_F(Menus, LoadMenuKeepsTheTemplatesItemsInOrder) {
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(102));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(describe(menu),
            ">\n  40005\n  -\n  40012\n  -\n  40022\n  -\n  40016\n  -\n  40003\n  40006\n");
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1));  // a pop-up has no command
  EXPECT_EQ(GetSubMenu(menu, 1), nullptr);  // no such item
  HMENU tools = LoadMenuW(nullptr, MAKEINTRESOURCEW(103));
  EXPECT_EQ(describe(tools), ">\n  50001\n  >\n    50002\n  50003\n");
  // Each load is a menu of its own.
  HMENU again = LoadMenuW(nullptr, MAKEINTRESOURCEW(102));
  EXPECT_NE(again, menu);
  EXPECT_NE(GetSubMenu(again, 0), GetSubMenu(menu, 0));
  EXPECT_TRUE(DestroyMenu(again));
  EXPECT_TRUE(DestroyMenu(tools));
  EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(Menus, LoadFailuresNameTheMissingResource) {
  // Clearing the last error first means that the code read below was set by the failing load and
  // is not left from an earlier test.
  SetLastError(0);
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Menus, HandlesAreCheckedAndPopUpsGoWithTheirHolder) {
  HMENU outer = CreatePopupMenu();
  HMENU inner = CreatePopupMenu();
  EXPECT_TRUE(AppendMenuW(inner, MF_STRING, 7, L"Seven"));
  EXPECT_TRUE(AppendMenuW(outer, MF_STRING, 5, L"Five"));
  EXPECT_TRUE(AppendMenuW(outer, MF_SEPARATOR, 0, nullptr));
  // With MF_POPUP the id argument carries the submenu's handle. From here on inner belongs to
  // outer, and the refusals and the shared destruction below depend on that.
  EXPECT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"Inner"));
  EXPECT_EQ(describe(outer), "5\n-\n>\n  7\n");
  EXPECT_EQ(GetSubMenu(outer, 2), inner);

  HMENU other = CreatePopupMenu();
  struct Case {
    std::function<BOOL()> call;
    DWORD error;
    const char* what;
  };
  // The calls are wrapped in lambdas so that each runs inside the loop, right after the last error
  // is cleared. They share the three menus and all have to fail: a success would change the holder
  // relations that the later cases and the checks after the loop rely on.
  const Case cases[] = {
      {[&] { return AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), L"Twice"); },
       ERROR_INVALID_PARAMETER, "a pop-up held twice"},
      {[&] { return AppendMenuW(inner, MF_POPUP, reinterpret_cast<UINT_PTR>(outer), L"Loop"); },
       ERROR_INVALID_PARAMETER, "a menu inside its own pop-up"},
      {[&] { return AppendMenuW(other, MF_STRING, 1, nullptr); }, ERROR_INVALID_PARAMETER,
       "a null text"},
      {[&] { return DestroyMenu(inner); }, ERROR_ACCESS_DENIED, "destroying a held pop-up"},
      {[&] { return AppendMenuW(reinterpret_cast<HMENU>(0x1234), MF_STRING, 1, L"x"); },
       ERROR_INVALID_MENU_HANDLE, "a made-up handle"},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The two refused appends to this menu must not leave a half-added item behind.
  EXPECT_EQ(GetMenuItemCount(other), 0);

  // This one call ends both menus, so inner must not be destroyed separately afterwards; only the
  // unattached menu still needs its own DestroyMenu at the end.
  EXPECT_TRUE(DestroyMenu(outer));
  EXPECT_FALSE(IsMenu(outer));
  EXPECT_FALSE(IsMenu(inner));  // went with its holder
  EXPECT_EQ(GetMenuItemCount(inner), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(DestroyMenu(outer));
  EXPECT_EQ(GetSubMenu(nullptr, 0), nullptr);
  EXPECT_TRUE(DestroyMenu(other));
}

// Accelerators -------------------------------------------------------

std::atomic<HWND> g_commanded{nullptr};

// Records both the whole WPARAM and the receiving window, so that translate() can check the high
// word and the target as well as the command. The message still goes on to DefWindowProcW.
LRESULT CALLBACK CommandProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    g_command = w;
    g_commanded = hwnd;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

class Accelerators : public Device {
 protected:
  Accelerators() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CommandProc;
    wc.lpszClassName = L"Commanded";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, L"Commanded", L"main", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                              0, nullptr, nullptr, nullptr, nullptr);
    // Cleared after the window exists, so that a handle left by an earlier test's window cannot
    // pass for this one.
    g_commanded = nullptr;
  }

  // The command a key press (with the given modifiers held) is translated
  // to, or -1 when TranslateAcceleratorW declines it.
  // Takes the pending input off this thread's queue, as its message loop
  // would, so that GetKeyState sees the keys it carried.
  static void take_input() {
    MSG m;
    // The filter covers just WM_KEYDOWN to WM_KEYUP, so other messages stay queued. The messages
    // are dropped without being dispatched, since removing them is what updates the thread's key
    // state.
    while (PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE)) {
    }
  }

  // Presses the modifiers, drains the queue, translates a hand-made message and then releases the
  // modifiers. The tested key itself is never pressed; it exists only in the MSG, so each case
  // controls the message type and the key separately.
  long translate(HACCEL table, UINT message, WPARAM key, std::initializer_list<int> held = {}) {
    for (int k : held) sys().key_down(k);
    take_input();
    // Without this a command from the previous case could be read as the answer to this one.
    g_command = 0;
    MSG msg{window_, message, key, 1, 0, {0, 0}};
    const int translated = TranslateAcceleratorW(window_, table, &msg);
    // The keys are released and drained before the early return below, so a declined case cannot
    // leave Ctrl or Shift held for the next one.
    for (int k : held) sys().key_up(k);
    take_input();
    if (!translated) return -1;
    // TranslateAcceleratorW sends WM_COMMAND straight to the window procedure, so both globals are
    // already filled in when it returns and no message loop is needed.
    EXPECT_EQ(g_commanded.load(), window_);
    EXPECT_EQ(HIWORD(g_command.load()), 1) << "accelerator commands carry 1 in the high word";
    return LOWORD(g_command.load());
  }

  HWND window_;
};

TEST_F(Accelerators, TableOfKeys) {
  HACCEL keys = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(3));
  HACCEL more = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(4));
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(more, nullptr);
  struct Case {
    HACCEL table;
    UINT message;
    WPARAM key;
    // Each braced list in the table initialises this member directly, which keeps its array alive
    // as long as the cases array. Filling the member from another initializer_list would not
    // extend that lifetime.
    std::initializer_list<int> held;
    long expected;
    const char* what;
  };
  const Case cases[] = {
      {keys, WM_KEYDOWN, 'M', {VK_CONTROL}, 40021, "Ctrl+M"},
      {keys, WM_KEYDOWN, 'Q', {VK_CONTROL}, 1, "Ctrl+Q, the entry marked last"},
      {keys, WM_KEYDOWN, 'M', {}, -1, "M without Ctrl"},
      {keys, WM_KEYDOWN, 'Q', {VK_CONTROL, VK_SHIFT}, -1, "Ctrl+Shift+Q: Shift is not asked for"},
      {keys, WM_KEYUP, 'Q', {VK_CONTROL}, -1, "a key going up"},
      {keys, WM_KEYDOWN, 'X', {VK_CONTROL}, -1, "a key not in the table"},
      {more, WM_KEYDOWN, 'S', {VK_SHIFT}, 60001, "Shift+S"},
      {more, WM_KEYDOWN, 'S', {}, -1, "S without Shift"},
      {more, WM_KEYDOWN, 'X', {VK_MENU}, 60002, "Alt+X"},
      {more, WM_CHAR, 'q', {}, 60003, "the character q"},
      {more, WM_CHAR, 'Q', {}, -1, "characters match exactly"},
      {more, WM_KEYDOWN, 'Q', {}, -1, "a character entry is not a key"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(translate(c.table, c.message, c.key, c.held), c.expected) << c.what;
  EXPECT_TRUE(DestroyAcceleratorTable(more));
}

TEST_F(Accelerators, BadCallsFailCleanly) {
  HACCEL keys = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(3));
  MSG msg{window_, WM_KEYDOWN, 'Q', 1, 0, {0, 0}};
  SetLastError(0);
  EXPECT_EQ(TranslateAcceleratorW(window_, keys, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(TranslateAcceleratorW(window_, reinterpret_cast<HACCEL>(0x77), &msg), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
  // Ctrl+Q is an entry of this table, so with Ctrl held the message matches and the made-up window
  // is the one thing left to fail on.
  sys().key_down(VK_CONTROL);
  take_input();
  EXPECT_EQ(TranslateAcceleratorW(reinterpret_cast<HWND>(0x44), keys, &msg), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  sys().key_up(VK_CONTROL);
  take_input();
  EXPECT_TRUE(DestroyAcceleratorTable(keys));
  // The second destroy shows that the handle is dead after the first.
  EXPECT_FALSE(DestroyAcceleratorTable(keys));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
}

}  // namespace
}  // namespace menus_test
