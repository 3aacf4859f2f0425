#include "resources/reader.h"

#include <cstdio>

namespace resources {

kernel::Error invalid_data(std::string_view what, size_t offset) {
  char where[48];
  std::snprintf(where, sizeof where, " at offset %zu (0x%zx)", offset, offset);
  return kernel::Error(ERROR_INVALID_DATA, std::string(what) + where);
}

void Reader::fail(const char* what) { fail_at(pos_, what); }

void Reader::fail_at(size_t offset, std::string what) {
  if (failed_) return;
  failed_ = true;
  fault_ = Fault{std::move(what), base_ + offset};
}

uint8_t Reader::u8(const char* what) {
  auto b = take(1, what);
  return b.empty() ? 0 : b[0];
}

uint16_t Reader::u16(const char* what) {
  auto b = take(2, what);
  return b.empty() ? 0 : static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Reader::u32(const char* what) {
  auto b = take(4, what);
  if (b.empty()) return 0;
  // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would overflow
  // int.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::span<const uint8_t> Reader::take(size_t count, const char* what) {
  if (failed_) return {};
  // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + count could.
  if (count > bytes_.size() - pos_) {
    fail(what);
    return {};
  }
  auto out = bytes_.subspan(pos_, count);
  pos_ += count;
  return out;
}

std::u16string Reader::u16_string(const char* what) {
  std::u16string out;
  const size_t start = pos_;
  while (!failed_) {
    if (bytes_.size() - pos_ < 2) {
      fail_at(start, what);
      return {};
    }
    char16_t c = static_cast<char16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    if (c == 0) return out;
    out.push_back(c);
  }
  return {};
}

void Reader::align(size_t alignment, const char* what, bool allow_end) {
  if (failed_) return;
  // Rounds up: with alignment 4, position 5 gives (5 + 3) / 4 * 4 = 8.
  size_t target = (pos_ + alignment - 1) / alignment * alignment;
  if (target > bytes_.size()) {
    if (allow_end) {
      pos_ = bytes_.size();
      return;
    }
    fail(what);
    return;
  }
  pos_ = target;
}

void Reader::seek(size_t offset, const char* what) {
  if (failed_) return;
  // The end itself is a valid position.
  if (offset > bytes_.size()) {
    fail(what);
    return;
  }
  pos_ = offset;
}

std::wstring to_wide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

}  // namespace resources
