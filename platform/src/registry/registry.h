// The device registry as the host, its console and the tests see it.
//
// A Registry is the whole tree of keys and values. One is installed at a
// time (RegistryScope); the calls of device/registry.h work on that one. A
// registry loaded from a file writes the whole tree back to that file,
// atomically (a new file renamed into place), as a handheld's registry
// flushes: a program's changes through a key handle are written when that
// handle is closed, so a group of writes lands as one; a change made on a
// predefined root, and every console change, is written before its call
// returns; and whatever is still unwritten is written by flush() and at
// the registry's end. Nothing is written when nothing changed. An
// in-memory registry keeps everything in memory.
//
// The file is readable text:
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Tarnwick\Kestrune]
//   "Threshold"=dword:00000007
//   "Title"="Battery \"low\"\n"
//   @=hex:01,02
//   "Paths"=hex(7):61,00,00,00,00,00,00,00,00,00,00,00
// A key has a section of its own when it holds values or has no sub-keys;
// the keys on the way to it exist by being named in its path. Keys nest at
// most kMaxKeyDepth (512) levels below their root.
// A string value is written as "text" when it is exactly one terminated
// string; otherwise, and for every type without a notation of its own, as
// hex(N): with N the type in hexadecimal. Quoted text escapes \\ \" \n \r \t
// and \x{H} (any other control character, or a character that is not
// Unicode). Lines starting with ';' are comments. A UTF-8 byte-order mark
// before REGEDIT4, as editors write one, is read past; the file is written
// without it, as every loader reads it.
//
// Every member is thread-safe: one mutex makes each call atomic.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/registry.h"
#include "kernel/error.h"

namespace registry {

struct Key;
class Registry;

class Registry {
 public:
  // An empty registry kept in memory only.
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Reads the registry file at `path` (UTF-8 text as above). A missing file
  // is an empty registry; the file is created by the first change. A file
  // that cannot be read (the errno's code) or does not parse (ERROR_BADDB)
  // fails, left as it is, with one line naming the file:
  // "DIR/registry.reg:12: expected '=' after the value name", or
  // "DIR/registry.reg: cannot read: ...".
  static kernel::Result<std::unique_ptr<Registry>> load(const std::string& path);

  // The file this registry is kept in; empty for an in-memory one.
  const std::string& path() const { return path_; }

  // Console operations, on the words of a console line. PATH is a root
  // (HKCU, HKLM, HKCR, HKU or the full HKEY_... name), then key names, then
  // a value name, joined by '\'; a trailing '\' names the key's default
  // value. VALUE is one value in the file's notation: dword:00000007,
  // "text" (quotes and escapes as the file writes them), hex:01,02,
  // hex(N):... A failure's line says what is wrong ("no such key", "bad
  // VALUE: ...", "cannot write FILE: ...").
  // get: the value in that notation.
  kernel::Result<std::string> get(std::string_view path);
  // set: creates missing keys on the way. The file is written before it
  // returns (with any change still waiting for a handle).
  kernel::Status set(std::string_view path, std::string_view value);
  // remove: the value PATH names or, when there is none, the key PATH names
  // with its whole subtree. Roots cannot be removed.
  kernel::Status remove(std::string_view path);
  // dump: the whole tree as the file writes it (changes still waiting
  // for a handle to close included), a line each.
  std::vector<std::string> dump();

  // Writes the file now if anything is unwritten. A failed write ("cannot
  // write DIR/registry.reg: No space left on device", the errno's code)
  // keeps the changes, to be written by a later flush.
  kernel::Status flush();

  // Test seams. While `host_errno` is not 0, every write of the file fails
  // with it (as if the write had), standing in for a full or failing disk.
  void fail_writes(int host_errno);
  // How many times the file has been written.
  int writes();

  // The calls of device/registry.h, on this registry. Same contracts;
  // create_key refuses a key deeper than kMaxKeyDepth (ERROR_BAD_PATHNAME).
  LONG create_key(HKEY key, LPCWSTR sub_key, DWORD options, PHKEY result, LPDWORD disposition);
  LONG open_key(HKEY key, LPCWSTR sub_key, PHKEY result);
  LONG query_value(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size);
  LONG set_value(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size);
  LONG close_key(HKEY key);

 private:
  using Lock = std::unique_lock<std::mutex>;

  struct Handle {
    std::shared_ptr<Key> key;
    bool changed = false;  // something was changed through it: closing it writes
  };

  // Whether `key` is one of the four predefined roots.
  static bool is_root(HKEY key);
  // The key behind a handle, or null (with the error in *error).
  std::shared_ptr<Key> key_for(const Lock& lock, HKEY key, LONG* error);
  HKEY new_handle(const Lock& lock, std::shared_ptr<Key> key);
  // Notes a change made through `key`, to be written when it is closed.
  void changed_through(const Lock& lock, HKEY key);
  // Writes the tree to the file (nothing for an in-memory registry), failing
  // as flush() does. Clears dirty_ when written.
  kernel::Status persist(const Lock& lock);

  std::mutex mutex_;
  std::string path_;
  int injected_errno_ = 0;
  int writes_ = 0;
  bool dirty_ = false;  // the tree holds changes the file does not
  std::shared_ptr<Key> roots_[4];  // classes root, current user, local machine, users
  std::unordered_map<ULONG_PTR, Handle> handles_;
};

// Installs a registry for its lifetime; the previous one comes back after.
class RegistryScope {
 public:
  // A fresh in-memory registry.
  RegistryScope();
  explicit RegistryScope(std::unique_ptr<Registry> registry);
  ~RegistryScope();
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;
  Registry& get() { return *registry_; }

 private:
  std::unique_ptr<Registry> registry_;
  Registry* previous_;
};

// The installed registry, or null.
Registry* installed();

}  // namespace registry
