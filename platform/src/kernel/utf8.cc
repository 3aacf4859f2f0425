/*
 * Converts text between UTF-8 bytes and wide strings, one code point at a time. Encoding and
 * decoding each rest on one helper, and both use the same test for surrogates and values past
 * U+10FFFF. The strict conversions stop at the first bad input and return false, while the lenient
 * ones substitute a replacement character and go on. No state is kept between calls.
 */
#include "kernel/utf8.h"

#include <cstdint>

namespace kernel {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool is_scalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void append_utf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one character at `at`: its value and length, or length 0 for
// bytes that do not start a well-formed character.
size_t decode_one(std::string_view utf8, size_t at, uint32_t* c) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  size_t extra;
  uint32_t minimum;
  if (lead < 0x80) {
    *c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, *c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, *c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, *c = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // `at` must lie inside the text. A lead that needs 2 more bytes with only 2 left, itself
  // included, is cut short.
  if (extra >= utf8.size() - at) return 0;
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(utf8[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (next & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum of 0x80, and ED A0 80 to the surrogate D800;
  // both are refused.
  if (*c < minimum || !is_scalar(*c)) return 0;
  return extra + 1;
}

}  // namespace

bool utf8_from_wide(std::wstring_view wide, std::string* utf8) {
  utf8->clear();
  for (wchar_t w : wide) {
    const auto c = static_cast<uint32_t>(w);
    // On failure the output keeps what was converted before the bad character.
    if (!is_scalar(c)) return false;
    append_utf8(c, utf8);
  }
  return true;
}

bool wide_from_utf8(std::string_view utf8, std::wstring* wide) {
  wide->clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c;
    const size_t length = decode_one(utf8, i, &c);
    if (length == 0) return false;
    wide->push_back(static_cast<wchar_t>(c));
    i += length;
  }
  return true;
}

size_t utf8_length(std::string_view text) {
  uint32_t c;
  return text.empty() ? 0 : decode_one(text, 0, &c);
}

std::string narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    const auto c = static_cast<uint32_t>(w);
    append_utf8(is_scalar(c) ? c : kReplacement, &out);
  }
  return out;
}

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c;
    const size_t length = decode_one(utf8, i, &c);
    out.push_back(static_cast<wchar_t>(length ? c : kReplacement));
    // A bad byte is skipped alone, so the cut-short pair E2 82 yields two replacement characters.
    i += length ? length : 1;
  }
  return out;
}

}  // namespace kernel
