// The device folder on the host: where a device keeps its registry file,
// its file system (root/), its storage card list and its console socket.
#pragma once

#include <string>
#include <utility>

#include "kernel/error.h"

namespace host {

// The default folder: $XDG_STATE_HOME/kestrune when that is an absolute
// path, else $HOME/.local/state/kestrune. Empty when neither is usable.
// Arguments may be null (variable not set).
std::string default_device_dir(const char* xdg_state_home, const char* home);

// Makes `path` absolute against the working directory (the reset re-exec
// and the socket must not depend on where they are looked up from).
std::string absolute_path(const std::string& path);

// Creates the folder and any missing parents with mode 0700; an existing
// folder is used as it is, if check_device_folder accepts it. Its root/ may
// be a symbolic link, followed only to a folder that check_device_folder's
// ownership and mode rules accept. Fails with one line naming the problem
// (nothing is removed or overwritten on failure).
kernel::Status make_device_folder(const std::string& path);

// Refuses a folder that is not the user's own: owned by another user, or
// writable by group or others (where anyone could plant a socket or a
// registry file); and a path holding a control character, which would
// break the lines that name it (the readiness line names the socket in
// it). Success also when there is no folder yet.
kernel::Status check_device_folder(const std::string& path);

// An exclusive flock on a device folder for the object's lifetime, taken
// only when nobody else holds it: never waited for, since a running device
// holds its own folder for good.
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock();

 private:
  friend kernel::Result<FolderLock> hold_device_folder(const std::string& path);
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

// Holds the folder for this device: one device a folder, whatever its
// console socket. ERROR_SHARING_VIOLATION when another device holds it;
// else the error of opening the folder.
kernel::Result<FolderLock> hold_device_folder(const std::string& path);

}  // namespace host
