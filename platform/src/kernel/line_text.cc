#include "kernel/line_text.h"

#include <cstdio>

#include "kernel/utf8.h"

namespace kernel {
namespace {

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
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const size_t n = utf8_length(text.substr(i));
    if (n == 0) {
      append_escape(&out, "\\x%02X", byte(0));
      ++i;
      continue;
    }
    if (n == 1) {
      const unsigned char c = byte(0);
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
        append_escape(&out, "\\x%02X", c);
      } else {
        out += static_cast<char>(c);
      }
    } else if (n == 2 && byte(0) == 0xC2 && byte(1) < 0xA0) {
      // C1 controls: some terminals take U+009B as CSI, and NEL ends a
      // line for some readers.
      append_escape(&out, "\\u{%X}", byte(1));
    } else if (n == 3 && byte(0) == 0xE2 && byte(1) == 0x80 &&
               (byte(2) == 0xA8 || byte(2) == 0xA9)) {
      append_escape(&out, "\\u{%X}", 0x2000u + (byte(2) & 0x3Fu));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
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
