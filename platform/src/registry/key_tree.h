// The registry's tree: keys own their sub-keys and values. Guarded by the
// owning Registry's mutex.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/registry.h"
#include "kernel/error.h"

namespace registry {

// Case-insensitive order of names (simple Unicode upper-casing), usable with
// string views so that a lookup allocates nothing.
wchar_t fold_case(wchar_t c);
int compare_names(std::wstring_view a, std::wstring_view b);
struct NameLess {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const {
    return compare_names(a, b) < 0;
  }
};

struct Value {
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

struct Key {
  std::wstring name;  // as created
  Key* parent = nullptr;  // weak link upward; null for a root or a deleted key
  bool deleted = false;
  std::map<std::wstring, std::shared_ptr<Key>, NameLess> subkeys;  // by name
  std::map<std::wstring, Value, NameLess> values;  // by name, "" the default

  // The sub-key `name`, or null.
  std::shared_ptr<Key> find(std::wstring_view name) const {
    auto it = subkeys.find(name);
    return it == subkeys.end() ? nullptr : it->second;
  }
  // Adds a new sub-key (none of that name may exist).
  std::shared_ptr<Key> add(std::wstring name) {
    auto key = std::make_shared<Key>();
    key->name = name;
    key->parent = this;
    subkeys.emplace(std::move(name), key);
    return key;
  }
};

// How deep keys may nest below their root. Deeper paths are refused when a
// key is created and when a file is loaded, so the writer can always write
// back what the loader took.
inline constexpr size_t kMaxKeyDepth = 512;
// How long a value name may be, in characters.
inline constexpr size_t kMaxValueName = 16383;

// The number of keys from the root down to `key` (a root is 0).
size_t depth_of(const Key& key);

// Whether `name` can name a value: ERROR_INVALID_PARAMETER, saying why,
// when it holds a null character (which no caller's string can carry) or
// is too long.
kernel::Status check_value_name(std::wstring_view name);

// Marks `key`, already taken out of its parent, and its subtree deleted.
void mark_deleted(Key& key);

// The roots in file order, with their full and short names.
struct RootName {
  const wchar_t* full;
  const wchar_t* short_name;
  ULONG_PTR handle;
};
inline constexpr RootName kRoots[4] = {
    {L"HKEY_CLASSES_ROOT", L"HKCR", 0x80000000u},
    {L"HKEY_CURRENT_USER", L"HKCU", 0x80000001u},
    {L"HKEY_LOCAL_MACHINE", L"HKLM", 0x80000002u},
    {L"HKEY_USERS", L"HKU", 0x80000003u},
};
// The index in kRoots of a root named by its full or short name, or -1.
int root_index(std::wstring_view name);

// Splits a key path into names. False for an empty name (one trailing
// separator is allowed) or a name that is too long or holds a control
// character or a code that is not Unicode; *error then says which (ERROR_BAD_PATHNAME,
// ERROR_INVALID_NAME).
bool split_key_path(std::wstring_view path, std::vector<std::wstring_view>* names, LONG* error);

}  // namespace registry
