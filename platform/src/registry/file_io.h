// Host file access for the registry file. Results are host errno values
// (0 when done); callers map them with kernel/host_error.h.
#pragma once

#include <string>
#include <string_view>

namespace registry {

// Reads the whole file into *text.
int read_file(const std::string& path, std::string* text);

// Replaces the file at `path` by `text` so that a crash at any moment leaves
// either the old or the new file: writes PATH.tmp in the same folder, syncs
// it, renames it over PATH and syncs the folder. On failure the temporary
// file is removed and PATH is untouched. Once the rename is done the result
// is 0, whether or not the folder could be synced.
int write_file_atomically(const std::string& path, std::string_view text);

}  // namespace registry
