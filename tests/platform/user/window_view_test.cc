// The read-only views of the windows: what each carries, in which order,
// and the searches over them.
#include <algorithm>
#include <cstdio>

#include "platform/user/fixture.h"
#include "user/window_view.h"

namespace user_test {
namespace {

// A view and its children as lines: class "text" rect client flags.
void describe(const user::WindowView& w, int depth, std::string& out) {
  char line[200];
  std::snprintf(line, sizeof line, "%*s%s \"%s\" %d,%d,%d,%d client %d,%d,%d,%d%s%s%s%s\n",
                depth * 2, "", narrow(w.class_name).c_str(), narrow(w.text).c_str(), w.rect.left,
                w.rect.top, w.rect.right, w.rect.bottom, w.visible_client.left,
                w.visible_client.top, w.visible_client.right, w.visible_client.bottom,
                w.visible ? " visible" : "", w.enabled ? "" : " disabled",
                w.topmost ? " topmost" : "", w.child ? " child" : "");
  out += line;
  for (const user::WindowView& c : w.children) describe(c, depth + 1, out);
}

std::string describe(const std::vector<user::WindowView>& windows) {
  std::string out;
  for (const user::WindowView& w : windows) describe(w, 0, out);
  return out;
}

class WindowViews : public Device {
 protected:
  WindowViews() { register_class(L"Recorder"); }
};

TEST_F(WindowViews, TopLevelWindowsTopFirstWithTheirChildren) {
  HWND bar = make(L"bar", WS_VISIBLE, 0, 0, 240, 26, nullptr, WS_EX_TOPMOST);
  make(L"57%", WS_CHILD | WS_VISIBLE, 65, 2, 35, 30, bar, 0, L"STATIC");
  HWND main = make(L"main", WS_VISIBLE | WS_BORDER, 10, 40, 100, 100);
  make(L"&OK", WS_CHILD | WS_VISIBLE | WS_DISABLED, 5, 5, 40, 20, main);
  make(L"later", WS_CHILD | WS_VISIBLE, 60, 80, 60, 60, main, 0, L"STATIC");
  HWND hidden = make(L"hidden", 0, 0, 26, 240, 294);
  make(L"in hidden", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hidden, 0, L"STATIC");
  // The client areas: the bar's child clipped at the bar's bottom, the
  // bordered window's client one pixel in and its child clipped at that
  // client's edge. A hidden window keeps its place; only the flag says
  // it is not seen, and its children are not either.
  EXPECT_EQ(describe(user::view_windows(sys())),
            "Recorder \"bar\" 0,0,240,26 client 0,0,240,26 visible topmost\n"
            "  STATIC \"57%\" 65,2,100,32 client 65,2,100,26 visible child\n"
            "Recorder \"hidden\" 0,26,240,320 client 0,26,240,320\n"
            "  STATIC \"in hidden\" 0,26,10,36 client 0,26,10,36 child\n"
            "Recorder \"main\" 10,40,110,140 client 11,41,109,139 visible\n"
            "  STATIC \"later\" 71,121,131,181 client 71,121,109,139 visible child\n"
            "  Recorder \"&OK\" 16,46,56,66 client 16,46,56,66 visible disabled child\n");
}

TEST_F(WindowViews, OneWindowByHandle) {
  HWND main = make(L"main", WS_VISIBLE, 0, 26, 100, 100);
  HWND child = make(L"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, 0, L"STATIC");
  const auto view = user::view_window(sys(), main);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->handle, main);
  ASSERT_EQ(view->children.size(), 1u);
  EXPECT_EQ(view->children[0].handle, child);
  EXPECT_EQ(view->children[0].text, L"child");
  // A view is a copy: it outlives the window it shows.
  DestroyWindow(main);
  EXPECT_EQ(view->children[0].text, L"child");
  EXPECT_FALSE(user::view_window(sys(), main));
  EXPECT_FALSE(user::view_window(sys(), child));
  EXPECT_FALSE(user::view_window(sys(), nullptr));
  EXPECT_FALSE(user::view_window(sys(), GetDesktopWindow()));
}

TEST_F(WindowViews, FirstVisibleOfAClassIgnoresCaseAndHiddenWindows) {
  register_class(L"Bar");
  // Top to bottom: hidden bar, other, shown bar, lower bar.
  make(L"lower bar", WS_VISIBLE, 0, 0, 240, 26, nullptr, 0, L"Bar");
  HWND shown = make(L"shown bar", WS_VISIBLE, 0, 0, 240, 26, nullptr, 0, L"Bar");
  make(L"other", WS_VISIBLE, 0, 0, 240, 26, nullptr, WS_EX_TOPMOST);
  make(L"hidden bar", 0, 0, 0, 240, 26, nullptr, WS_EX_TOPMOST, L"Bar");
  const std::vector<user::WindowView> windows = user::view_windows(sys());
  const user::WindowView* found = user::first_visible(windows, L"bAR");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->handle, shown);
  EXPECT_EQ(user::first_visible(windows, L"Missing"), nullptr);
}

TEST_F(WindowViews, VisibleChildrenByTextOrWithoutMnemonics) {
  HWND box = make(L"OK", WS_VISIBLE, 0, 26, 200, 200);  // a title never matches
  HWND group = make(L"group", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, box, 0, L"STATIC");
  HWND nested = make(L"&OK", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, group);
  HWND plain = make(L"OK", WS_CHILD | WS_VISIBLE, 50, 0, 40, 20, box);
  make(L"OK", WS_CHILD, 100, 0, 40, 20, box);  // hidden
  HWND hidden_parent = make(L"panel", WS_CHILD, 0, 100, 200, 100, box, 0, L"STATIC");
  make(L"OK", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, hidden_parent);
  HWND ampersand = make(L"Salt && &Pepper", WS_CHILD | WS_VISIBLE, 0, 50, 90, 20, box);
  const std::vector<user::WindowView> windows = user::view_windows(sys());
  struct Case {
    const wchar_t* text;
    std::vector<HWND> expected;
  };
  for (const Case& c : {Case{L"OK", {plain, nested}}, Case{L"&OK", {nested}},
                        Case{L"Salt & Pepper", {ampersand}}, Case{L"Salt && &Pepper", {ampersand}},
                        Case{L"Salt &Pepper", {}}, Case{L"group", {group}}, Case{L"panel", {}}}) {
    std::vector<HWND> found;
    for (const user::WindowView* w : user::visible_children_with_text(windows, c.text))
      found.push_back(w->handle);
    std::sort(found.begin(), found.end());
    std::vector<HWND> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << narrow(c.text);
  }
}

}  // namespace
}  // namespace user_test
