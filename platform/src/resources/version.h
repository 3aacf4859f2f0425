// The version resource: a tree of blocks, each WORD length, WORD value
// length, WORD type (1 text, 0 binary), a UTF-16 key, padding, the value,
// padding, then child blocks, all within the block's length. The root
// ("VS_VERSION_INFO") holds the fixed file information; its children are
// "StringFileInfo" (string tables keyed by language and code page, e.g.
// "040904b0") and "VarFileInfo" ("Translation": pairs of WORDs).
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/types.h"
#include "resources/reader.h"

namespace resources {

struct FixedFileInfo {
  DWORD struct_version = 0;
  WORD file_version[4] = {};  // e.g. {2, 1, 0, 0}
  WORD product_version[4] = {};
  DWORD file_flags_mask = 0;
  DWORD file_flags = 0;
  DWORD file_os = 0;
  DWORD file_type = 0;  // 1: application
  DWORD file_subtype = 0;
  DWORD file_date_ms = 0;
  DWORD file_date_ls = 0;
};

struct VersionStringTable {
  std::wstring key;  // "040904b0"
  std::vector<std::pair<std::wstring, std::wstring>> values;  // in file order
  // The value of `name`, or null.
  const std::wstring* find(std::wstring_view name) const;
};

struct VersionInfo {
  FixedFileInfo fixed;
  std::vector<VersionStringTable> string_tables;
  std::vector<std::pair<WORD, WORD>> translations;  // language, code page
};

kernel::Result<VersionInfo> decode_version(std::span<const uint8_t> data);

}  // namespace resources
