/*
 * Turns raw console bytes into words and numbers, and reply text into lines that cannot break the
 * framing. split_words checks the encoding of the whole line before cutting it, so the cutting can
 * go byte by byte: in valid UTF-8 a space, tab, quote or backslash byte never lies inside a longer
 * sequence. reply_line uses the same UTF-8 check but escapes what fails it instead of refusing the
 * text. No state is kept between calls.
 */
#include "console_line.h"

#include <cstdio>

namespace host {
namespace {

// Length of the UTF-8 sequence at `s`, or 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t utf8_length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unchecked, so `s` must not be empty; both callers loop only while bytes
  // remain.
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // C0 and C1 could only begin overlong forms, so starting at C2 spares two-byte sequences the
  // minimum check below.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, which is below 0x800
  // and so overlong.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::optional<std::vector<std::string>> split_words(std::string_view line, std::string& error) {
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      error = "control character in line";
      return std::nullopt;
    }
    const size_t n = utf8_length(line.substr(i));
    if (n == 0) {
      error = "line is not UTF-8 text";
      return std::nullopt;
    }
    i += n;
  }

  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    // A quote opens a quoted word only at the word's start; a"b keeps its quote as text. An empty
    // pair "" yields an empty word.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        // A backslash just before the closing quote escapes it, so a quoted path ending in a
        // backslash must double that one.
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
          continue;
        }
        word += c;
        ++i;
      }
      if (!closed) {
        error = "unterminated quote";
        return std::nullopt;
      }
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        error = "text right after a closing quote";
        return std::nullopt;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<uint64_t> parse_unsigned(std::string_view word, uint64_t min, uint64_t max) {
  // UINT64_MAX has 20 digits; leading zeros count toward this length too.
  if (word.empty() || word.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since the product would wrap silently. At 1844674407370955161 a
    // next digit 5 still fits, while 6 lowers the bound to ...160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<uint64_t> parse_handle(std::string_view word) {
  // A bare "0x" fails the length test and goes on to parse_unsigned, which refuses the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    // Sixteen digits fill exactly 64 bits, so the loop needs no overflow check.
    if (word.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : word) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    if (value == 0) return std::nullopt;
    return value;
  }
  return parse_unsigned(word, 1, UINT64_MAX);
}

std::string reply_line(std::string_view line, bool last) {
  std::string out;
  out.reserve(line.size());
  const auto hex_byte = [&](unsigned char u) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", u);
    out += hex;
  };
  size_t i = 0;
  // OK becomes \x4FK and ERR becomes \x45RR. `last` exempts the real terminator, which must stay
  // readable as one.
  if (!last && (line == "OK" || line.starts_with("ERR"))) {
    hex_byte(static_cast<unsigned char>(line[0]));
    i = 1;
  }
  while (i < line.size()) {
    const unsigned char u = static_cast<unsigned char>(line[i]);
    const size_t n = utf8_length(line.substr(i));
    if (n == 0) {
      // Skips a single byte, so a valid character right after a bad one is still found.
      hex_byte(u);
      ++i;
      continue;
    }
    if (n == 1) {
      if (u == '\n') {
        out += "\\n";
      } else if (u == '\r') {
        out += "\\r";
      } else if ((u < 0x20 && u != '\t') || u == 0x7F) {
        hex_byte(u);
      } else {
        out += static_cast<char>(u);
      }
      ++i;
      continue;
    }
    // C1 controls (NEL among them) and U+2028/U+2029 end a line for some
    // readers.
    const unsigned char b1 = static_cast<unsigned char>(line[i + 1]);
    const bool c1 = n == 2 && u == 0xC2 && b1 < 0xA0;
    const bool separator = n == 3 && u == 0xE2 && b1 == 0x80 &&
                           (static_cast<unsigned char>(line[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(line[i + 2]) == 0xA9);
    if (c1 || separator) {
      char text[16];
      std::snprintf(text, sizeof text, "\\u{%X}",
                    c1 ? b1 : 0x2000u + (static_cast<unsigned char>(line[i + 2]) & 0x3Fu));
      out += text;
    } else {
      out.append(line.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string quote_word(std::string_view value) {
  // Backslashes, and quotes past the first byte, do not force quoting, because split_words takes
  // them literally in an unquoted word.
  bool plain = !value.empty() && value[0] != '"' && value != "OK" && !value.starts_with("ERR");
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || u < 0x20 || u == 0x7F) plain = false;
  }
  if (plain) return std::string(value);
  // The leading quote also keeps the result from matching OK or ERR in reply_line.
  std::string out = "\"";
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace host
