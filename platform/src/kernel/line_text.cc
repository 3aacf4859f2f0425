#include "kernel/line_text.h"

#include <cstdio>

#include "kernel/utf8.h"

namespace kernel {
namespace {

// The C1 control or line or paragraph separator `text` starts with, as
// utf8_length measured it (n bytes), or 0.
unsigned wide_control(std::string_view text, size_t n) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // C1 controls: some terminals take U+009B as CSI, and NEL ends a line
  // for some readers.
  if (n == 2 && byte(0) == 0xC2 && byte(1) < 0xA0) return byte(1);
  if (n == 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
    return 0x2000u + (byte(2) & 0x3Fu);
  return 0;
}

void append_escape(std::string* out, const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  *out += text;
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8_length(text.substr(i));
    if (n == 0 || (n == 1 && ((c < 0x20 && c != '\t') || c == 0x7F))) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        append_escape(&out, "\\x%02X", c);
      }
      ++i;
    } else if (const unsigned control = wide_control(text.substr(i), n)) {
      append_escape(&out, "\\u{%X}", control);
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8_length(text.substr(i));
    if ((n == 1 && (c < 0x20 || c == 0x7F)) || wide_control(text.substr(i), n) != 0) return true;
    i += n == 0 ? 1 : n;
  }
  return false;
}

std::string excerpt(std::string_view text, size_t limit) {
  if (text.size() <= limit) return one_line(text);
  size_t cut = limit;
  // Back to the start of the character the limit falls in.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k)
    --cut;
  return one_line(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) +
         " more bytes)";
}

}  // namespace kernel
