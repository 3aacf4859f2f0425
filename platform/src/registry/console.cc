// The registry's text operations for the host's device console.
#include <cstring>
#include <optional>

#include "kernel/utf8.h"
#include "registry/key_tree.h"
#include "registry/registry.h"
#include "registry/text_format.h"

namespace registry {
namespace {

// A console PATH taken apart: root, key names, and the last component.
struct ConsolePath {
  int root = -1;
  std::wstring text;  // the whole path, wide; the views below point into it
  // Views into `text`: a copied or moved ConsolePath could leave them pointing into another
  // object's string, so callers declare one and let parse_path fill it in place.
  std::vector<std::wstring_view> keys;
  std::wstring_view last;  // value name ("" for a trailing '\')
};

// Returns the reason for a refusal, or nullopt with *path filled. `HKCU\A\B` gives root 1, keys
// {A} and last `B`; `HKCU\B` gives no keys, so last belongs to the root itself; `HKCU\A\` gives
// keys {A} and an empty last, the default value of A.
std::optional<std::string> parse_path(std::string_view utf8, ConsolePath* path) {
  if (!kernel::wide_from_utf8(utf8, &path->text)) return "PATH is not valid UTF-8";
  const std::wstring_view text = path->text;
  const size_t first = text.find(L'\\');
  if (first == std::wstring_view::npos) return "expected ROOT\\KEY...\\VALUE as PATH";
  path->root = root_index(text.substr(0, first));
  if (path->root < 0) return "unknown root key \"" + kernel::narrow(text.substr(0, first)) + "\"";
  const std::wstring_view rest = text.substr(first + 1);
  const size_t last = rest.rfind(L'\\');
  path->last = last == std::wstring_view::npos ? rest : rest.substr(last + 1);
  const std::wstring_view keys =
      last == std::wstring_view::npos ? std::wstring_view() : rest.substr(0, last);
  LONG error = 0;
  // split_key_path lets one trailing separator pass, so a doubled one has to be caught here: in
  // `HKCU\A\\B` the keys part is `A\`, refused by its last character, and in `HKCU\\B` it is empty
  // although a separator was found, refused by the test for no keys. The code left in `error` is
  // not used, since the console gives one reason for all of these.
  if (!keys.empty() || last != std::wstring_view::npos) {
    // Between the root and the last component every name must be there.
    if ((!keys.empty() && keys.back() == L'\\') || !split_key_path(keys, &path->keys, &error) ||
        (path->keys.empty() && last != std::wstring_view::npos))
      return std::string("bad key name in PATH");
  }
  if (path->keys.size() > kMaxKeyDepth)
    return "key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels in PATH";
  // The last component is held only to the rules for value names. remove() may also look it up as
  // a key name, where a name no key can have is simply not found.
  if (const char* problem = value_name_problem(path->last))
    return std::string("bad value name in PATH: ") + problem;
  return std::nullopt;
}

// Walks the key names from the root; null when one is missing.
std::shared_ptr<Key> find_key(const std::shared_ptr<Key>& root,
                              const std::vector<std::wstring_view>& names) {
  // With no names the root itself is the result, which is how a path such as `HKCU\B` reaches the
  // root's own values.
  std::shared_ptr<Key> key = root;
  for (std::wstring_view name : names) {
    key = key->find(name);
    if (!key) return nullptr;
  }
  return key;
}

std::string write_failure(const std::string& file, int error) {
  return "cannot write " + file + ": " + std::strerror(error);
}

// Splits off the first word (or "quoted text") of *line.
std::string_view next_word(std::string_view* line) {
  // Works on a copy and stores it back at the end with leading spaces gone, so the caller can test
  // the remainder with empty() to learn whether another word follows.
  std::string_view s = *line;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::string_view word;
  if (!s.empty() && s.front() == '"') {
    // A backslash does not escape the quote here, so a quoted path may end in one: `"HKCU\A B\"
    // "x"` yields the word `HKCU\A B\` and leaves `"x"`. Without a closing quote the word is
    // everything that remains.
    const size_t close = s.find('"', 1);
    word = s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    s.remove_prefix(close == std::string_view::npos ? s.size() : close + 1);
  } else {
    const size_t space = s.find(' ');
    word = s.substr(0, space);
    s.remove_prefix(space == std::string_view::npos ? s.size() : space);
  }
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  *line = s;
  return word;
}

}  // namespace

Reply Registry::get(std::string_view path_text) {
  ConsolePath path;
  if (auto error = parse_path(path_text, &path)) return Reply::failure(*error);
  // Parsing needs no shared state and is done before locking. The lock is then held until the
  // reply is built, because `it` points into the live tree.
  Lock lock(mutex_);
  const std::shared_ptr<Key> key = find_key(roots_[path.root], path.keys);
  if (!key) return Reply::failure("no such key");
  const auto it = key->values.find(path.last);
  if (it == key->values.end()) return Reply::failure("no such value");
  return Reply{true, {kernel::narrow(format_value(it->second))}, {}};
}

// Applies the change to the tree first, then writes the whole file, and undoes the change if the
// write fails, so that a failure reply means neither the value nor any key made on the way to it
// remains. All of it happens under one lock, so no other call sees the intermediate state.
Reply Registry::set(std::string_view path_text, std::string_view value_text) {
  ConsolePath path;
  if (auto error = parse_path(path_text, &path)) return Reply::failure(*error);
  std::wstring wide;
  Value value;
  std::string reason;
  if (!kernel::wide_from_utf8(value_text, &wide)) return Reply::failure("VALUE is not valid UTF-8");
  if (!parse_value(wide, &value, &reason)) return Reply::failure("bad VALUE: " + reason);

  Lock lock(mutex_);
  std::shared_ptr<Key> key = roots_[path.root];
  // The topmost key created by this call. Everything created after it lies beneath it, so taking
  // this one out undoes them all.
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
  // An equal value ends the call before any write. Keys cannot have been created in that case, as
  // a new key holds no values and the lookup would have failed.
  if (it != key->values.end() && it->second == value) return Reply{};
  std::optional<Value> old;
  if (it != key->values.end()) {
    old = std::move(it->second);
    it->second = std::move(value);
  } else {
    it = key->values.emplace(std::wstring(path.last), std::move(value)).first;
  }
  // The whole tree goes out, including changes made through handles that are still open.
  if (const int error = persist(lock)) {
    if (old) {
      it->second = std::move(*old);
    } else {
      key->values.erase(it);
    }
    if (first_created) {
      // first_created still owns the key after the erase, so mark_deleted can walk the detached
      // subtree. The parent link must be used before that call, which clears it.
      first_created->parent->subkeys.erase(first_created->name);
      mark_deleted(*first_created);
    }
    return Reply::failure(write_failure(path_, error));
  }
  return Reply{};
}

// A value wins over a key of the same name: with both a value and a sub-key `B` under A, the first
// removal of `HKCU\A\B` takes the value and a second one takes the key with its subtree.
Reply Registry::remove(std::string_view path_text) {
  ConsolePath path;
  if (auto error = parse_path(path_text, &path)) return Reply::failure(*error);
  Lock lock(mutex_);
  const std::shared_ptr<Key> parent = find_key(roots_[path.root], path.keys);
  if (!parent) return Reply::failure("no such key");
  if (auto it = parent->values.find(path.last); it != parent->values.end()) {
    // Extracting the map node keeps name and value intact outside the tree, so a failed write is
    // undone by inserting the same node again, with nothing copied.
    auto node = parent->values.extract(it);
    if (const int error = persist(lock)) {
      parent->values.insert(std::move(node));
      return Reply::failure(write_failure(path_, error));
    }
    return Reply{};
  }
  // An empty last component can only mean the default value, so it never goes on to the key
  // lookup. This is also why `HKCU\` cannot remove a root.
  if (path.last.empty()) return Reply::failure("no such value");
  const std::shared_ptr<Key> key = parent->find(path.last);
  if (!key) return Reply::failure("no such value or key");
  auto node = parent->subkeys.extract(key->name);
  // The file is written while the key is detached but not yet marked. If the write fails, the node
  // goes back and open handles on the subtree work as before; only after success does mark_deleted
  // make them fail.
  if (const int error = persist(lock)) {
    parent->subkeys.insert(std::move(node));
    return Reply::failure(write_failure(path_, error));
  }
  mark_deleted(*key);
  return Reply{};
}

Reply Registry::dump() {
  std::string text;
  {
    // The lock covers only the formatting; the text is then a private copy and is cut into lines
    // without holding up other calls.
    Lock lock(mutex_);
    text = format_file(roots_);
  }
  Reply reply;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // A last line without a newline is kept as well, since substr with npos takes all that is
    // left.
    reply.lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  while (!reply.lines.empty() && reply.lines.back().empty()) reply.lines.pop_back();
  return reply;
}

Reply Registry::command(std::string_view arguments) {
  std::string_view rest = arguments;
  // Trimming the end first lets the rest.empty() tests below reject extra words without tripping
  // over a line ending.
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r' || rest.back() == '\n'))
    rest.remove_suffix(1);
  const std::string_view verb = next_word(&rest);
  if (verb == "dump" && rest.empty()) return dump();
  const std::string_view path = next_word(&rest);
  // An empty path, whether absent or written as `""`, falls through to the usage line, as do an
  // unknown verb, `set` without a value and extra words after `get`, `delete` or `dump`. For `set`
  // everything after the path is the value, so it may hold spaces without quotes around the whole.
  if (!path.empty()) {
    if (verb == "get" && rest.empty()) return get(path);
    if (verb == "delete" && rest.empty()) return remove(path);
    if (verb == "set" && !rest.empty()) return set(path, rest);
  }
  return Reply::failure("usage: registry get PATH | set PATH VALUE | delete PATH | dump");
}

}  // namespace registry
