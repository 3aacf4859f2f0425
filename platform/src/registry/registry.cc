// The registry tree behind the device calls: handles, keys, values, and the
// write-back to the registry file when a handle that changed something is
// closed.
#include "registry/registry.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <optional>

#include "kernel/host_error.h"
#include "kernel/host_file.h"
#include "registry/key_tree.h"
#include "registry/text_format.h"

namespace registry {
namespace {

// The predefined roots are four consecutive handle values in the order of kRoots, so subtracting
// this gives the index: 0x80000002 is roots_[2].
constexpr ULONG_PTR kFirstRoot = 0x80000000u;

// Handle values are unique across every registry of the process, so a
// handle of a registry that was replaced never names a key of the new one.
std::atomic<ULONG_PTR> g_next_handle{0x10000};

// Does not own the registry; the RegistryScope that set it does.
std::atomic<Registry*> g_installed{nullptr};

// A null name and an empty one mean the same: the default value, or for a path the key itself.
std::wstring_view name_or_default(LPCWSTR name) {
  return name == nullptr ? std::wstring_view() : std::wstring_view(name);
}

}  // namespace

// Roots have no parent, which is where depth_of() stops counting.
Registry::Registry() {
  for (int i = 0; i < 4; ++i) {
    roots_[i] = std::make_shared<Key>();
    roots_[i]->name = kRoots[i].full;
  }
}

// The device's end: what is still waiting for a handle to close is
// written now.
Registry::~Registry() {
  // The host flushes before the end and says what failed; a change since
  // then has nobody left to be told of its failure.
  static_cast<void>(flush());
}

// An unchanged tree costs no write. After a failure dirty_ stays set, which is what lets a later
// call try again.
kernel::Status Registry::flush() {
  Lock lock(mutex_);
  return dirty_ ? persist(lock) : kernel::Status();
}

kernel::Result<std::unique_ptr<Registry>> Registry::load(const std::string& path) {
  const kernel::Result<std::optional<std::string>> text =
      kernel::read_file(path, kernel::kMaxRecordFile);
  if (!text) return text.error().within(path + ": cannot read");
  auto registry = std::make_unique<Registry>();
  registry->path_ = path;
  if (!*text) return registry;  // no file yet
  // If parsing fails, the half-filled registry is destroyed here. Its destructor flushes, but
  // dirty_ is still false, so the file that did not parse is not overwritten.
  if (kernel::Status parsed = parse_file(**text, path, registry->roots_); !parsed)
    return parsed.error();
  return registry;
}

void Registry::fail_writes(int host_errno) {
  Lock lock(mutex_);
  injected_errno_ = host_errno;
}

// Resolves a root by its number and anything else through handles_. The Lock parameter is not
// used; it makes callers show that they hold the mutex. An unknown handle and a live handle on a
// deleted key give different errors.
std::shared_ptr<Key> Registry::key_for(const Lock&, HKEY key, LONG* error) {
  const auto value = reinterpret_cast<ULONG_PTR>(key);
  std::shared_ptr<Key> found;
  if (value >= kFirstRoot && value < kFirstRoot + 4) {
    found = roots_[value - kFirstRoot];
  } else if (auto it = handles_.find(value); it != handles_.end()) {
    found = it->second.key;
  }
  if (!found) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (found->deleted) {
    *error = ERROR_KEY_DELETED;
    return nullptr;
  }
  return found;
}

// The handle shares ownership of the key, so the key outlives its removal from the tree until the
// handle is closed. It starts unchanged, so closing it after reads alone writes nothing.
HKEY Registry::new_handle(const Lock&, std::shared_ptr<Key> key) {
  const ULONG_PTR value = g_next_handle.fetch_add(4);
  handles_.emplace(value, Handle{std::move(key), false});
  return reinterpret_cast<HKEY>(value);
}

// Expects the caller to hold the mutex through the write, so the file is one consistent state of
// the tree. It does not look at dirty_: the console changes the tree and calls this without
// setting the flag.
kernel::Status Registry::persist(const Lock&) {
  if (path_.empty()) {
    dirty_ = false;
    return {};
  }
  const std::string what = "cannot write " + path_;
  // Returns before the file is touched and leaves dirty_ as it was, so the callers' undo and retry
  // paths run as for a real failure.
  if (injected_errno_ != 0) return kernel::Error::from_errno(injected_errno_, what, true);
  // The whole tree is written, including changes made through other handles that are still open.
  const kernel::Status written = kernel::write_file_atomically(path_, format_file(roots_), 0600);
  ++writes_;
  if (!written) return written.error().within(what);
  dirty_ = false;
  return {};
}

bool Registry::is_root(HKEY key) {
  const auto value = reinterpret_cast<ULONG_PTR>(key);
  return value >= kFirstRoot && value < kFirstRoot + 4;
}

// Two flags work together: dirty_ says the file is behind the tree, the handle's own flag says
// that closing this handle should write. A root has no entry in handles_, so for it just dirty_
// would be set.
void Registry::changed_through(const Lock&, HKEY key) {
  dirty_ = true;
  if (auto it = handles_.find(reinterpret_cast<ULONG_PTR>(key)); it != handles_.end())
    it->second.changed = true;
}

// Opens the path, creating whatever is missing, and returns a handle to its last key. Arguments
// and names are checked before the lock is taken, and the depth before the first key is added, so
// a refused call leaves the tree unchanged.
LONG Registry::create_key(HKEY key, LPCWSTR sub_key, DWORD options, PHKEY result,
                          LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (sub_key == nullptr || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring_view> names;
  LONG error = ERROR_SUCCESS;
  if (!split_key_path(sub_key, &names, &error)) return error;

  Lock lock(mutex_);
  std::shared_ptr<Key> current = key_for(lock, key, &error);
  if (!current) return error;
  // Under a key at depth 510, two more names reach 512 and pass; three would reach 513 and are
  // refused.
  if (depth_of(*current) + names.size() > kMaxKeyDepth) return ERROR_BAD_PATHNAME;
  std::shared_ptr<Key> first_created;
  for (std::wstring_view name : names) {
    std::shared_ptr<Key> next = current->find(name);
    if (!next) {
      next = current->add(std::wstring(name));
      if (!first_created) first_created = next;
    }
    current = std::move(next);
  }
  // The new keys reach the file when the handle that made them is closed.
  *result = new_handle(lock, std::move(current));
  // The change is noted on the new handle, not on `key`. So even a key created directly under a
  // root, which is never closed, gets written when the caller closes *result.
  if (first_created) changed_through(lock, *result);
  if (disposition != nullptr)
    *disposition = first_created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// A null or empty sub_key opens a second handle on the same key, with a change flag of its own.
LONG Registry::open_key(HKEY key, LPCWSTR sub_key, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::wstring_view> names;
  LONG error = ERROR_SUCCESS;
  if (!split_key_path(name_or_default(sub_key), &names, &error)) return error;

  Lock lock(mutex_);
  std::shared_ptr<Key> current = key_for(lock, key, &error);
  if (!current) return error;
  // The handle is made after the whole walk has succeeded, so a missing name leaves *result null
  // and nothing to close.
  for (std::wstring_view name : names) {
    current = current->find(name);
    if (!current) return ERROR_FILE_NOT_FOUND;
  }
  *result = new_handle(lock, std::move(current));
  return ERROR_SUCCESS;
}

// Serves both to ask for the size (data null) and to read. A missing value leaves *type and *size
// untouched.
LONG Registry::query_value(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  Lock lock(mutex_);
  LONG error = ERROR_SUCCESS;
  const std::shared_ptr<Key> current = key_for(lock, key, &error);
  if (!current) return error;
  const auto it = current->values.find(name_or_default(name));
  if (it == current->values.end()) return ERROR_FILE_NOT_FOUND;
  const Value& value = it->second;
  const auto needed = static_cast<DWORD>(value.data.size());
  // Set before the size is checked, so a caller told ERROR_MORE_DATA already knows the type.
  if (type != nullptr) *type = value.type;
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  // Nothing is copied in part: for a 12-byte value and a *size of 8, the buffer stays as it was
  // and *size becomes 12.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (needed > 0) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// A change through an ordinary handle waits for that handle to close; a change on a root is
// written before returning and undone if the write fails.
LONG Registry::set_value(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  if ((data == nullptr && size > 0) || (type == REG_DWORD && size != sizeof(DWORD)))
    return ERROR_INVALID_PARAMETER;
  const std::wstring_view value_name = name_or_default(name);
  if (const kernel::Status checked = check_value_name(value_name); !checked)
    return static_cast<LONG>(checked.error().code());
  // The caller's bytes are copied before the lock is taken, keeping the allocation out of the
  // locked part.
  Value value;
  value.type = type;
  if (size > 0) value.data.assign(data, data + size);

  Lock lock(mutex_);
  LONG error = ERROR_SUCCESS;
  const std::shared_ptr<Key> current = key_for(lock, key, &error);
  if (!current) return error;
  auto it = current->values.find(value_name);
  if (it != current->values.end() && it->second == value)
    return ERROR_SUCCESS;  // nothing changes, nothing is written
  std::optional<Value> old;
  if (it != current->values.end()) {
    // Kept for the undo on a root; for an ordinary handle it is simply dropped.
    old = std::move(it->second);
    it->second = std::move(value);
  } else {
    it = current->values.emplace(std::wstring(value_name), std::move(value)).first;
  }
  if (!is_root(key)) {
    // Written when this handle is closed, with the rest of its changes.
    changed_through(lock, key);
    return ERROR_SUCCESS;
  }
  // A root is never closed: a change made on it is written at once.
  dirty_ = true;
  // Only this call's value is undone. Changes waiting on other handles stay in the tree and are
  // written later.
  if (const kernel::Status written = persist(lock); !written) {
    if (old) {
      it->second = std::move(*old);
    } else {
      current->values.erase(it);
    }
    return static_cast<LONG>(written.error().code());
  }
  return ERROR_SUCCESS;
}

// The handle is gone even when the write fails. The changes stay in the tree with dirty_ set, so a
// later flush or another write can still save them.
LONG Registry::close_key(HKEY key) {
  if (is_root(key)) return ERROR_SUCCESS;
  Lock lock(mutex_);
  const auto it = handles_.find(reinterpret_cast<ULONG_PTR>(key));
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  // Copied out first because erasing the entry invalidates the iterator.
  const bool changed = it->second.changed;
  handles_.erase(it);
  // Another handle's close, or the console, may have written it already.
  if (!changed || !dirty_) return ERROR_SUCCESS;
  if (const kernel::Status written = persist(lock); !written)
    return static_cast<LONG>(written.error().code());
  return ERROR_SUCCESS;
}

int Registry::writes() {
  Lock lock(mutex_);
  return writes_;
}

RegistryScope::RegistryScope() : RegistryScope(std::make_unique<Registry>()) {}

// registry_ is declared before previous_ and so is initialized first; the exchange relies on that
// order to publish the new pointer.
RegistryScope::RegistryScope(std::unique_ptr<Registry> registry)
    : registry_(std::move(registry)), previous_(g_installed.exchange(registry_.get())) {
  assert(registry_ != nullptr);
}

// The previous pointer is restored before registry_ is destroyed, so installed() no longer returns
// this registry during its last flush. Scopes must end in the reverse order of their creation, or
// a stale pointer would be put back.
RegistryScope::~RegistryScope() { g_installed.store(previous_); }

// The pointer is good only while the scope that installed it lives.
Registry* installed() { return g_installed.load(std::memory_order_acquire); }

}  // namespace registry
