// Shared pieces of the registry tests: small value helpers.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/registry.h"
#include "support/error_line.h"
#include "support/temp_folder.h"

namespace registry_test {

using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

inline LONG set_dword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

// The DWORD `name` of `key`, or `fallback` when it cannot be read as one.
inline DWORD get_dword(HKEY key, const wchar_t* name, DWORD fallback = 0xDEADBEEF) {
  DWORD value = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS)
    return fallback;
  return value;
}

inline LONG set_string(HKEY key, const wchar_t* name, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace registry_test
