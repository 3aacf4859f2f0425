// Views of the windows for readers outside the window system, and the
// window list the console prints from them.
#include "user/window_view.h"

#include <cstdio>
#include <cwchar>

#include "kernel/utf8.h"
#include "user/window_system.h"

namespace user {
namespace {

// Under the kernel lock.
WindowView view_of(const WindowSystem& sys, const Window* w) {
  // Everything is copied, whole subtree included, so the view stays usable after the lock is
  // released and the windows have changed.
  WindowView view;
  view.handle = w->handle;
  view.class_name = w->cls->name;
  view.text = w->text;
  view.rect = sys.screen_rect(w);
  view.visible_client = sys.visible_client(w);
  view.visible = sys.visible(w);
  view.enabled = (w->style & WS_DISABLED) == 0;
  view.topmost = w->topmost();
  view.child = w->child();
  view.children.reserve(w->children.size());
  for (const Window* c : w->children) view.children.push_back(view_of(sys, c));
  return view;
}

// A & is dropped and the character after it kept as it is: "&File" gives "File" and "A && B" gives
// "A & B". A & at the very end stays.
std::wstring without_mnemonics(std::wstring_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

void add_with_text(const WindowView& w, std::wstring_view text,
                   std::vector<const WindowView*>& out) {
  // Top-level windows never match themselves, only their descendants. The text may be given with
  // or without its mnemonic marks.
  if (w.child && w.visible && (w.text == text || without_mnemonics(w.text) == text))
    out.push_back(&w);
  for (const WindowView& c : w.children) add_with_text(c, text, out);
}

// A window text for the list: quotes and backslashes escaped, control
// characters as the console escapes its replies (\n, \t, \xHH), so that
// each window stays on one line and a title of several lines is kept whole.
std::string quoted_text(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    const uint32_t u = static_cast<uint32_t>(c);
    if (c == L'"' || c == L'\\') {
      escaped += L'\\';
      escaped += c;
    } else if (c == L'\n') {
      escaped += L"\\n";
    } else if (c == L'\r') {
      escaped += L"\\r";
    } else if (c == L'\t') {
      escaped += L"\\t";
    } else if (u < 0x20 || u == 0x7F) {
      wchar_t hex[8];
      // Escape (0x1B) becomes \x1B, four characters and the terminator, which fits the buffer.
      std::swprintf(hex, 8, L"\\x%02X", u);
      escaped += hex;
    } else {
      escaped += c;
    }
  }
  return kernel::narrow(escaped);
}

// Only the numbers and flags go through the fixed buffer. The class name and title are appended
// directly, so a long title is not cut off.
void list_window(const WindowView& w, int depth, std::string& out) {
  char line[160];
  std::snprintf(line, sizeof line, "%*s0x%08llx ", depth * 2, "",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w.handle)));
  out += line;
  out += quoted_text(w.class_name) + " \"" + quoted_text(w.text) + "\"";
  std::snprintf(line, sizeof line, " %d,%d,%d,%d %s%s\n", w.rect.left, w.rect.top, w.rect.right,
                w.rect.bottom, w.visible ? "visible" : "hidden", w.topmost ? " topmost" : "");
  out += line;
  for (const WindowView& c : w.children) list_window(c, depth + 1, out);
}

}  // namespace

bool WindowView::is(std::wstring_view name) const {
  return fold_case(class_name) == fold_case(std::wstring(name));
}

// One lock covers the whole walk, so the views show a single moment. The caller must not hold the
// kernel lock already, as the mutex is not recursive.
std::vector<WindowView> view_windows(WindowSystem& sys) {
  std::lock_guard<std::mutex> lock(sys.mutex());
  std::vector<WindowView> views;
  views.reserve(sys.desktop()->children.size());
  for (const Window* w : sys.desktop()->children) views.push_back(view_of(sys, w));
  return views;
}

std::optional<WindowView> view_window(WindowSystem& sys, HWND hwnd) {
  std::lock_guard<std::mutex> lock(sys.mutex());
  const Window* w = sys.find(hwnd);
  // The desktop has a handle but is treated as no window here.
  if (!w || w == sys.desktop()) return std::nullopt;
  return view_of(sys, w);
}

std::optional<PaintView> last_paint(WindowSystem& sys, HWND hwnd) {
  std::lock_guard<std::mutex> lock(sys.mutex());
  const Window* w = sys.find(hwnd);
  if (!w || w->destroyed || w == sys.desktop()) return std::nullopt;
  // A window that has not painted yet gives its initial PaintView, not nullopt.
  return w->painted;
}

// Looks at the given windows only, not their children, and returns the first in list order. The
// pointer leads into `windows` and lasts only as long as that vector is unchanged.
const WindowView* first_visible(const std::vector<WindowView>& windows, std::wstring_view name) {
  for (const WindowView& w : windows)
    if (w.visible && w.is(name)) return &w;
  return nullptr;
}

// Searches depth first, each window before its children. The pointers lead into `windows`, which
// must outlive them.
std::vector<const WindowView*> visible_children_with_text(const std::vector<WindowView>& windows,
                                                          std::wstring_view text) {
  std::vector<const WindowView*> found;
  for (const WindowView& w : windows) add_with_text(w, text, found);
  return found;
}

std::string WindowSystem::window_list() {
  std::string out;
  // The lock is held only while the views are made; the text is formatted from the copies.
  for (const WindowView& w : view_windows(*this)) list_window(w, 0, out);
  return out;
}

}  // namespace user
