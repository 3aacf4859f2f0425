// Device paths and the walk from the root folder to a host entry.
//
// A device path is split into host names (UTF-8) before anything touches
// the disk, with "." dropped and ".." folded; a ".." above the root is
// refused. The walk then opens one folder at a time below the root file
// descriptor, never following a link, so nothing outside the root can be
// reached however the folders are changed meanwhile.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/types.h"

namespace storage {

// An owned host file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Whether a device name cannot hold `c`: a control character, DEL, a
// colon (it would name a drive or a stream), < > " | (reserved by the
// device's shell), and * ? unless `wildcard_allowed`. The separators are
// the caller's to refuse.
bool reserved_char(wchar_t c, bool wildcard_allowed = false);

// True when two names are equal ignoring ASCII case.
bool same_name(std::string_view a, std::string_view b);

// Splits `path` into host names. `pattern` allows `*` and `?` in the last
// name. Returns 0, ERROR_INVALID_NAME (control character, colon, wildcard,
// reserved character, too long, not a character) or ERROR_ACCESS_DENIED (a
// ".." above the root).
DWORD parse_device_path(std::wstring_view path, bool pattern, std::vector<std::string>* parts);

// The name of the entry of folder `dir` that matches `name` ignoring case
// (the exact name first), with its status (of a link itself, not followed),
// or none.
std::optional<std::string> find_entry(int dir, const std::string& name, struct stat* status);

// Opens the folder named by `parts` below `root`. Returns 0, or
// ERROR_PATH_NOT_FOUND (missing or not a folder) or ERROR_ACCESS_DENIED (a
// link on the way).
DWORD open_folder(int root, const std::vector<std::string>& parts, size_t count, UniqueFd* folder);

// Where the last of `parts` is (or would be): its folder, its name as on
// disk when it exists (else as given) and its status. An empty `parts` is
// the root itself: `folder` is the root, `name` empty.
struct Location {
  UniqueFd folder;
  std::string name;
  bool exists = false;
  struct stat status {};
};
DWORD locate(int root, const std::vector<std::string>& parts, Location* location);

}  // namespace storage
