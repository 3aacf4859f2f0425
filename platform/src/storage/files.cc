// Opening, reading, writing, deleting, moving and listing device files.
//
// Every call that looks a name up and then acts on it (open, delete, move)
// holds the storage lock from the look to the act, so the share table and
// the disk always agree: no open can slip between a share check and the
// truncation or deletion it allows.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kernel/host_error.h"
#include "kernel/utf8.h"
#include "storage/files.h"
#include "storage/storage.h"

namespace storage {
namespace {

// An access of 0 also opens read-only on the host; Storage::read and Storage::write check the
// requested bits themselves and refuse it.
int host_access(DWORD access) {
  const bool read = access & GENERIC_READ;
  const bool write = access & GENERIC_WRITE;
  if (read && write) return O_RDWR;
  return write ? O_WRONLY : O_RDONLY;
}

// Letters outside A to Z are left as they are, so names that differ only in the case of an
// accented letter stay distinct.
wchar_t fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

// `*` matches any run, `?` one character, ASCII case ignored.
bool matches(std::wstring_view pattern, std::wstring_view name) {
  // `star` is the place of the latest `*` and `resume` the name position up to which it has
  // matched. For "*.txt" against "a.b.txt" the first dot matches, "b" then fails against "t", and
  // the star grows until the second dot fits.
  size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++, resume = n;
    } else if (star != std::wstring_view::npos) {
      // Lets the latest star take one more character and retries from there. Earlier stars need no
      // retry, as their shortest match leaves the most name for the rest.
      p = star + 1, n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Trailing stars match nothing and were skipped; any other pattern character left over means the
  // name was too short.
  return p == pattern.size();
}

// A host name the device can show and address again.
bool device_name(const std::string& host, std::wstring* wide) {
  // The length bound keeps every listed name, with its terminator, within the MAX_PATH array of
  // the find data.
  if (!kernel::wide_from_utf8(host, wide) || wide->empty() || wide->size() >= MAX_PATH)
    return false;
  for (wchar_t c : *wide)
    if (c == L'\\' || reserved_char(c)) return false;
  return true;
}

FILETIME file_time(const timespec& t) {
  // 100 ns units since 1601-01-01; the host counts from 1970-01-01.
  constexpr int64_t kEpochDifference = 11644473600LL;
  // Times before 1601 become 0 seconds instead of wrapping when made unsigned. The host's time 0
  // becomes 11,644,473,600 seconds, or 116,444,736,000,000,000 units.
  const int64_t seconds = std::max<int64_t>(t.tv_sec + kEpochDifference, 0);
  const auto units =
      static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(t.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
}

// In a search, a missing folder must be told apart from a folder in which nothing matched, which
// stays ERROR_FILE_NOT_FOUND.
DWORD not_found_as_path(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
}

}  // namespace

// The order matters: look the name up, open it on the host, check sharing against the opened file,
// and only then truncate and register. A refused open therefore leaves existing contents alone.
// `file` and `existed` are set only on success.
DWORD Storage::open_file(std::wstring_view name, DWORD access, DWORD share, DWORD creation,
                         bool append, std::shared_ptr<FileObject>* file, bool* existed) {
  std::vector<std::string> parts;
  if (const DWORD error = parse_device_path(name, false, &parts)) return error;
  if (parts.empty()) return ERROR_ACCESS_DENIED;  // the root is a folder
  const bool writing = access & GENERIC_WRITE;

  std::unique_lock lock(mutex_);
  Location at;
  if (const DWORD error = locate(root_fd_, parts, &at)) return error;
  if (at.exists) {
    if (!S_ISREG(at.status.st_mode)) return ERROR_ACCESS_DENIED;
    if (creation == CREATE_NEW) return ERROR_FILE_EXISTS;
  } else if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Non-blocking so a host FIFO planted in the folder cannot hang the open;
  // it is refused below as not a regular file.
  int flags = host_access(access) | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  // O_EXCL makes the host refuse if an entry has appeared since the lookup, so a file taken as new
  // really is new.
  if (!at.exists) flags |= O_CREAT | O_EXCL;
  if (append) flags |= O_APPEND;
  UniqueFd fd(::openat(at.folder.get(), at.name.c_str(), flags, 0644));
  if (!fd.valid()) {
    if (errno == EEXIST) return ERROR_FILE_EXISTS;
    return kernel::error_from_errno(errno, writing);
  }
  struct stat status;
  // Status is taken from the descriptor, not from the lookup, because the host entry may have been
  // replaced in between. The share key and the size below must describe the file actually open.
  if (::fstat(fd.get(), &status) != 0) return kernel::error_from_errno(errno);
  if (!S_ISREG(status.st_mode)) return ERROR_ACCESS_DENIED;

  // Device and inode identify the file whatever name reached it, so two hard links share one set
  // of counts.
  const Key key{status.st_dev, status.st_ino};
  if (const auto it = opens_.find(key); it != opens_.end()) {
    const Opens& o = it->second;
    // Sharing is checked both ways: the new access against what earlier opens deny, and the
    // earlier accesses against what this open denies. If the first open reads and shares only
    // reading, a second that asks to write is refused by deny_write.
    const bool refused = ((access & GENERIC_READ) && o.deny_read > 0) ||
                         ((access & GENERIC_WRITE) && o.deny_write > 0) ||
                         (o.readers > 0 && !(share & FILE_SHARE_READ)) ||
                         (o.writers > 0 && !(share & FILE_SHARE_WRITE));
    if (refused) return ERROR_SHARING_VIOLATION;
  }
  const bool root_volume = !on_card_locked(parts);
  if (at.exists && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING)) {
    if (::ftruncate(fd.get(), 0) != 0) return kernel::error_from_errno(errno, true);
    // `status` still holds the size from before the truncation, which is the space given back. The
    // minimum stops the unsigned count from wrapping: 100 used less a 150-byte file gives 0.
    if (root_volume && limit_) used_ -= std::min<uint64_t>(used_, status.st_size);
  }
  // F_SETFL ignores all but the status flags, so this clears only O_NONBLOCK.
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  // From here the counts must be undone by exactly one release, which the FileObject's destructor
  // makes. No failure return may be added between this and its construction.
  Opens& o = opens_[key];
  o.readers += (access & GENERIC_READ) ? 1 : 0;
  o.writers += (access & GENERIC_WRITE) ? 1 : 0;
  o.deny_read += (share & FILE_SHARE_READ) ? 0 : 1;
  o.deny_write += (share & FILE_SHARE_WRITE) ? 0 : 1;
  lock.unlock();  // the new object releases its entry under the lock
  *file = std::make_shared<FileObject>(shared_from_this(), std::move(fd), access, share,
                                       status.st_dev, status.st_ino, root_volume, append);
  *existed = at.exists;
  return 0;
}

// Runs from the FileObject's destructor and takes the lock, so the last reference to a file must
// not be dropped by code that holds it.
void Storage::release(FileObject& file) {
  std::lock_guard lock(mutex_);
  const auto it = opens_.find(Key{file.device, file.inode});
  if (it == opens_.end()) return;
  Opens& o = it->second;
  // Mirrors the additions in open_file, using the access and share stored in the object; a change
  // to one must be made in both.
  o.readers -= (file.access & GENERIC_READ) ? 1 : 0;
  o.writers -= (file.access & GENERIC_WRITE) ? 1 : 0;
  o.deny_read -= (file.share & FILE_SHARE_READ) ? 0 : 1;
  o.deny_write -= (file.share & FILE_SHARE_WRITE) ? 0 : 1;
  // The empty entry has to go, because delete_file and move_file take the mere presence of a key
  // to mean the file is open.
  if (o.readers == 0 && o.writers == 0 && o.deny_read == 0 && o.deny_write == 0) opens_.erase(it);
}

// Loops until the request is filled or the file ends, as one host read may return less. On an
// error `done` keeps the bytes already read.
DWORD Storage::read(FileObject& file, void* buffer, size_t size, size_t* done) {
  *done = 0;
  if (!(file.access & GENERIC_READ)) return ERROR_ACCESS_DENIED;
  auto* bytes = static_cast<char*>(buffer);
  while (*done < size) {
    const ssize_t n = ::read(file.fd.get(), bytes + *done, size - *done);
    // A signal interrupted the call before any data moved, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kernel::error_from_errno(errno);
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

DWORD Storage::write(FileObject& file, const void* buffer, size_t size, size_t* done) {
  *done = 0;
  if (!(file.access & GENERIC_WRITE)) return ERROR_ACCESS_DENIED;
  // Returns before the lock and the limit check, so an empty write succeeds even on a full volume.
  if (size == 0) return 0;
  // Root files write under the lock so that the limit check, the write and
  // the count of used bytes are one step; card files have no limit.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (file.root_volume) lock.lock();
  const bool limited = file.root_volume && limit_.has_value();
  off_t size_before = 0;
  if (limited) {
    struct stat status;
    if (::fstat(file.fd.get(), &status) != 0) return kernel::error_from_errno(errno, true);
    size_before = status.st_size;
    // Appended data lands at the end wherever the position is; otherwise seeking by 0 reads the
    // position without moving it.
    const off_t position = file.append ? size_before : ::lseek(file.fd.get(), 0, SEEK_CUR);
    if (position < 0) return kernel::error_from_errno(errno, true);
    const uint64_t end = static_cast<uint64_t>(position) + size;
    // Only bytes past the present end need space: 20 bytes at position 90 of a 100-byte file end
    // at 110 and grow it by 10. A position beyond the end counts the gap as growth too.
    const uint64_t growth = end > static_cast<uint64_t>(size_before) ? end - size_before : 0;
    const uint64_t free = *limit_ > used_ ? *limit_ - used_ : 0;
    // The whole write is refused before any byte goes out, rather than filling what space is left.
    if (growth > free) return ERROR_DISK_FULL;
  }
  DWORD error = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (*done < size) {
    const ssize_t n = ::write(file.fd.get(), bytes + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    // A host write of 0 bytes is treated as a full disk; retrying it could loop without end.
    if (n <= 0) {
      error = kernel::error_from_errno(n < 0 ? errno : ENOSPC, true);
      break;
    }
    *done += static_cast<size_t>(n);
  }
  // Counts the growth seen on disk, not the bytes requested, so a write that failed partway is
  // charged for what it added and an overwrite for nothing.
  if (limited) {
    struct stat status;
    if (::fstat(file.fd.get(), &status) == 0 && status.st_size > size_before)
      used_ += static_cast<uint64_t>(status.st_size - size_before);
  }
  return error;
}

DWORD Storage::delete_file(std::wstring_view name) {
  std::vector<std::string> parts;
  if (const DWORD error = parse_device_path(name, false, &parts)) return error;
  if (parts.empty()) return ERROR_ACCESS_DENIED;
  std::lock_guard lock(mutex_);
  Location at;
  if (const DWORD error = locate(root_fd_, parts, &at)) return error;
  if (!at.exists) return ERROR_FILE_NOT_FOUND;
  if (!S_ISREG(at.status.st_mode)) return ERROR_ACCESS_DENIED;
  // Any registered open blocks deletion, whatever it shares.
  if (opens_.count(Key{at.status.st_dev, at.status.st_ino})) return ERROR_SHARING_VIOLATION;
  if (::unlinkat(at.folder.get(), at.name.c_str(), 0) != 0)
    return kernel::error_from_errno(errno, true);
  // The space is given back only after the unlink succeeded, and only for files outside a card,
  // since card files are not counted.
  if (limit_ && !on_card_locked(parts)) used_ -= std::min<uint64_t>(used_, at.status.st_size);
  return 0;
}

DWORD Storage::move_file(std::wstring_view from, std::wstring_view to) {
  std::vector<std::string> source_parts, target_parts;
  if (const DWORD error = parse_device_path(from, false, &source_parts)) return error;
  if (const DWORD error = parse_device_path(to, false, &target_parts)) return error;
  if (source_parts.empty() || target_parts.empty()) return ERROR_ACCESS_DENIED;

  std::lock_guard lock(mutex_);
  Location source, target;
  if (const DWORD error = locate(root_fd_, source_parts, &source)) return error;
  if (!source.exists) return ERROR_FILE_NOT_FOUND;
  const mode_t mode = source.status.st_mode;
  if (!S_ISREG(mode) && !S_ISDIR(mode)) return ERROR_ACCESS_DENIED;
  // A root-level folder that card_locked recognises cannot be moved; folders inside it can.
  if (S_ISDIR(mode) && source_parts.size() == 1 && card_locked(source.name))
    return ERROR_ACCESS_DENIED;
  if (S_ISREG(mode) && opens_.count(Key{source.status.st_dev, source.status.st_ino}))
    return ERROR_SHARING_VIOLATION;
  if (const DWORD error = locate(root_fd_, target_parts, &target)) return error;

  std::string target_name = target.name;
  if (target.exists) {
    // Only a change of case of the same entry may land on an existing name.
    struct stat source_folder, target_folder;
    // Renaming "Note.txt" to "note.txt" finds the source itself as the target, because lookup
    // ignores case. Same folder and same disk name prove that; the requested spelling is then used
    // for the rename.
    const bool same_entry = ::fstat(source.folder.get(), &source_folder) == 0 &&
                            ::fstat(target.folder.get(), &target_folder) == 0 &&
                            source_folder.st_dev == target_folder.st_dev &&
                            source_folder.st_ino == target_folder.st_ino &&
                            target.name == source.name;
    // The second test refuses a move of an entry onto its own exact name.
    if (!same_entry || target_parts.back() == source.name) return ERROR_ALREADY_EXISTS;
    target_name = target_parts.back();
  }
  // RENAME_NOREPLACE makes the host check for an existing target as part of the rename, so one
  // created since the lookup is not overwritten.
  if (::renameat2(source.folder.get(), source.name.c_str(), target.folder.get(),
                  target_name.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
    return kernel::error_from_errno(errno, true);
  }
  // A moved folder carries contents whose total is not known here, so a move between card and root
  // volume measures again. Moves within one side leave the total unchanged.
  if (limit_ && on_card_locked(source_parts) != on_card_locked(target_parts))
    used_ = measure_used_locked();
  return 0;
}

DWORD Storage::find(std::wstring_view pattern, std::vector<FindEntry>* entries) {
  entries->clear();
  std::vector<std::string> parts;
  if (const DWORD error = parse_device_path(pattern, true, &parts)) return error;
  if (parts.empty()) return ERROR_FILE_NOT_FOUND;
  std::wstring wanted;
  if (!kernel::wide_from_utf8(parts.back(), &wanted)) return ERROR_INVALID_NAME;
  if (wanted == L"*.*") wanted = L"*";  // every name, with a dot or without

  std::lock_guard lock(mutex_);
  UniqueFd folder;
  // The last part is the pattern, so only the parts before it are opened as folders.
  if (const DWORD error = open_folder(root_fd_, parts, parts.size() - 1, &folder))
    return not_found_as_path(error);
  // The stream takes over this second descriptor, while `folder` stays open for the status calls
  // below.
  const int listing = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = listing < 0 ? nullptr : ::fdopendir(listing);
  if (stream == nullptr) {
    if (listing >= 0) ::close(listing);
    return not_found_as_path(kernel::error_from_errno(errno));
  }
  const bool in_root = parts.size() == 1;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string host = entry->d_name;
    if (host == "." || host == "..") continue;
    FindEntry found;
    // device_name runs first: it fills in the wide name and drops names holding `*`, so a star in
    // the pattern is never compared with a literal one.
    if (!device_name(host, &found.name) || !matches(wanted, found.name)) continue;
    struct stat status;
    // An entry that vanished since it was listed is left out without failing the search.
    if (::fstatat(folder.get(), host.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      found.attributes = FILE_ATTRIBUTE_DIRECTORY;
      if (in_root && card_locked(host)) found.attributes |= FILE_ATTRIBUTE_TEMPORARY;
    } else if (S_ISREG(status.st_mode)) {
      found.attributes = FILE_ATTRIBUTE_ARCHIVE;
      found.size = static_cast<uint64_t>(status.st_size);
    } else {
      continue;  // links and special host files are not device entries
    }
    found.written = file_time(status.st_mtim);
    found.accessed = file_time(status.st_atim);
    entries->push_back(std::move(found));
  }
  ::closedir(stream);
  if (entries->empty()) return ERROR_FILE_NOT_FOUND;
  // Host listing order is arbitrary, so entries are sorted by folded name, then by exact name:
  // "b", "a", "A" becomes "A", "a", "b".
  std::sort(entries->begin(), entries->end(), [](const FindEntry& a, const FindEntry& b) {
    const auto folded_less = [](wchar_t x, wchar_t y) { return fold(x) < fold(y); };
    if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                     folded_less))
      return true;
    if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                     folded_less))
      return false;
    return a.name < b.name;  // names that differ only in case: a fixed order
  });
  return 0;
}

}  // namespace storage
