/*
 * Turns a device path into a list of host names and then finds the entry they name by walking down
 * from the root descriptor. parse_device_path works on text alone; locate passes all but the last
 * name to open_folder and looks up the last with find_entry. Each folder is opened relative to the
 * one before it, and UniqueFd closes the descriptors passed on the way. The functions share no
 * state and take no lock, so callers that act on a result must do their own locking.
 */
#include "storage/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "device/storage.h"
#include "kernel/host_error.h"
#include "kernel/utf8.h"

namespace storage {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Moving onto itself must not close the descriptor. Otherwise the old one is closed and the
  // source is left at -1, so each descriptor is closed once.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Works on single UTF-8 bytes: those of non-ASCII characters are outside A to Z and pass
// unchanged.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A name without ASCII letters has just one spelling under this folding, so find_entry can skip
// reading the folder.
bool has_letters(std::string_view name) {
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

}  // namespace

bool reserved_char(wchar_t c, bool wildcard_allowed) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case L':':
    case L'<':
    case L'>':
    case L'"':
    case L'|':
      return true;
    case L'*':
    case L'?':
      return !wildcard_allowed;
    default:
      return false;
  }
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

DWORD parse_device_path(std::wstring_view path, bool pattern, std::vector<std::string>* parts) {
  parts->clear();
  // The limit applies to the path as given, before "." and ".." are removed.
  if (path.size() >= MAX_PATH) return ERROR_INVALID_NAME;
  std::vector<std::wstring_view> names;
  size_t start = 0;
  // Runs one step past the end so that the last name is pushed as well; "\a\b" gives an empty
  // name, "a" and "b".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
    names.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  for (size_t n = 0; n < names.size(); ++n) {
    const std::wstring_view name = names[n];
    const bool last = n + 1 == names.size();
    // Checked before ".." is folded, so a bad character is refused even in a name that a later
    // ".." would drop.
    for (wchar_t c : name)
      if (reserved_char(c, pattern && last)) return ERROR_INVALID_NAME;
    // Leading, doubled and trailing separators leave empty names, which vanish here: "\a\\b\"
    // gives "a" and "b".
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      // "a\..\b" folds to "b", while "a\..\.." is refused at its second "..".
      if (parts->empty()) return ERROR_ACCESS_DENIED;
      parts->pop_back();
      continue;
    }
    std::string utf8;
    // NAME_MAX counts bytes, so a name of non-ASCII characters can be too long for the host within
    // the character limit.
    if (!kernel::utf8_from_wide(name, &utf8) || utf8.size() > NAME_MAX) return ERROR_INVALID_NAME;
    parts->push_back(std::move(utf8));
  }
  return 0;
}

std::optional<std::string> find_entry(int dir, const std::string& name, struct stat* status) {
  // Trying the exact name first lets "note" be reached even when "Note" lies beside it, and saves
  // a listing in the common case.
  if (::fstatat(dir, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0) return name;
  if (!has_letters(name)) return std::nullopt;
  // A fresh open of the folder, so the listing has its own position.
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* stream = ::fdopendir(listing);
  if (stream == nullptr) {
    ::close(listing);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(stream)) {
    // When several names differ only in case and none is exact, the first one the host lists wins.
    if (same_name(entry->d_name, name)) {
      // An entry removed since the listing was read is not there.
      if (::fstatat(dir, entry->d_name, status, AT_SYMLINK_NOFOLLOW) == 0) found = entry->d_name;
      break;
    }
  }
  ::closedir(stream);
  return found;
}

namespace {

// Opens the sub-folder `name` of `dir` without following a link.
DWORD open_child_folder(int dir, const std::string& name, UniqueFd* child) {
  struct stat status;
  const std::optional<std::string> actual = find_entry(dir, name, &status);
  if (!actual) return ERROR_PATH_NOT_FOUND;
  if (S_ISLNK(status.st_mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISDIR(status.st_mode)) return ERROR_PATH_NOT_FOUND;
  // O_NOFOLLOW repeats the link refusal at the open itself, in case the folder was swapped for a
  // link after its status was read.
  const int fd = ::openat(dir, actual->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Replaced by a link or removed since the look: refuse, touch nothing.
    const DWORD error = kernel::error_from_errno(errno);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  *child = UniqueFd(fd);
  return 0;
}

}  // namespace

DWORD open_folder(int root, const std::vector<std::string>& parts, size_t count, UniqueFd* folder) {
  // Works on a duplicate, so the walk can close each folder it leaves without closing the caller's
  // root. With a count of 0 the duplicate is the result.
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return kernel::error_from_errno(errno);
  for (size_t i = 0; i < count; ++i) {
    UniqueFd child;
    if (const DWORD error = open_child_folder(current.get(), parts[i], &child)) return error;
    current = std::move(child);
  }
  *folder = std::move(current);
  return 0;
}

DWORD locate(int root, const std::vector<std::string>& parts, Location* location) {
  if (parts.empty()) {
    if (const DWORD error = open_folder(root, parts, 0, &location->folder)) return error;
    location->name.clear();
    location->exists = ::fstat(location->folder.get(), &location->status) == 0;
    return 0;
  }
  // A missing folder on the way is an error, but a missing last name is not: that returns 0 with
  // `exists` false, which open_file needs to create files.
  if (const DWORD error = open_folder(root, parts, parts.size() - 1, &location->folder))
    return error;
  const std::string& wanted = parts.back();
  const std::optional<std::string> actual =
      find_entry(location->folder.get(), wanted, &location->status);
  location->name = actual.value_or(wanted);
  location->exists = actual.has_value();
  return 0;
}

}  // namespace storage
