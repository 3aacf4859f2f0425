// The registry's text notation (see registry/registry.h): whole files, and
// single values as the console reads and prints them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kernel/error.h"
#include "registry/key_tree.h"

namespace registry {

using Roots = std::shared_ptr<Key>[4];

// One value in file notation: dword:0000000a, "text", hex:01,02, hex(7):...
std::wstring format_value(const Value& value);
// Parses the whole of `text` as one value. Fails with ERROR_INVALID_PARAMETER
// and what is wrong ("expected two hex digits").
kernel::Result<Value> parse_value(std::wstring_view text);

// The whole tree as file text.
std::string format_file(const Roots& roots);
// Fills the empty roots from file text. Fails with ERROR_BADDB and
// "FILE:LINE: reason", `file` being the name to report; what the reason
// quotes of the text is a kernel::excerpt, so the line stays short
// whatever the file holds.
kernel::Status parse_file(std::string_view text, const std::string& file, Roots& roots);

}  // namespace registry
