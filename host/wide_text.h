// UTF-8 (the console's and the host's text) to and from the device's wide
// strings (one wchar_t a code point).
#pragma once

#include <string>
#include <string_view>

namespace host {

// Invalid bytes become U+FFFD; the console has checked its lines already.
std::wstring widen(std::string_view text);
// Code points past U+10FFFF or in the surrogate range become U+FFFD.
std::string narrow(std::wstring_view text);

}  // namespace host
