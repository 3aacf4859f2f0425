// The program's resources: a parsed .res held as a module, and the scope
// that installs it as the program's module for the device calls
// (GetModuleHandleW(nullptr), FindResourceW, LoadStringW...).
//
// A Module is immutable once loaded, so any thread may read it while it is
// installed. Install and uninstall happen while no device call runs (start
// of the host, or around a test).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/types.h"
#include "resources/res_file.h"

namespace resources {

class Module {
 public:
  // Copies and parses `res`. String tables are decoded here too, so a
  // malformed one is reported at load rather than when a string is asked for.
  static kernel::Result<std::unique_ptr<Module>> load(std::span<const uint8_t> res);

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The handle the program sees as its HINSTANCE / HMODULE.
  HINSTANCE handle() const { return reinterpret_cast<HINSTANCE>(const_cast<Module*>(this)); }

  const std::vector<Entry>& entries() const { return entries_; }

  // The entry of `type` and `name`, in language 1033 if present, else a
  // neutral language, else the first in file order. Null when none; then
  // *type_found (if given) tells whether any entry had the type.
  const Entry* find(const ResourceId& type, const ResourceId& name,
                    bool* type_found = nullptr) const;
  const Entry* find(WORD type, WORD name) const {
    return find(ResourceId::from_ordinal(type), ResourceId::from_ordinal(name));
  }

  // The entry whose data starts at `data` (as LoadResource handed it out),
  // or whose address is `entry` (as FindResourceW handed it out); else null.
  const Entry* entry_by_data(const void* data) const;
  const Entry* entry_by_address(const void* entry) const;

  // String `id` of the string tables, or null when it is absent or empty.
  const std::wstring* string(UINT id) const;

 private:
  Module() = default;
  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
  std::unordered_map<UINT, std::array<std::wstring, 16>> string_blocks_;
};

// Decodes one string-table block: 16 counted UTF-16 strings. The offsets
// an error names count from `base` (the block's place in its file).
kernel::Result<std::array<std::wstring, 16>> decode_string_block(std::span<const uint8_t> data,
                                                                 size_t base = 0);

// Installs a module as the program's for its lifetime; restores the
// previous one after.
class ModuleScope {
 public:
  explicit ModuleScope(std::unique_ptr<Module> module);
  ~ModuleScope();
  ModuleScope(const ModuleScope&) = delete;
  ModuleScope& operator=(const ModuleScope&) = delete;
  Module& get() { return *module_; }

 private:
  std::unique_ptr<Module> module_;
  Module* previous_;
};

// The installed module, or null.
const Module* installed_module();

// The module a device call names: null means the program's. Null when that
// is not an installed module.
const Module* module_for(HINSTANCE instance);

}  // namespace resources
