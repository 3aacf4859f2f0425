#include "console_line.h"

#include <cstdio>

#include "kernel/line_text.h"
#include "kernel/utf8.h"

namespace host {

kernel::Result<std::vector<ConsoleWord>> split_words(std::string_view line) {
  const auto refused = [](const char* why) { return kernel::Error(ERROR_INVALID_PARAMETER, why); };
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return refused("control character in line");
    const size_t n = kernel::utf8_length(line.substr(i));
    if (n == 0) return refused("line is not UTF-8 text");
    i += n;
  }

  std::vector<ConsoleWord> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    const size_t start = i;
    std::string word;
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
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
          continue;
        }
        word += c;
        ++i;
      }
      if (!closed) return refused("unterminated quote");
      if (i < line.size() && line[i] != ' ' && line[i] != '\t')
        return refused("text right after a closing quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back({std::move(word), line.substr(start, i - start)});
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

std::optional<uint64_t> parse_hex(std::string_view digits, size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<uint64_t> parse_handle(std::string_view word) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const std::optional<uint64_t> value = parse_hex(word.substr(2), 16);
    if (value == 0) return std::nullopt;
    return value;
  }
  return parse_unsigned(word, 1, UINT64_MAX);
}

std::string reply_line(std::string_view line, bool last) {
  if (last || (line != "OK" && !line.starts_with("ERR"))) return kernel::one_line(line);
  char first[8];
  std::snprintf(first, sizeof first, "\\x%02X", static_cast<unsigned char>(line[0]));
  return first + kernel::one_line(line.substr(1));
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
