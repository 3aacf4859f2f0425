// Whole host files for the device's own records (the registry file, the
// card list) and its screenshots. A read or a write fails with a
// kernel::Error whose code is the host errno's (kernel/host_error.h) and
// whose line is the reason alone ("not a regular file", "No space left on
// device"), for the caller to say what it read or wrote.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/error.h"

namespace kernel {

// The most a device record file may hold: far above any real registry or
// card list, low enough that a runaway file is refused instead of read.
inline constexpr size_t kMaxRecordFile = size_t{64} << 20;

// The whole regular file at `path`, or nullopt when there is none (ENOENT).
// Never blocks and never reads from anything but a regular file: a FIFO, a
// device (or a link to one) or a folder is refused, as is a file of more
// than `limit` bytes. The reason of a failure is "not a regular file"
// (EINVAL's code), "larger than 67108864 bytes" (EFBIG's) or the host's
// own.
Result<std::optional<std::string>> read_file(const std::string& path, size_t limit);

// Replaces the file at `path` by `text` (a new file gets `mode`) so that a
// crash at any moment leaves either the old or the new file: writes a new
// file of a unique name beside PATH (made with O_EXCL, so nothing planted
// in the folder, link or file, is ever opened or overwritten), syncs it,
// renames it over PATH and syncs the folder. On failure the new file is
// removed and PATH is untouched. Once the rename is done the write has
// succeeded, whether or not the folder could be synced. A failure's code
// is the errno's as written (an unexpected one is ERROR_WRITE_FAULT).
Status write_file_atomically(const std::string& path, std::string_view text, mode_t mode);

}  // namespace kernel
