/*
 * Converts between UTF-8 bytes and wide strings holding one code point per element, putting U+FFFD
 * in place of what it rejects, so neither direction reports an error.
 */
#include "wide_text.h"

#include <cstdint>

namespace host {

std::wstring widen(std::string_view text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t c = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      extra = 1;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      extra = SIZE_MAX;  // a stray continuation byte
    }
    // The bytes left include the lead, hence the strict comparison: E2 82 at the end of the text
    // has extra 2 and 2 left, so it fails before any read past the end.
    bool good = extra != SIZE_MAX && extra < text.size() - i;
    for (size_t k = 1; good && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) good = false;
      // E2 82 AC builds 0x2, 0x82, then 0x20AC.
      c = (c << 6) | (next & 0x3F);
    }
    if (!good || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += L'\xFFFD';
      // Only the lead is skipped, so E2 41 yields U+FFFD and then 'A'.
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += extra + 1;
  }
  return out;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t wc : text) {
    // Unsigned, so a negative wchar_t also lands above 0x10FFFF.
    auto c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace host
