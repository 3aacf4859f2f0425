// Whole host files for the device's own records (the registry file, the
// card list). Results are host errno values (0 when done); callers map them
// with kernel/host_error.h.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace kernel {

// Reads the whole file into *text.
int read_file(const std::string& path, std::string* text);

// Replaces the file at `path` by `text` (a new file gets `mode`) so that a
// crash at any moment leaves either the old or the new file: writes
// PATH.tmp in the same folder (never through a link planted there), syncs
// it, renames it over PATH and syncs the folder. On failure the temporary
// file is removed and PATH is untouched. Once the rename is done the result
// is 0, whether or not the folder could be synced.
int write_file_atomically(const std::string& path, std::string_view text, mode_t mode);

}  // namespace kernel
