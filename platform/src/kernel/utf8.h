// UTF-8, the host's text (file names, the console, the registry file), and
// the device's wide strings, one wchar_t a Unicode scalar value.
#pragma once

#include <string>
#include <string_view>

namespace kernel {

// Strict: false for a wide character that is no Unicode scalar value, or
// for bytes that are not well-formed UTF-8 (overlong, surrogates, cut short).
bool utf8_from_wide(std::wstring_view wide, std::string* utf8);
bool wide_from_utf8(std::string_view utf8, std::wstring* wide);

// The length of the well-formed UTF-8 character `text` starts with: 1 to
// 4, or 0 when it starts with none (or is empty).
size_t utf8_length(std::string_view text);

// Lenient: what cannot be converted becomes U+FFFD.
std::string narrow(std::wstring_view wide);
std::wstring widen(std::string_view utf8);

}  // namespace kernel
