// Whole host files for the device's own records (the registry file, the
// card list) and its screenshots. Results are host errno values (0 when done); callers map them
// with kernel/host_error.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kernel {

// The most a device record file may hold: far above any real registry or
// card list, low enough that a runaway file is refused instead of read.
inline constexpr size_t kMaxRecordFile = size_t{64} << 20;

// Reads the whole regular file at `path` into *text. Never blocks and never
// reads from anything but a regular file: a FIFO, a device (or a link to
// one) or a folder is refused, as is a file of more than `limit` bytes.
// Returns 0, ENOENT for a missing file, or another errno; in every failure
// *reason holds one line saying why ("not a regular file", "larger than
// 67108864 bytes", or the host's own reason).
int read_file(const std::string& path, size_t limit, std::string* text, std::string* reason);

// Replaces the file at `path` by `text` (a new file gets `mode`) so that a
// crash at any moment leaves either the old or the new file: writes a new
// file of a unique name beside PATH (made with O_EXCL, so nothing planted
// in the folder, link or file, is ever opened or overwritten), syncs it,
// renames it over PATH and syncs the folder. On failure the new file is
// removed and PATH is untouched. Once the rename is done the result is 0,
// whether or not the folder could be synced.
int write_file_atomically(const std::string& path, std::string_view text, mode_t mode);

}  // namespace kernel
