#include "resources/version.h"

namespace resources {
namespace {

// Bounds the recursion of read_block, and so its stack use. The root is depth 0, so depths 0 to 8
// pass; a string inside a table inside a section is only depth 3.
constexpr int kMaxDepth = 8;
constexpr DWORD kFixedSignature = 0xFEEF04BD;

struct Block {
  size_t offset = 0;
  std::wstring key;
  WORD type = 0;
  WORD value_length = 0;
  std::span<const uint8_t> value;  // up to the children
  size_t value_offset = 0;
  std::vector<Block> children;
};

// Reads the block at the reader's position; on return the reader is past it.
bool read_block(Reader& reader, Block& block, int depth) {
  if (depth > kMaxDepth) {
    reader.fail("version blocks nest too deep");
    return false;
  }
  reader.align(4, "version block padding");
  block.offset = reader.offset();
  const WORD length = reader.u16("version block length");
  block.value_length = reader.u16("version block value length");
  block.type = reader.u16("version block type");
  if (!reader.ok()) return false;
  if (length < 6 || length > reader.bytes().size() - block.offset) {
    reader.fail_at(block.offset, "version block length " + std::to_string(length) + " is wrong");
    return false;
  }
  // Everything inside is read within the block's own bytes.
  const size_t end = block.offset + length;
  Reader inner(reader.bytes().first(end), 0);
  inner.seek(block.offset + 6, "version block");
  block.key = to_wide(inner.u16_string("version block key is not terminated"));
  inner.align(4, "version block padding", true);
  if (!inner.ok()) {
    reader.fail_at(inner.fault().offset, inner.fault().what);
    return false;
  }
  block.value_offset = inner.offset();
  // A text value's length counts characters, a binary one's bytes; either
  // way the value must fit in the block.
  const size_t value_bytes = block.type == 1 ? size_t{block.value_length} * 2 : block.value_length;
  if (value_bytes > end - block.value_offset) {
    reader.fail_at(block.offset + 2, "version block value runs past the block");
    return false;
  }
  block.value = inner.bytes().subspan(block.value_offset, value_bytes);
  inner.seek(block.value_offset + value_bytes, "version block value");
  inner.align(4, "version block padding", true);
  while (!inner.at_end()) {
    Block child;
    if (!read_block(inner, child, depth + 1)) {
      reader.fail_at(inner.fault().offset, inner.fault().what);
      return false;
    }
    block.children.push_back(std::move(child));
    inner.align(4, "version block padding", true);
  }
  reader.seek(end, "version block");
  return true;
}

// A text value: UTF-16 up to its terminator or the end of the value.
std::wstring text_value(std::span<const uint8_t> value) {
  std::u16string text;
  // Testing i + 1 against the size copes with an empty value and drops a lone byte at the end of
  // an odd-sized one.
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return to_wide(text);
}

// Reads a little-endian DWORD. There is no bounds check, so the caller must know that at + 3 is
// inside the span. The top byte is widened before its shift because it could otherwise reach the
// sign bit of an int.
DWORD dword_at(std::span<const uint8_t> bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<DWORD>(bytes[at + 3]) << 24);
}

}  // namespace

// The match is exact, including case, and the first of several equal names wins. The pointer
// refers into `values`, so it lasts only until that vector changes or goes away.
const std::wstring* VersionStringTable::find(std::wstring_view name) const {
  for (const auto& [key, value] : values)
    if (key == name) return &value;
  return nullptr;
}

kernel::Result<VersionInfo> decode_version(std::span<const uint8_t> data) {
  Reader reader(data);
  Block root;
  if (!read_block(reader, root, 0)) return invalid_data(reader.fault());
  if (root.key != L"VS_VERSION_INFO")
    return invalid_data("version root key is not VS_VERSION_INFO", 6);
  VersionInfo info;
  if (!root.value.empty()) {
    if (root.value.size() < 52)
      return invalid_data("fixed file information is too short", root.value_offset);
    if (dword_at(root.value, 0) != kFixedSignature)
      return invalid_data("fixed file information signature is wrong", root.value_offset);
    FixedFileInfo& fixed = info.fixed;
    fixed.struct_version = dword_at(root.value, 4);
    const DWORD file_ms = dword_at(root.value, 8), file_ls = dword_at(root.value, 12);
    const DWORD product_ms = dword_at(root.value, 16), product_ls = dword_at(root.value, 20);
    fixed.file_version[0] = HIWORD(file_ms);
    fixed.file_version[1] = LOWORD(file_ms);
    fixed.file_version[2] = HIWORD(file_ls);
    fixed.file_version[3] = LOWORD(file_ls);
    fixed.product_version[0] = HIWORD(product_ms);
    fixed.product_version[1] = LOWORD(product_ms);
    fixed.product_version[2] = HIWORD(product_ls);
    fixed.product_version[3] = LOWORD(product_ls);
    fixed.file_flags_mask = dword_at(root.value, 24);
    fixed.file_flags = dword_at(root.value, 28);
    fixed.file_os = dword_at(root.value, 32);
    fixed.file_type = dword_at(root.value, 36);
    fixed.file_subtype = dword_at(root.value, 40);
    fixed.file_date_ms = dword_at(root.value, 44);
    fixed.file_date_ls = dword_at(root.value, 48);
  }
  for (const Block& section : root.children) {
    if (section.key == L"StringFileInfo") {
      for (const Block& table : section.children) {
        VersionStringTable out;
        out.key = table.key;
        for (const Block& value : table.children)
          out.values.emplace_back(value.key, text_value(value.value));
        info.string_tables.push_back(std::move(out));
      }
    } else if (section.key == L"VarFileInfo") {
      for (const Block& var : section.children) {
        if (var.key != L"Translation") continue;
        if (var.value.size() % 4 != 0)
          return invalid_data("translation value is not pairs of WORDs", var.value_offset);
        for (size_t i = 0; i < var.value.size(); i += 4)
          info.translations.emplace_back(
              static_cast<WORD>(var.value[i] | (var.value[i + 1] << 8)),
              static_cast<WORD>(var.value[i + 2] | (var.value[i + 3] << 8)));
      }
    }
  }
  return info;
}

}  // namespace resources
