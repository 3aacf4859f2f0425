#include "resources/res_file.h"

#include <cwctype>

namespace resources {
namespace {

// DataSize, HeaderSize, two ordinal ids, the DWORDs after the names.
constexpr size_t kMinHeaderSize = 8 + 4 + 4 + 16;

// Peeks at the first word: FFFF then 0006 is ordinal 6. Another value is already the first
// character of a string, so the reader goes back to include it.
ResourceId read_id(Reader& reader, const char* what) {
  const size_t start = reader.offset();
  uint16_t first = reader.u16(what);
  if (!reader.ok()) return {};
  if (first == 0xFFFF) return ResourceId::from_ordinal(reader.u16(what));
  reader.seek(start, what);
  std::u16string name = reader.u16_string(what);
  if (reader.ok() && name.empty()) reader.fail_at(start, std::string(what) + " is an empty string");
  return ResourceId::from_name(to_wide(name));
}

wchar_t fold(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }

}  // namespace

ResourceId ResourceId::from_api(LPCWSTR value) {
  // Decided from the pointer's value alone; an ordinal must not be dereferenced.
  if (IS_INTRESOURCE(value)) return from_ordinal(LOWORD(reinterpret_cast<ULONG_PTR>(value)));
  return from_name(value);
}

bool ResourceId::matches(const ResourceId& other) const {
  if (is_ordinal != other.is_ordinal) return false;
  if (is_ordinal) return ordinal == other.ordinal;
  if (name.size() != other.name.size()) return false;
  // Folds one character at a time, so the lengths must already agree.
  for (size_t i = 0; i < name.size(); ++i)
    if (fold(name[i]) != fold(other.name[i])) return false;
  return true;
}

std::string ResourceId::to_string() const {
  if (is_ordinal) return "#" + std::to_string(ordinal);
  std::string out;
  for (wchar_t c : name) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

kernel::Result<std::vector<Entry>> parse_res(std::span<const uint8_t> bytes) {
  std::vector<Entry> entries;
  Reader reader(bytes);
  bool first = true;
  if (bytes.empty()) return invalid_data("empty resource file", 0);
  while (!reader.at_end()) {
    const size_t start = reader.offset();
    if (start % 4 != 0) return invalid_data("entry is not DWORD aligned", start);
    if (reader.remaining() < 8) return invalid_data("entry header truncated", start);
    const uint32_t data_size = reader.u32("data size");
    const uint32_t header_size = reader.u32("header size");
    if (header_size < kMinHeaderSize)
      return invalid_data("header size " + std::to_string(header_size) + " is too small",
                          start + 4);
    if (header_size % 4 != 0)
      return invalid_data("header size " + std::to_string(header_size) + " is not DWORD aligned",
                          start + 4);
    if (header_size > bytes.size() - start)
      return invalid_data("header runs past the end of the file", start + 4);
    if (data_size > bytes.size() - start - header_size)
      return invalid_data(
          "data size " + std::to_string(data_size) + " runs past the end of the file", start);

    // Names and fields are read within the header only.
    Reader header(bytes.subspan(start, header_size), start);
    header.seek(8, "header");
    Entry entry;
    entry.type = read_id(header, "resource type");
    entry.name = read_id(header, "resource name");
    header.align(4, "header padding");
    entry.data_version = header.u32("data version");
    entry.memory_flags = header.u16("memory flags");
    entry.language = header.u16("language");
    entry.version = header.u32("version");
    entry.characteristics = header.u32("characteristics");
    if (!header.ok()) {
      const Fault& fault = header.fault();
      return invalid_data(
          fault.what + " (header of " + std::to_string(header_size) + " bytes is too short)",
          fault.offset);
    }
    if (!header.at_end()) return invalid_data("header size does not match its fields", start + 4);

    entry.header_offset = start;
    entry.data_offset = start + header_size;
    entry.data = bytes.subspan(entry.data_offset, data_size);

    if (first) {
      // The leading empty entry marks a 32-bit file.
      if (data_size != 0 || !entry.type.is_ordinal || entry.type.ordinal != 0 ||
          !entry.name.is_ordinal || entry.name.ordinal != 0)
        return invalid_data("not a 32-bit resource file (no leading empty entry)", 0);
      first = false;
    } else {
      if (entry.type.is_ordinal && entry.type.ordinal == 0)
        return invalid_data("resource type 0", start + 8);
      entries.push_back(std::move(entry));
    }
    // Data is followed by padding to DWORD; the file may end without it.
    reader.seek(start + header_size, "data");
    reader.take(data_size, "data");
    reader.align(4, "data padding", true);
    if (!reader.ok()) return invalid_data(reader.fault());
  }
  return entries;
}

}  // namespace resources
