/*
 * Supplies the naming rules that the key and value maps and the path parsers share. Names are
 * ordered by comparing folded characters, so a lookup ignores case while the stored spelling stays
 * as created. Paths are cut into views of the caller's text and checked name by name before the
 * tree is walked. Deletion is a flag set on a detached subtree, because open handles can keep its
 * keys alive.
 */
#include "registry/key_tree.h"

#include <locale.h>
#include <wctype.h>

namespace registry {
namespace {

// Counted for one name, not for the whole path.
constexpr size_t kMaxKeyName = 255;

// Upper-casing follows the C.UTF-8 character tables, never the host's
// locale, so that the order of names is the same on every host.
locale_t case_locale() {
  // Created once, on first use, and kept until the process ends.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

// ASCII is folded by arithmetic, without the locale: 'a' (97) becomes 'A' (65). If the locale
// could not be created, other characters stay as they are and so compare case-sensitively.
wchar_t fold_case(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  static const locale_t locale = case_locale();
  if (locale == static_cast<locale_t>(0) || c > 0x10FFFF) return c;
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
}

// Folds only where the characters differ. "Key" against "KEYS" matches for three characters, then
// the shorter name sorts first and the result is -1.
int compare_names(std::wstring_view a, std::wstring_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    // Compared as unsigned so that the order does not depend on whether wchar_t is signed.
    const auto x = static_cast<uint32_t>(fold_case(a[i]));
    const auto y = static_cast<uint32_t>(fold_case(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Not for deleted keys, whose parent links no longer lead to a root.
size_t depth_of(const Key& key) {
  size_t depth = 0;
  for (const Key* k = key.parent; k != nullptr; k = k->parent) ++depth;
  return depth;
}

kernel::Status check_value_name(std::wstring_view name) {
  if (name.find(L'\0') != std::wstring_view::npos)
    return kernel::Error(ERROR_INVALID_PARAMETER, "value name holds a null character");
  if (name.size() > kMaxValueName)
    return kernel::Error(ERROR_INVALID_PARAMETER, "value name is too long");
  return {};
}

void mark_deleted(Key& key) {
  key.parent = nullptr;
  // Handles may still hold any key of the subtree: mark every one.
  std::vector<Key*> pending{&key};
  // A list instead of recursion keeps stack use flat for deep trees. Keys below the top keep their
  // parent pointers, which may outlive the parent, so `deleted` must be tested before following
  // them.
  while (!pending.empty()) {
    Key* k = pending.back();
    pending.pop_back();
    k->deleted = true;
    for (auto& [name, child] : k->subkeys) pending.push_back(child.get());
  }
}

// Case is ignored, so "hkcu" gives 1.
int root_index(std::wstring_view name) {
  for (int i = 0; i < 4; ++i) {
    if (compare_names(name, kRoots[i].full) == 0 || compare_names(name, kRoots[i].short_name) == 0)
      return i;
  }
  return -1;
}

// The views point into `path`, which must outlive them. "A\B\" gives A and B, "A\\B" fails on its
// empty middle name, and "" or "\" succeeds with no names, meaning the starting key itself. After
// a failure *names may hold the names before the bad one.
bool split_key_path(std::wstring_view path, std::vector<std::wstring_view>* names, LONG* error) {
  names->clear();
  if (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(L'\\', start);
    const std::wstring_view name =
        path.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    if (name.empty()) {
      *error = ERROR_BAD_PATHNAME;
      return false;
    }
    if (name.size() > kMaxKeyName) {
      *error = ERROR_INVALID_NAME;
      return false;
    }
    for (wchar_t c : name) {
      // The file holds key names as plain UTF-8 between brackets.
      const auto u = static_cast<uint32_t>(c);
      if (u < 0x20 || u == 0x7f || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
        *error = ERROR_INVALID_NAME;
        return false;
      }
    }
    names->push_back(name);
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace registry
