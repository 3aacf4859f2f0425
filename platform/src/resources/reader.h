// Bounded little-endian reading of resource bytes, and the error every
// resource parser and decoder returns: resource data that does not parse,
// saying what was wrong and at which offset.
//
// A Reader never reads past the span it was given: each read first checks
// that the bytes are there and otherwise records an error at the current
// offset, after which every further read fails too. Parsers read a whole
// structure, then test ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/error.h"

namespace resources {

// Where reading stopped, and why: what a Reader records.
struct Fault {
  std::string what;  // e.g. "name runs past the end of the header"
  size_t offset = 0;  // where, in bytes from the start of the parsed data
};

// The error of data that does not parse: ERROR_INVALID_DATA, and "WHAT at
// offset N (0xN)".
kernel::Error invalid_data(std::string_view what, size_t offset);
inline kernel::Error invalid_data(const Fault& fault) {
  return invalid_data(fault.what, fault.offset);
}

class Reader {
 public:
  // `base` is added to every offset the reader reports, so a decoder working
  // on part of a file can report offsets of the whole.
  explicit Reader(std::span<const uint8_t> bytes, size_t base = 0) : bytes_(bytes), base_(base) {}

  bool ok() const { return !failed_; }
  size_t offset() const { return pos_; }
  size_t remaining() const { return failed_ ? 0 : bytes_.size() - pos_; }
  bool at_end() const { return remaining() == 0; }
  std::span<const uint8_t> bytes() const { return bytes_; }

  uint8_t u8(const char* what);
  uint16_t u16(const char* what);
  uint32_t u32(const char* what);
  int16_t i16(const char* what) { return static_cast<int16_t>(u16(what)); }
  // `count` bytes as a span into the input; empty on failure.
  std::span<const uint8_t> take(size_t count, const char* what);
  // A zero-terminated UTF-16 string, terminator consumed.
  std::u16string u16_string(const char* what);
  // Skips to the next multiple of `alignment` (relative to the start of the
  // span); fails when the padding itself runs past the end, unless
  // `allow_end` and the padding would end exactly at or past the end.
  void align(size_t alignment, const char* what, bool allow_end = false);
  void seek(size_t offset, const char* what);

  // Records `what` at the current offset (the first fault wins).
  void fail(const char* what);
  void fail_at(size_t offset, std::string what);
  const Fault& fault() const { return fault_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t base_;
  size_t pos_ = 0;
  bool failed_ = false;
  Fault fault_;
};

// UTF-16 to the device's wide characters (UTF-32). Unpaired surrogates
// become U+FFFD.
std::wstring to_wide(std::u16string_view text);

}  // namespace resources
