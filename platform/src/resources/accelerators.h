// Accelerator tables: entries of four WORDs (flags, key, command, padding);
// the entry whose flags carry kAccelLast ends the table.
#pragma once

#include <span>
#include <vector>

#include "device/types.h"
#include "resources/reader.h"

namespace resources {

inline constexpr WORD kAccelVirtKey = 0x01;
inline constexpr WORD kAccelNoInvert = 0x02;
inline constexpr WORD kAccelShift = 0x04;
inline constexpr WORD kAccelControl = 0x08;
inline constexpr WORD kAccelAlt = 0x10;
inline constexpr WORD kAccelLast = 0x80;

struct Accelerator {
  BYTE flags = 0;  // as stored, without kAccelLast
  WORD key = 0;  // a virtual key with kAccelVirtKey, else a character
  WORD command = 0;
};

// The entries up to and including the marked last one; bytes after it are
// ignored. An empty table, a size that is not a whole number of entries
// before the mark, or a missing mark is an error.
kernel::Result<std::vector<Accelerator>> decode_accelerators(std::span<const uint8_t> data);

}  // namespace resources
