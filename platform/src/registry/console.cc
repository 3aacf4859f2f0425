// The registry's operations for the host's device console, on the words
// of a console line.
#include <optional>

#include "kernel/utf8.h"
#include "registry/key_tree.h"
#include "registry/registry.h"
#include "registry/text_format.h"

namespace registry {
namespace {

// A console PATH taken apart: root, key names, and the last component.
struct ConsolePath {
  // Stays -1 until a root name matches; after a successful parse it indexes roots_ directly.
  int root = -1;
  std::wstring text;  // the whole path, wide; the views below point into it
  // Empty when the last component sits directly under the root.
  std::vector<std::wstring_view> keys;
  std::wstring_view last;  // value name ("" for a trailing '\')
};

// Faults in the words themselves carry ERROR_INVALID_PARAMETER, which tells them apart from the
// ERROR_FILE_NOT_FOUND of missing().
kernel::Error bad_path(std::string reason) {
  return kernel::Error(ERROR_INVALID_PARAMETER, std::move(reason));
}

// Fills *path (whose views point into its own text: it stays where it is).
kernel::Status parse_path(std::string_view utf8, ConsolePath* path) {
  // The split is made on the path's own copy, path->text, not on a local string, because the views
  // it leaves in *path must outlive this call. For HKCU\Software\App\Title the first separator is
  // at 4, rest is Software\App\Title with its last separator at 12, so keys is Software\App and
  // last is Title.
  if (!kernel::wide_from_utf8(utf8, &path->text)) return bad_path("PATH is not valid UTF-8");
  const std::wstring_view text = path->text;
  const size_t first = text.find(L'\\');
  if (first == std::wstring_view::npos) return bad_path("expected ROOT\\KEY...\\VALUE as PATH");
  path->root = root_index(text.substr(0, first));
  if (path->root < 0)
    return bad_path("unknown root key \"" + kernel::narrow(text.substr(0, first)) + "\"");
  const std::wstring_view rest = text.substr(first + 1);
  const size_t last = rest.rfind(L'\\');
  // With no second separator the rest is the last component: HKCU\Title names something directly
  // under the root and leaves keys empty.
  path->last = last == std::wstring_view::npos ? rest : rest.substr(last + 1);
  const std::wstring_view keys =
      last == std::wstring_view::npos ? std::wstring_view() : rest.substr(0, last);
  LONG error = 0;
  // split_key_path() forgives one trailing separator and accepts an empty path, so both cases are
  // refused here. HKCU\A\\V leaves keys as "A\", and HKCU\\V leaves it empty although a separator
  // was found; without these tests the doubled separator would pass unnoticed.
  if (!keys.empty() || last != std::wstring_view::npos) {
    // Between the root and the last component every name must be there.
    if ((!keys.empty() && keys.back() == L'\\') || !split_key_path(keys, &path->keys, &error) ||
        (path->keys.empty() && last != std::wstring_view::npos))
      return bad_path("bad key name in PATH");
  }
  // Checked before the tree is touched, so set() never starts creating keys that lie too deep.
  if (path->keys.size() > kMaxKeyDepth)
    return bad_path("key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels in PATH");
  if (kernel::Status checked = check_value_name(path->last); !checked)
    return checked.error().within("bad value name in PATH");
  return {};
}

// Walks the key names from the root; null when one is missing.
std::shared_ptr<Key> find_key(const std::shared_ptr<Key>& root,
                              const std::vector<std::wstring_view>& names) {
  // An empty list of names yields the root itself. Nothing is created on the way, unlike the walk
  // in set().
  std::shared_ptr<Key> key = root;
  for (std::wstring_view name : names) {
    key = key->find(name);
    if (!key) return nullptr;
  }
  return key;
}

// Used when PATH is well formed but the tree has nothing there.
kernel::Error missing(const char* what) { return kernel::Error(ERROR_FILE_NOT_FOUND, what); }

}  // namespace

// The path is parsed before the mutex is taken; the lookup and the formatting run under it, since
// the iterator points into the live tree.
kernel::Result<std::string> Registry::get(std::string_view path_text) {
  ConsolePath path;
  if (kernel::Status parsed_path = parse_path(path_text, &path); !parsed_path)
    return parsed_path.error();
  Lock lock(mutex_);
  const std::shared_ptr<Key> key = find_key(roots_[path.root], path.keys);
  if (!key) return missing("no such key");
  const auto it = key->values.find(path.last);
  if (it == key->values.end()) return missing("no such value");
  return kernel::narrow(format_value(it->second));
}

// Works in three stages: both words are parsed without the lock, the tree is changed in memory,
// then the file is written. A failed write undoes the change under the same lock, so other callers
// see either the old tree or the saved new one.
kernel::Status Registry::set(std::string_view path_text, std::string_view value_text) {
  ConsolePath path;
  if (kernel::Status parsed_path = parse_path(path_text, &path); !parsed_path)
    return parsed_path.error();
  std::wstring wide;
  if (!kernel::wide_from_utf8(value_text, &wide)) return bad_path("VALUE is not valid UTF-8");
  // Parsed before any key is created, so a bad VALUE leaves no empty keys behind.
  kernel::Result<Value> parsed = parse_value(wide);
  if (!parsed) return parsed.error().within("bad VALUE");
  Value value = std::move(parsed).value();

  Lock lock(mutex_);
  std::shared_ptr<Key> key = roots_[path.root];
  // The topmost key made by this call. Undoing needs no more than this one: if A exists and
  // HKCU\A\B\C\V is set, B is remembered, and taking B out of A takes C along.
  std::shared_ptr<Key> first_created;
  for (std::wstring_view name : path.keys) {
    std::shared_ptr<Key> next = key->find(name);
    if (!next) {
      next = key->add(std::wstring(name));
      if (!first_created) first_created = next;
    }
    key = std::move(next);
  }
  auto it = key->values.find(path.last);
  // This return cannot leave new keys unsaved: a key created just now has no values, so the lookup
  // would have failed.
  if (it != key->values.end() && it->second == value) return {};
  // Also records which undo applies: a value here means one was replaced, none means one was
  // inserted.
  std::optional<Value> old;
  if (it != key->values.end()) {
    old = std::move(it->second);
    it->second = std::move(value);
  } else {
    it = key->values.emplace(std::wstring(path.last), std::move(value)).first;
  }
  // persist() writes the whole tree, so changes still waiting for a handle to close go out with
  // this one.
  if (kernel::Status written = persist(lock); !written) {
    if (old) {
      it->second = std::move(*old);
    } else {
      key->values.erase(it);
    }
    if (first_created) {
      // The parent link must be used before mark_deleted() clears it. The local shared_ptr keeps
      // the key, and the name passed to erase(), alive after the map lets go of it.
      first_created->parent->subkeys.erase(first_created->name);
      mark_deleted(*first_created);
    }
    return written;
  }
  return {};
}

// A value wins over a sub-key of the same name: the key is considered only when no such value
// exists, so removing both takes two calls.
kernel::Status Registry::remove(std::string_view path_text) {
  ConsolePath path;
  if (kernel::Status parsed_path = parse_path(path_text, &path); !parsed_path)
    return parsed_path.error();
  Lock lock(mutex_);
  const std::shared_ptr<Key> parent = find_key(roots_[path.root], path.keys);
  if (!parent) return missing("no such key");
  if (auto it = parent->values.find(path.last); it != parent->values.end()) {
    // The extracted node keeps name and data together, so a failed write can put back the very
    // same entry without allocating.
    auto node = parent->values.extract(it);
    if (kernel::Status written = persist(lock); !written) {
      parent->values.insert(std::move(node));
      return written;
    }
    return {};
  }
  // Key names are never empty, so a trailing '\' can only have meant the default value.
  if (path.last.empty()) return missing("no such value");
  const std::shared_ptr<Key> key = parent->find(path.last);
  if (!key) return missing("no such value or key");
  // The subtree leaves the map before the write so that the file is formatted without it; the node
  // still owns it in case it has to go back.
  auto node = parent->subkeys.extract(key->name);
  if (kernel::Status written = persist(lock); !written) {
    parent->subkeys.insert(std::move(node));
    return written;
  }
  // Done after the write has succeeded, because marking clears the parent link and flags the whole
  // subtree, which reinserting the node would not restore. Handles still open on these keys now
  // get ERROR_KEY_DELETED.
  mark_deleted(*key);
  return {};
}

std::vector<std::string> Registry::dump() {
  std::string text;
  {
    // The lock covers the formatting alone; cutting the text into lines works on a private copy.
    Lock lock(mutex_);
    text = format_file(roots_);
  }
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    // When no newline is left, end is npos and substr() takes the remainder. "a\n\nb" gives "a",
    // "" and "b": blank lines inside the text are kept, those at the end are dropped below.
    const size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace registry
