// The standard 32-bit .res file, parsed into a directory of entries.
//
// Layout: a sequence of entries, each a header then its data, each DWORD
// aligned; the file starts with one empty entry (all sizes zero apart from
// the header size, type and name ordinal 0). A header is
//   DWORD DataSize, DWORD HeaderSize, TYPE, NAME, padding to DWORD,
//   DWORD DataVersion, WORD MemoryFlags, WORD LanguageId, DWORD Version,
//   DWORD Characteristics
// where TYPE and NAME are either 0xFFFF followed by a WORD ordinal or a
// zero-terminated UTF-16 string. Parsing is strict: every size is checked
// against the file before it is used, and the first inconsistency is
// reported with its offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/types.h"
#include "resources/reader.h"

namespace resources {

// A resource type or name: a 16-bit ordinal or a string. Strings compare
// without regard to case, as the resource compiler upper-cases them anyway.
struct ResourceId {
  bool is_ordinal = true;
  WORD ordinal = 0;
  std::wstring name;

  static ResourceId from_ordinal(WORD value) { return ResourceId{true, value, {}}; }
  static ResourceId from_name(std::wstring value) { return ResourceId{false, 0, std::move(value)}; }
  // MAKEINTRESOURCE values become ordinals, other pointers strings.
  // `value` must not be null.
  static ResourceId from_api(LPCWSTR value);

  bool matches(const ResourceId& other) const;
  // "#102" or "NAME", for messages and tests.
  std::string to_string() const;
};

// Ordinal resource types.
inline constexpr WORD kTypeCursor = 1;
inline constexpr WORD kTypeBitmap = 2;
inline constexpr WORD kTypeIcon = 3;
inline constexpr WORD kTypeMenu = 4;
inline constexpr WORD kTypeDialog = 5;
inline constexpr WORD kTypeString = 6;
inline constexpr WORD kTypeAccelerator = 9;
inline constexpr WORD kTypeRcData = 10;
inline constexpr WORD kTypeGroupCursor = 12;
inline constexpr WORD kTypeGroupIcon = 14;
inline constexpr WORD kTypeVersion = 16;

inline constexpr WORD kLanguageNeutral = 0;
inline constexpr WORD kLanguageEnglishUs = 0x0409;  // 1033

struct Entry {
  ResourceId type;
  ResourceId name;
  WORD language = 0;
  WORD memory_flags = 0;
  DWORD data_version = 0;
  DWORD version = 0;
  DWORD characteristics = 0;
  size_t header_offset = 0;  // in the file
  size_t data_offset = 0;  // in the file, DWORD aligned
  std::span<const uint8_t> data;  // into the parsed bytes
};

// The entries of `bytes` in file order, without the leading empty entry.
// The spans point into `bytes`, which must outlive the result.
kernel::Result<std::vector<Entry>> parse_res(std::span<const uint8_t> bytes);

}  // namespace resources
