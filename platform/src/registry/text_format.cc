#include "registry/text_format.h"
#include "kernel/line_text.h"
#include "kernel/utf8.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace registry {
namespace {

constexpr wchar_t kHexDigits[] = L"0123456789abcdef";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Surrogates (0xD800 to 0xDFFF) and numbers above 0x10FFFF have no UTF-8 form, so append_quoted
// must escape them before the text is narrowed.
bool is_scalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Collects digits lowest first, then emits them in reverse after the zero padding. With min_digits
// 8, 255 becomes "000000ff"; min_digits is a minimum, so longer numbers are not cut.
void append_hex(std::wstring* out, uint32_t number, int min_digits) {
  // Eight digits hold any 32-bit number, at four bits each.
  wchar_t digits[8];
  int n = 0;
  // The body runs before the test so that 0 still yields one digit.
  do {
    digits[n++] = kHexDigits[number & 0xF];
    number >>= 4;
  } while (number != 0);
  for (int i = n; i < min_digits; ++i) out->push_back(L'0');
  while (n > 0) out->push_back(digits[--n]);
}

// Returns -1 for anything but a hex digit; callers test for a negative result before using it.
int hex_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Writes the notation parse_quoted reads back. Line breaks must be escaped because parse_file
// splits its input at '\n' before it looks at quotes.
void append_quoted(std::wstring* out, std::wstring_view text) {
  out->push_back(L'"');
  for (wchar_t c : text) {
    const auto u = static_cast<uint32_t>(c);
    switch (c) {
      case L'\\':
        *out += L"\\\\";
        break;
      case L'"':
        *out += L"\\\"";
        break;
      case L'\n':
        *out += L"\\n";
        break;
      case L'\r':
        *out += L"\\r";
        break;
      case L'\t':
        *out += L"\\t";
        break;
      default:
        // Other control characters, DEL and non-scalar units become \x{...}: 0x1f is written
        // \x{1f}. The braces mark where the number ends, so a following character that is also a
        // hex digit is not taken into it.
        if (u < 0x20 || u == 0x7f || !is_scalar(u)) {
          *out += L"\\x{";
          append_hex(out, u, 1);
          out->push_back(L'}');
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back(L'"');
}

// A text that is not the notation: what is wrong, as the message says it.
kernel::Error bad_text(std::string why) {
  return kernel::Error(ERROR_INVALID_PARAMETER, std::move(why));
}

// Reads a quoted string at the start of *text and consumes it.
kernel::Result<std::wstring> parse_quoted(std::wstring_view* text) {
  std::wstring_view s = *text;
  if (s.empty() || s[0] != L'"') return bad_text("expected '\"'");
  std::wstring out;
  size_t i = 1;
  for (;;) {
    if (i >= s.size()) return bad_text("unterminated quoted text");
    const wchar_t c = s[i++];
    if (c == L'"') break;
    if (c != L'\\') {
      out.push_back(c);
      continue;
    }
    if (i >= s.size()) return bad_text("unterminated quoted text");
    const wchar_t e = s[i++];
    switch (e) {
      case L'\\':
        out.push_back(L'\\');
        break;
      case L'"':
        out.push_back(L'"');
        break;
      case L'n':
        out.push_back(L'\n');
        break;
      case L'r':
        out.push_back(L'\r');
        break;
      case L't':
        out.push_back(L'\t');
        break;
      case L'x': {
        if (i >= s.size() || s[i] != L'{') return bad_text("expected '{' after \\x");
        ++i;
        uint64_t code = 0;
        int digits = 0;
        while (i < s.size() && hex_value(s[i]) >= 0 && digits < 9) {
          code = code * 16 + static_cast<uint64_t>(hex_value(s[i++]));
          ++digits;
        }
        if (digits == 0 || digits > 8 || i >= s.size() || s[i] != L'}' || code == 0)
          return bad_text("bad \\x{...} escape");
        ++i;
        out.push_back(static_cast<wchar_t>(static_cast<uint32_t>(code)));
        break;
      }
      default:
        return bad_text("unknown escape in quoted text");
    }
  }
  text->remove_prefix(i);
  return out;
}

// A REG_SZ value that is exactly one terminated string, as its text.
bool single_string(const Value& value, std::wstring* text) {
  // A size that is not a whole number of wchar_t, a missing terminator or an inner null makes this
  // false. format_value then falls back to hex bytes, because a quoted string would lose those
  // details.
  const size_t n = value.data.size() / sizeof(wchar_t);
  if (value.type != REG_SZ || n == 0 || value.data.size() % sizeof(wchar_t) != 0) return false;
  text->resize(n);
  std::memcpy(text->data(), value.data.data(), value.data.size());
  if (text->back() != L'\0') return false;
  text->pop_back();
  return text->find(L'\0') == std::wstring::npos;
}

kernel::Result<std::vector<BYTE>> parse_hex_bytes(std::wstring_view s) {
  std::vector<BYTE> out;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
  };
  skip_blanks();
  if (i == s.size()) return out;
  for (;;) {
    if (i + 1 >= s.size() || hex_value(s[i]) < 0 || hex_value(s[i + 1]) < 0)
      return bad_text("expected two hex digits");
    out.push_back(static_cast<BYTE>(hex_value(s[i]) * 16 + hex_value(s[i + 1])));
    i += 2;
    skip_blanks();
    if (i == s.size()) return out;
    if (s[i] != L',') return bad_text("expected ',' between hex bytes");
    ++i;
    skip_blanks();
  }
}

bool parse_hex_number(std::wstring_view s, uint32_t* out) {
  // With at most eight digits the sum below can't overflow 32 bits. *out is written only on
  // success.
  if (s.empty() || s.size() > 8) return false;
  uint32_t n = 0;
  for (wchar_t c : s) {
    if (hex_value(c) < 0) return false;
    n = n * 16 + static_cast<uint32_t>(hex_value(c));
  }
  *out = n;
  return true;
}

// Strips '\r' only at the end, which is what lets parse_file accept CRLF files after splitting at
// '\n'.
std::wstring_view trim(std::wstring_view s) {
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t' || s.back() == L'\r'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  return s;
}

// Writes the sections of `root`'s tree, depth first, in name order. A key
// gets a section when it holds values or has no sub-keys; any other key is
// named by its sub-keys' sections, so the text grows with the tree, not with
// its depth times its paths. No recursion: the stack is the vector.
void append_tree(std::wstring* out, const Key& root, const wchar_t* root_name) {
  struct Pending {
    const Key* key;
    size_t path_length;  // of the parent's path, where this key's name goes
  };
  // One buffer serves every key. Cutting it to path_length restores the parent's path, because
  // whatever was visited since the push lies below that same parent. With sub-keys A (holding X)
  // and B, the path grows to root\A\X, then is cut back to root before \B is added.
  std::wstring path = root_name;
  std::vector<Pending> pending{{&root, 0}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const Key& key = *next.key;
    // Only a root has no parent; its name is already in path as root_name, so nothing is added for
    // it.
    if (key.parent != nullptr) {
      path.resize(next.path_length);
      path += L"\\";
      path += key.name;
    }
    // A root without values gets no section even when it has no sub-keys, so an empty tree writes
    // no sections.
    if (!key.values.empty() || (key.parent != nullptr && key.subkeys.empty())) {
      *out += L"[" + path + L"]\n";
      for (const auto& [name, value] : key.values) {
        if (name.empty()) {
          out->push_back(L'@');
        } else {
          append_quoted(out, name);
        }
        *out += L"=" + format_value(value) + L"\n";
      }
      out->push_back(L'\n');
    }
    // Pushed last to first, so the first name comes off first.
    for (auto it = key.subkeys.rbegin(); it != key.subkeys.rend(); ++it)
      pending.push_back({it->second.get(), path.size()});
  }
}

// One line of a file inside a [section]: "name"=value or @=value.
kernel::Status parse_value_line(std::wstring_view line, Key* key) {
  std::wstring name;
  if (line[0] == L'@') {
    line.remove_prefix(1);
  } else {
    kernel::Result<std::wstring> quoted = parse_quoted(&line);
    if (!quoted) return quoted.error();
    name = std::move(quoted).value();
  }
  line = trim(line);
  if (line.empty() || line[0] != L'=') return bad_text("expected '=' after the value name");
  if (kernel::Status checked = check_value_name(name); !checked) return checked;
  kernel::Result<Value> value = parse_value(trim(line.substr(1)));
  if (!value) return value.error();
  if (!key->values.emplace(name, std::move(value).value()).second) {
    std::wstring quoted;
    append_quoted(&quoted, name);
    return bad_text("duplicate value " + kernel::excerpt(kernel::narrow(quoted)));
  }
  return {};
}

// A [section] line: finds or creates its key.
kernel::Result<Key*> parse_section(std::wstring_view line, Roots& roots) {
  if (line.size() < 2 || line.back() != L']')
    return bad_text("expected ']' at the end of the key line");
  const std::wstring_view path = line.substr(1, line.size() - 2);
  const size_t split = path.find(L'\\');
  const std::wstring_view root_name = path.substr(0, split);
  const int root = root_index(root_name);
  if (root < 0)
    return bad_text("unknown root key \"" + kernel::excerpt(kernel::narrow(root_name)) + "\"");
  std::vector<std::wstring_view> names;
  LONG code = 0;
  if (split != std::wstring_view::npos && !split_key_path(path.substr(split + 1), &names, &code))
    return bad_text(code == ERROR_BAD_PATHNAME ? "empty key name in the path" : "bad key name");
  if (split != std::wstring_view::npos && names.empty())
    return bad_text("empty key name in the path");
  if (names.size() > kMaxKeyDepth)
    return bad_text("key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
  Key* key = roots[root].get();
  for (std::wstring_view name : names) {
    std::shared_ptr<Key> next = key->find(name);
    key = next ? next.get() : key->add(std::wstring(name)).get();
  }
  return key;
}

}  // namespace

std::wstring format_value(const Value& value) {
  std::wstring out;
  std::wstring text;
  // A REG_DWORD of any other size is not read as a number; it is written as typed hex bytes.
  if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
    DWORD n;
    std::memcpy(&n, value.data.data(), sizeof n);
    out = L"dword:";
    append_hex(&out, n, 8);
  } else if (single_string(value, &text)) {
    append_quoted(&out, text);
  } else {
    if (value.type == REG_BINARY) {
      out = L"hex:";
    } else {
      out = L"hex(";
      append_hex(&out, value.type, 1);
      out += L"):";
    }
    // Two digits a byte, so the bytes 1 and 255 give "01,ff"; empty data leaves just the prefix.
    for (size_t i = 0; i < value.data.size(); ++i) {
      if (i > 0) out.push_back(L',');
      append_hex(&out, value.data[i], 2);
    }
  }
  return out;
}

kernel::Result<Value> parse_value(std::wstring_view text) {
  Value out;
  if (!text.empty() && text[0] == L'"') {
    std::wstring_view rest = text;
    const kernel::Result<std::wstring> s = parse_quoted(&rest);
    if (!s) return s.error();
    if (!trim(rest).empty()) return bad_text("unexpected text after the quoted text");
    if (s->find(L'\0') != std::wstring::npos) return bad_text("quoted text holds a null character");
    out.type = REG_SZ;
    out.data.resize((s->size() + 1) * sizeof(wchar_t));
    std::memcpy(out.data.data(), s->c_str(), out.data.size());
    return out;
  }
  if (text.starts_with(L"dword:")) {
    uint32_t n;
    if (!parse_hex_number(text.substr(6), &n))
      return bad_text("expected 1 to 8 hex digits after dword:");
    out.type = REG_DWORD;
    out.data.resize(sizeof n);
    std::memcpy(out.data.data(), &n, sizeof n);
    return out;
  }
  std::wstring_view bytes;
  if (text.starts_with(L"hex:")) {
    out.type = REG_BINARY;
    bytes = text.substr(4);
  } else if (text.starts_with(L"hex(")) {
    const size_t close = text.find(L"):");
    if (close == std::wstring_view::npos || !parse_hex_number(text.substr(4, close - 4), &out.type))
      return bad_text("expected hex(TYPE): with TYPE in hex");
    bytes = text.substr(close + 2);
  } else {
    return bad_text("expected a value: dword:, \"text\", hex: or hex(TYPE):");
  }
  kernel::Result<std::vector<BYTE>> data = parse_hex_bytes(bytes);
  if (!data) return data.error();
  out.data = std::move(data).value();
  if (out.type == REG_DWORD && out.data.size() != sizeof(DWORD))
    return bad_text("a dword value holds 4 bytes");
  return out;
}

std::string format_file(const Roots& roots) {
  std::wstring out = L"REGEDIT4\n\n";
  // Each root must be non-null and stand at the index of its kRoots entry, since the name is taken
  // from there.
  for (int i = 0; i < 4; ++i) append_tree(&out, *roots[i], kRoots[i].full);
  return kernel::narrow(out);
}

kernel::Status parse_file(std::string_view text, const std::string& file, Roots& roots) {
  // An editor's byte-order mark; UTF-8 needs none, so the writer writes none.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Key* current = nullptr;
  size_t number = 0;
  std::wstring wide;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    auto fail = [&](const std::string& reason) {
      return kernel::Error(ERROR_BADDB, file + ":" + std::to_string(number) + ": " + reason);
    };
    if (!kernel::wide_from_utf8(raw, &wide)) return fail("not valid UTF-8 text");
    const std::wstring_view line = trim(wide);
    if (number == 1) {
      if (line != L"REGEDIT4") return fail("expected REGEDIT4 on the first line");
      continue;
    }
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      kernel::Result<Key*> section = parse_section(line, roots);
      if (!section) return fail(section.error().message());
      current = *section;
    } else if (line[0] == L'"' || line[0] == L'@') {
      if (current == nullptr) return fail("value before the first [key] line");
      if (kernel::Status read = parse_value_line(line, current); !read)
        return fail(read.error().message());
    } else {
      return fail("expected a [key] line or a value line");
    }
  }
  if (number == 0)
    return kernel::Error(ERROR_BADDB, file + ":1: expected REGEDIT4 on the first line");
  return {};
}

}  // namespace registry
