#include "resources/module.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <mutex>
#include <string>

#include "resources/embedded.h"

namespace resources {
namespace {

std::atomic<Module*> g_installed{nullptr};

struct EmbeddedTable {
  std::mutex mutex;
  std::map<std::string, std::span<const uint8_t>> blobs;
};

// Constructed on first use: registrations run during static initialisation
// in whatever order the linker chose.
EmbeddedTable& embedded_table() {
  static EmbeddedTable table;
  return table;
}

// Ranks languages by preference: lower is better.
int language_rank(WORD language) {
  if (language == kLanguageEnglishUs) return 0;
  if (language == kLanguageNeutral) return 1;
  // The low ten bits hold the primary language: 0x0400 leaves 0 and ranks 2, while 0x0809 leaves 9
  // and ranks 3.
  if ((language & 0x3FF) == 0) return 2;  // neutral primary language, any sublanguage
  return 3;
}

}  // namespace

kernel::Result<std::array<std::wstring, 16>> decode_string_block(std::span<const uint8_t> data,
                                                                 size_t base) {
  std::array<std::wstring, 16> strings;
  Reader reader(data, base);
  for (auto& text : strings) {
    const uint16_t length = reader.u16("string length");
    auto chars = reader.take(size_t{length} * 2, "string runs past the end of the block");
    if (!reader.ok()) return invalid_data(reader.fault());
    std::u16string utf16(length, u'\0');
    for (size_t i = 0; i < length; ++i)
      utf16[i] = static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8));
    // Scripts compiled to keep terminators store them counted; drop them.
    while (!utf16.empty() && utf16.back() == u'\0') utf16.pop_back();
    text = to_wide(utf16);
  }
  return strings;
}

kernel::Result<std::unique_ptr<Module>> Module::load(std::span<const uint8_t> res) {
  std::unique_ptr<Module> module(new Module);
  module->bytes_.assign(res.begin(), res.end());
  auto entries = parse_res(module->bytes_);
  if (!entries) return entries.error();
  module->entries_ = std::move(entries.value());

  // One block per id: the best language, as find() would choose it.
  std::map<UINT, const Entry*> blocks;
  for (const Entry& entry : module->entries_) {
    if (!entry.type.is_ordinal || entry.type.ordinal != kTypeString) continue;
    if (!entry.name.is_ordinal || entry.name.ordinal == 0)
      return invalid_data(
          "string table block " + entry.name.to_string() + " is not a number from 1",
          entry.header_offset);
    auto [it, inserted] = blocks.emplace(entry.name.ordinal, &entry);
    if (!inserted && language_rank(entry.language) < language_rank(it->second->language))
      it->second = &entry;
  }
  for (auto [id, entry] : blocks) {
    auto strings = decode_string_block(entry->data, entry->data_offset);
    if (!strings) return strings.error().within("string table block " + std::to_string(id));
    module->string_blocks_.emplace(id, std::move(strings.value()));
  }
  return module;
}

const Entry* Module::find(const ResourceId& type, const ResourceId& name, bool* type_found) const {
  const Entry* best = nullptr;
  bool any_of_type = false;
  for (const Entry& entry : entries_) {
    if (!entry.type.matches(type)) continue;
    any_of_type = true;
    if (!entry.name.matches(name)) continue;
    if (!best || language_rank(entry.language) < language_rank(best->language)) best = &entry;
  }
  if (type_found) *type_found = any_of_type;
  return best;
}

// The handle comes from the caller, so it is compared as a number and not dereferenced. The
// remainder test refuses an address inside an entry.
const Entry* Module::entry_by_address(const void* entry) const {
  if (entries_.empty()) return nullptr;
  auto address = reinterpret_cast<uintptr_t>(entry);
  auto first = reinterpret_cast<uintptr_t>(entries_.data());
  auto end = reinterpret_cast<uintptr_t>(entries_.data() + entries_.size());
  if (address < first || address >= end || (address - first) % sizeof(Entry) != 0) return nullptr;
  return &entries_[(address - first) / sizeof(Entry)];
}

const Entry* Module::entry_by_data(const void* data) const {
  // Data offsets grow in file order, so the entries are sorted by them.
  auto address = reinterpret_cast<uintptr_t>(data);
  auto base = reinterpret_cast<uintptr_t>(bytes_.data());
  // The end address itself is let through, since an empty last entry's data starts there.
  if (address < base || address > base + bytes_.size()) return nullptr;
  const size_t offset = address - base;
  // A header precedes each entry's data, so no two entries share an offset, even when data is
  // empty.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                             [](const Entry& e, size_t o) { return e.data_offset < o; });
  if (it == entries_.end() || it->data_offset != offset) return nullptr;
  return &*it;
}

const std::wstring* Module::string(UINT id) const {
  if (id > 0xFFFF) return nullptr;
  // Blocks are numbered from 1 with 16 strings each: id 100 is in block 7 at index 4.
  auto it = string_blocks_.find(id / 16 + 1);
  if (it == string_blocks_.end()) return nullptr;
  const std::wstring& text = it->second[id % 16];
  return text.empty() ? nullptr : &text;
}

// module_ is declared before previous_, so it already owns the module when its pointer is
// exchanged in.
ModuleScope::ModuleScope(std::unique_ptr<Module> module)
    : module_(std::move(module)), previous_(g_installed.exchange(module_.get())) {
  assert(module_);
}

ModuleScope::~ModuleScope() {
  // Runs before module_ is destroyed, so g_installed stops pointing at the module first. Scopes
  // must end in reverse order of their creation.
  Module* was = g_installed.exchange(previous_);
  assert(was == module_.get());
  (void)was;
}

const Module* installed_module() { return g_installed.load(); }

const Module* module_for(HINSTANCE instance) {
  const Module* module = g_installed.load();
  if (!module) return nullptr;
  if (instance != nullptr && instance != module->handle()) return nullptr;
  return module;
}

EmbeddedRegistration::EmbeddedRegistration(const char* name, const unsigned char* data,
                                           size_t size) {
  EmbeddedTable& table = embedded_table();
  std::lock_guard lock(table.mutex);
  // Only the view is kept, so the data must outlive its use; a repeated name replaces the earlier
  // blob.
  table.blobs[name] = std::span<const uint8_t>(data, size);
}

std::span<const uint8_t> embedded(const char* name) {
  EmbeddedTable& table = embedded_table();
  std::lock_guard lock(table.mutex);
  auto it = table.blobs.find(name);
  return it == table.blobs.end() ? std::span<const uint8_t>{} : it->second;
}

}  // namespace resources
