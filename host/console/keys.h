// Key names of the device console (`key NAME`) and their virtual keys.
#pragma once

#include <optional>
#include <string_view>

namespace host {

// a-z and 0-9 (their upper-case character codes), enter, escape, tab,
// space, backspace, delete, left, right, up, down, home, end, pageup,
// pagedown, f1, ctrl, shift, alt. Names compare exactly (lower case).
std::optional<int> virtual_key(std::string_view name);

// Every name virtual_key knows, for the help text and errors.
const char* key_names();

}  // namespace host
