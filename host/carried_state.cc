/*
 * Turns a CarriedState into one line of space-separated words and back. encode() writes numbers
 * plainly and passes text through escape(), so no string can contain a separator. decode() takes
 * the words in the same order and returns nullopt at the first one that does not fit. The fields
 * carry no names, so the order in both functions has to match.
 */
#include "carried_state.h"

#include <charconv>
#include <sstream>

namespace host {
namespace {

// Printable ASCII other than space and '%' stands for itself; every other
// byte is %HH. An empty string is "%".
std::string escape(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // A plain char may be signed; bytes from 0x80 up would then be negative and index outside
    // kDigits.
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F && c != '%') {
      out += c;
    } else {
      out += '%';
      // High digit first: a newline, 0x0A, becomes %0A.
      out += kDigits[u >> 4];
      out += kDigits[u & 15];
    }
  }
  // An empty word would vanish between two spaces, and the reader would take the next field in its
  // place.
  return out.empty() ? "%" : out;
}

std::optional<std::string> unescape(const std::string& text) {
  if (text == "%") return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // Two digits have to follow the sign: for "%4", i is 0 and 3 exceeds the size of 2.
    if (i + 3 > text.size()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // The end check refuses a half-read pair such as "%4G", where from_chars stops after the 4.
    if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

// The whole word has to be the number: "12x" fails, and so does a value too large for T.
template <class T>
bool read_number(std::istringstream& in, T& out) {
  std::string word;
  if (!(in >> word)) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size();
}

// A count, then that many escaped words.
bool read_lines(std::istringstream& in, std::vector<std::string>& lines) {
  size_t count = 0;
  if (!read_number(in, count)) return false;
  // No space is reserved from the count; one larger than the text holds fails when the words run
  // out.
  for (size_t i = 0; i < count; ++i) {
    std::string word;
    if (!(in >> word)) return false;
    auto line = unescape(word);
    if (!line) return false;
    lines.push_back(std::move(*line));
  }
  return true;
}

}  // namespace

// Format: "2 DEVICE_MS LOCAL_MS LISTEN_FD N EVENT*N S SETTING*S M (FD PENDING)*M",
// words separated by spaces, EVENT, SETTING and PENDING escaped.
std::string encode(const CarriedState& s) {
  std::ostringstream out;
  out << "2 " << s.device_ms << ' ' << s.local_ms << ' ' << s.listen_fd << ' ' << s.events.size();
  for (const auto& e : s.events) out << ' ' << escape(e);
  out << ' ' << s.settings.size();
  for (const auto& line : s.settings) out << ' ' << escape(line);
  out << ' ' << s.clients.size();
  for (const auto& c : s.clients) out << ' ' << c.fd << ' ' << escape(c.pending);
  return out.str();
}

std::optional<CarriedState> decode(const std::string& text) {
  std::istringstream in(text);
  CarriedState s;
  int version = 0;
  size_t clients = 0;
  if (!read_number(in, version) || version != 2 || !read_number(in, s.device_ms) ||
      !read_number(in, s.local_ms) || !read_number(in, s.listen_fd) || !read_lines(in, s.events) ||
      !read_lines(in, s.settings))
    return std::nullopt;
  if (!read_number(in, clients)) return std::nullopt;
  for (size_t i = 0; i < clients; ++i) {
    CarriedClient c;
    std::string pending;
    if (!read_number(in, c.fd) || !(in >> pending)) return std::nullopt;
    auto bytes = unescape(pending);
    if (!bytes) return std::nullopt;
    c.pending = std::move(*bytes);
    s.clients.push_back(std::move(c));
  }
  // A word left over after the last client makes the whole text invalid.
  std::string extra;
  if (in >> extra) return std::nullopt;
  return s;
}

}  // namespace host
